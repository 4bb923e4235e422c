#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/json.h"
#include "platform/result.h"

// One request to the customer portal's account API and the reading of its reply envelope
// into the operation's data or one failure text.
namespace tavo::customer_account {

inline constexpr const char* kMissingDataText = "账户服务响应缺少数据。";
inline constexpr const char* kInvalidProjectSlugText = "项目标识无效，请重新配置客户端。";

// The failure of one account request. `code` is the portal's, as received; absent when
// the failure arose before a readable envelope or the portal sent none.
struct CustomerAccountFailure {
  std::string message;
  std::optional<std::string> code;
  bool operator==(const CustomerAccountFailure&) const = default;
};

template <class T>
using AccountResult = std::expected<T, CustomerAccountFailure>;

// The text for a reply that is not a success: the portal's trimmed message when it has
// one, else a text chosen by its code, else one naming the HTTP status.
CustomerAccountFailure customer_account_failure(std::optional<std::string> code,
                                                const std::optional<std::string>& message, long status);

// The codes by which the portal says that the session behind the token is no longer valid.
bool invalidates_session(const CustomerAccountFailure& failure);

struct AccountRequest {
  std::string_view portal_origin;
  std::string_view project_slug;
  std::string_view path;  // relative to the account endpoint
  std::optional<std::string> token;  // sent as the bearer token
  std::optional<json::Value> body;   // a JSON object, sent compact with its keys in ascending order
};

struct PortalReply {
  long status = 0;
  std::string body;
};

// Checks the origin and the project slug, then sends one POST and reads the whole reply.
AccountResult<PortalReply> send_customer_account_request(const AccountRequest& request);

template <class T>
struct CustomerEnvelope {
  bool success = false;
  std::optional<T> data;  // a null "data" reads as absent
  std::optional<std::string> code;
  std::optional<std::string> message;
};

// The body as one envelope; its data kept as the JSON value that came.
Result<CustomerEnvelope<json::Value>> read_customer_envelope(std::string_view body);

// The envelope with its data read by `read_data`; a refused data makes the whole body
// unreadable, whatever "success" says.
template <class ReadData, class T = typename std::invoke_result_t<ReadData, const json::Value&>::value_type>
Result<CustomerEnvelope<T>> read_customer_envelope(std::string_view body, ReadData&& read_data) {
  TAVO_ASSIGN_OR_RETURN(CustomerEnvelope<json::Value> envelope, read_customer_envelope(body));
  CustomerEnvelope<T> typed{envelope.success, std::nullopt, std::move(envelope.code), std::move(envelope.message)};
  if (envelope.data) {
    TAVO_ASSIGN_OR_RETURN(typed.data, std::forward<ReadData>(read_data)(*envelope.data));
  }
  return typed;
}

CustomerAccountFailure unreadable_reply(long status);

// A status of 200 to 299 with "success" true answers the data (which must be there);
// everything else is the portal's refusal.
template <class T>
AccountResult<T> settle_customer_reply(long status, CustomerEnvelope<T> envelope) {
  if (status >= 200 && status <= 299 && envelope.success) {
    if (!envelope.data) return std::unexpected(CustomerAccountFailure{kMissingDataText, std::nullopt});
    return std::move(*envelope.data);
  }
  return std::unexpected(customer_account_failure(std::move(envelope.code), envelope.message, status));
}

// The whole exchange, one attempt: the reply's data read by `read_data`, or the failure.
template <class ReadData, class T = typename std::invoke_result_t<ReadData, const json::Value&>::value_type>
AccountResult<T> request_customer_account(const AccountRequest& request, ReadData&& read_data) {
  auto reply = send_customer_account_request(request);
  if (!reply) return std::unexpected(std::move(reply).error());
  auto envelope = read_customer_envelope(reply->body, std::forward<ReadData>(read_data));
  if (!envelope) return std::unexpected(unreadable_reply(reply->status));
  return settle_customer_reply(reply->status, std::move(*envelope));
}

// What the commands answer of a request: its data or its failure's message (the code only
// serves the session rule).
template <class T>
Result<T> answer_text(AccountResult<T> answered) {
  if (!answered) return fail(std::move(answered.error().message));
  return std::move(*answered);
}

}  // namespace tavo::customer_account
