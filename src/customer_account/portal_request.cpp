/*
 * Sends one POST to the customer portal's account endpoint and turns the reply, or its failure,
 * into a CustomerAccountFailure with display text. send_customer_account_request checks the origin
 * and slug with the workbench gateway configuration, serialises the optional body, and adds the
 * bearer token when there is one. It returns the raw status and body. read_customer_envelope
 * parses that body strictly, and the header's templates chain both steps with
 * settle_customer_reply, which calls customer_account_failure for every reply that is not a
 * success.
 */
#include "customer_account/portal_request.h"

#include <chrono>

#include "configuration/workbench_gateway.h"
#include "platform/https.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace tavo::customer_account {
namespace {

constexpr std::chrono::seconds kExchangeTimeout{20};

AccountResult<PortalReply> transport_failure(const platform::https::Failure& failure) {
  using Phase = platform::https::Failure::Phase;
  // The prefix names the phase that failed: connecting by default, replaced for Setup and Body;
  // the transport's own description follows it.
  const char* prefix = "连接账户服务失败：";
  if (failure.phase == Phase::Setup) prefix = "初始化账户连接失败：";
  if (failure.phase == Phase::Body) prefix = "读取账户响应失败：";
  // No portal code: a transport failure never satisfies invalidates_session, so it never clears
  // the stored session.
  return std::unexpected(CustomerAccountFailure{prefix + failure.description, std::nullopt});
}

AccountResult<PortalReply> refused(std::string message) {
  return std::unexpected(CustomerAccountFailure{std::move(message), std::nullopt});
}

}  // namespace

CustomerAccountFailure customer_account_failure(std::optional<std::string> code,
                                                const std::optional<std::string>& message, long status) {
  // A message of only whitespace counts as none, so the code-based text takes over.
  const std::string_view trimmed = message ? text::trim(*message) : std::string_view();
  std::string text;
  if (!trimmed.empty()) {
    text = trimmed;
  } else if (code == "UNAUTHENTICATED" || code == "ACCOUNT_SESSION_INVALID") {
    text = "登录状态已失效，请重新登录。";
  } else if (code == "RATE_LIMITED") {
    text = "尝试次数过多，请稍后再试。";
  } else {
    // For example, no message, an unlisted code and status 403 give "账户操作未完成（HTTP 403）。".
    text = "账户操作未完成（HTTP " + std::to_string(status) + "）。";
  }
  // The code is kept even when the portal's message supplied the text, so invalidates_session
  // still sees it.
  return {std::move(text), std::move(code)};
}

bool invalidates_session(const CustomerAccountFailure& failure) {
  return failure.code == "UNAUTHENTICATED" || failure.code == "ACCOUNT_SESSION_INVALID";
}

CustomerAccountFailure unreadable_reply(long status) {
  return {"账户服务返回了无法识别的内容（HTTP " + std::to_string(status) + "）。", std::nullopt};
}

AccountResult<PortalReply> send_customer_account_request(const AccountRequest& request) {
  auto origin = configuration::workbench_gateway::allowed_portal_origin(request.portal_origin);
  // The origin is checked before the slug, so its text wins when both are bad; in either case
  // nothing is sent.
  if (!origin) return refused(origin.error());
  const std::string_view slug = text::trim(request.project_slug);
  if (!configuration::workbench_gateway::is_valid_project_slug(slug)) return refused(kInvalidProjectSlugText);

  std::string body;
  // Without a body the POST goes out empty, still labelled as JSON.
  if (request.body) {
    auto compact = json::to_compact(*request.body);
    if (!compact) return refused("初始化账户连接失败：" + compact.error());
    body = std::move(*compact);
  }
  platform::https::Request post{
      .method = "POST",
      .url = configuration::workbench_gateway::customer_account_endpoint(*origin, slug, request.path),
      .headers = {{"Origin", *origin}, {"Content-Type", "application/json"}},
      .body = std::move(body),
      .total_timeout = kExchangeTimeout,
      // Bodies carry passwords and the headers a bearer token: a redirect may not take
      // them to plain http or to another origin.
      .redirects = platform::https::Redirects::SameOriginHttps};
  if (request.token) post.headers.emplace_back("Authorization", "Bearer " + *request.token);

  auto response = platform::https::perform(post);
  if (!response) return transport_failure(response.error());
  // Every HTTP status reaches the caller as a reply; only settle_customer_reply decides success.
  return PortalReply{response->status, std::move(response->body)};
}

Result<CustomerEnvelope<json::Value>> read_customer_envelope(std::string_view body) {
  TAVO_ASSIGN_OR_RETURN(const json::Value document, json::parse_strict(body));
  // A body that parses but is not an object, such as an array, is refused and reported as
  // unreadable.
  if (!document.is_object()) return fail(json::invalid_type(document, "struct CustomerEnvelope"));
  CustomerEnvelope<json::Value> envelope;
  // Unlike the other members, a null "success" is a wrong type, not an absence.
  if (const json::Value* success = json::member(document, "success")) {
    TAVO_ASSIGN_OR_RETURN(envelope.success, json::read_bool(*success));
  }
  TAVO_ASSIGN_OR_RETURN(envelope.data, json::optional_field(document, "data", json::read_any));
  TAVO_ASSIGN_OR_RETURN(envelope.code, json::optional_field(document, "code", json::read_string));
  TAVO_ASSIGN_OR_RETURN(envelope.message, json::optional_field(document, "message", json::read_string));
  return envelope;
}

}  // namespace tavo::customer_account
