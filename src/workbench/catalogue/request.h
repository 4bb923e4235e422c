#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/json.h"
#include "platform/result.h"

// The read-only GET that every catalogue query sends to the customer portal: no sign-in,
// no stored state, one attempt, and the query's own texts for each way it can fail.
namespace tavo::workbench::catalogue {

// Each text is a prefix that the client's error description (or the status number)
// completes, except `unreadable`, which stands alone.
struct CatalogueTexts {
  std::string_view client;
  std::string_view connection;
  // Empty: the status is judged as soon as it arrives, and a body that then breaks counts
  // as unreadable.
  std::string_view reading;
  std::string_view status;
  std::string_view unreadable;
};

struct CatalogueQuery {
  std::string url;
  std::string origin;  // the canonical portal origin, sent as the Origin header
  std::chrono::seconds timeout;
  CatalogueTexts texts;
};

// The body of a 2xx reply, or the failure text.
Result<std::string> fetch_catalogue_body(const CatalogueQuery& query);

// The reply read as one JSON document by `read_reply`; whatever it refuses is the
// query's unreadable text.
template <class ReadReply>
auto query_catalogue(const CatalogueQuery& query, ReadReply&& read_reply)
    -> std::invoke_result_t<ReadReply, const json::Value&> {
  TAVO_ASSIGN_OR_RETURN(const std::string body, fetch_catalogue_body(query));
  const auto document = json::parse_strict(body);
  if (!document) return fail(std::string(query.texts.unreadable));
  auto reply = std::forward<ReadReply>(read_reply)(*document);
  if (!reply) return fail(std::string(query.texts.unreadable));
  return reply;
}

// A catalogue record must be a JSON object; `name` is the record's name in the error.
Status require_object(const json::Value& value, std::string_view name);

// A member that, when missing, takes `fallback`; a null is read like any other value (and
// so refused by the readers of texts, flags and lists).
template <class Read, class Fallback>
auto field_or(const json::Value& object, std::string_view key, Read&& read, Fallback&& fallback)
    -> decltype(read(std::declval<const json::Value&>())) {
  const json::Value* found = json::member(object, key);
  if (found == nullptr) return std::forward<Fallback>(fallback);
  return std::forward<Read>(read)(*found);
}

}  // namespace tavo::workbench::catalogue
