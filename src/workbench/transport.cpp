/*
 * Sends one operation to the portal and turns the HTTP outcome into a JSON reply or a text for the
 * user. send finds the route, adds the bearer token and the JSON body, and makes a single request
 * with no redirects. It then hands the status and body to settle. A 401 becomes an expired
 * session, or a wrong password for login. A 2xx becomes the parsed JSON reply, and other statuses
 * are sorted by operation and code.
 */
#include "workbench/transport.h"

#include <array>

#include "platform/https.h"
#include "workbench/route.h"

namespace tavo::workbench {
namespace {

namespace https = platform::https;

constexpr const char* kClientText = "无法初始化连接";
constexpr const char* kRefusedText = "请求被拒绝，请检查输入或联系运营";

// Pairs a portal error string with the text shown to the user for it.
struct PortalError {
  std::string_view error;
  std::string_view text;
};

// The portal's account errors, told apart for the sign-up and e-mail code forms.
constexpr std::array<PortalError, 5> kAccountErrors = {{
    {"Email cooldown", "请等待 60 秒后再发送验证码"},
    {"Email rate limit", "验证码请求过多，请稍后再试"},
    {"Invalid email code", "验证码无效、已使用或已过期，请重新获取"},
    {"Email delivery unavailable", "邮件服务尚未就绪，请稍后再试"},
    {"Account already registered", "账户已注册，请登录或找回密码"},
}};

bool names_account_errors(Operation operation) {
  return operation == Operation::Register || operation == Operation::EmailCode ||
         operation == Operation::ResetPassword;
}

// A body that is not JSON, or has no string error, or has an unlisted error, gets the general
// refusal text.
std::string account_error_text(std::string_view body) {
  const auto reply = json::parse_strict(body);
  const json::Value* error = reply ? json::member(*reply, "error") : nullptr;
  if (error == nullptr || !error->is_string()) return kRefusedText;
  for (const PortalError& known : kAccountErrors) {
    if (error->get_ref<const std::string&>() == known.error) return std::string(known.text);
  }
  return kRefusedText;
}

// A request that may have reached the portal must not be repeated blindly.
std::string unanswered_text(Method method) {
  // A GET can simply be refreshed, but a POST may already have taken effect on the portal.
  return method == Method::Get ? "网络连接失败，请稍后刷新" : "请求结果未确认；涉及兑换或 Key 时先查证，不要重复提交";
}

Result<json::Value> settle(Operation operation, long status, const std::optional<std::string>& body) {
  // request_at compares against the expired text to clear the stored session. For Login, a 401
  // means wrong credentials instead.
  if (status == 401) return fail(operation == Operation::Login ? "邮箱或密码不正确，请重新输入" : kSessionExpiredText);
  if (status >= 200 && status <= 299) {
    constexpr const char* kUnconfirmedText = "响应结果无法确认，请先查证";
    // A 2xx with no body, which can happen after a body failure, or with a body that is not JSON
    // is unconfirmed, because the portal may have acted.
    if (!body) return fail(kUnconfirmedText);
    auto reply = json::parse_strict(*body);
    if (!reply) return fail(kUnconfirmedText);
    return std::move(*reply);
  }
  // The account forms take the portal's stated reason before 429 and 409 are looked at, so a 429
  // on register is mapped through the error field.
  if (names_account_errors(operation)) return fail(account_error_text(body.value_or("")));
  if (status == 429) return fail("请求过于频繁，请稍后再试");
  if (status == 409) return fail("已有请求记录，需要查证后处理");
  return fail(kRefusedText);
}

}  // namespace

// Each request gets 20 seconds in total.
Result<Client> client() { return Client{std::chrono::seconds(20)}; }

Result<json::Value> send(const Client& client, std::string_view origin, Operation operation, const json::Value& body,
                         const std::optional<Session>& session) {
  TAVO_ASSIGN_OR_RETURN(const Route where, route(operation, body));
  // This is checked before any network use, so a signed-out call to a token route never leaves the
  // machine.
  if (where.needs_token && !session) return fail(kSignInFirstText);

  https::Request request{.method = where.method == Method::Get ? "GET" : "POST",
                         .url = std::string(origin) + where.path,
                         .total_timeout = client.total_timeout,
                         .redirects = https::Redirects::None};
  // The session is present here, because the check above returned when it was absent.
  if (where.needs_token) request.headers.emplace_back("Authorization", "Bearer " + session->token);
  if (where.method == Method::Post) {
    // Only a POST carries the body. For a GET, the body only shapes the route.
    auto serialised = json::to_compact(body);
    if (!serialised) return fail(kClientText);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(*serialised);
  }
  auto response = https::perform(request);
  if (response) return settle(operation, response->status, std::move(response->body));
  // Setup failures happen before anything is sent. Send and NoStatus failures may have reached the
  // portal, so the method decides the text.
  switch (response.error().phase) {
    case https::Failure::Phase::Setup: return fail(kClientText);
    case https::Failure::Phase::Send:
    case https::Failure::Phase::NoStatus: return fail(unanswered_text(where.method));
    // A body that breaks after the head still leaves its status to go by.
    case https::Failure::Phase::Body: return settle(operation, response.error().status, std::nullopt);
  }
  return fail(unanswered_text(where.method));
}

}  // namespace tavo::workbench
