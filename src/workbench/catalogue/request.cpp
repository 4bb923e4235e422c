/*
 * Sends the one GET shared by the catalogue queries and turns each way it can fail into the
 * query's own text. The GET carries the Origin header and the query's total timeout, and it
 * follows only HTTPS redirects. Only a 2xx body is returned. require_object is the shared first
 * check for catalogue records.
 */
#include "workbench/catalogue/request.h"

#include "platform/https.h"

namespace tavo::workbench::catalogue {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string with_detail(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + std::string(detail);
}

}  // namespace

Result<std::string> fetch_catalogue_body(const CatalogueQuery& query) {
  using Phase = platform::https::Failure::Phase;
  const CatalogueTexts& texts = query.texts;
  // An empty reading text switches to judging the status before the body, as the Body branch below
  // shows.
  const bool status_before_body = texts.reading.empty();

  auto response = platform::https::perform({.method = "GET",
                                            .url = query.url,
                                            .headers = {{"Origin", query.origin}},
                                            .total_timeout = query.timeout,
                                            .redirects = platform::https::Redirects::HttpsOnly});
  if (!response) {
    const platform::https::Failure& failure = response.error();
    // Failures are sorted by phase in order: setup, then any phase other than the body, then a
    // broken body.
    if (failure.phase == Phase::Setup) return fail(with_detail(texts.client, failure.description));
    if (failure.phase != Phase::Body) return fail(with_detail(texts.connection, failure.description));
    if (!status_before_body) return fail(with_detail(texts.reading, failure.description));
    // Only when the reading text is empty: a body that breaks after a 503 gives the status prefix
    // plus "503", and after a 200 it gives the unreadable text.
    if (!is_success(failure.status)) return fail(with_detail(texts.status, std::to_string(failure.status)));
    return fail(std::string(texts.unreadable));
  }
  // Only 200 to 299 pass; a 404 gives the status prefix followed by "404".
  if (!is_success(response->status)) return fail(with_detail(texts.status, std::to_string(response->status)));
  return std::move(response->body);
}

Status require_object(const json::Value& value, std::string_view name) {
  // The name is prefixed with "struct " in the type error, e.g. "struct ClientProductLink".
  if (!value.is_object()) return fail(json::invalid_type(value, "struct " + std::string(name)));
  return {};
}

}  // namespace tavo::workbench::catalogue
