/*
 * Runs a real text request through a saved client profile to show that the connection answers.
 * text_test_body builds the body for the profile's API shape, and test_profile POSTs it with the
 * bearer key. parse_test_reply then turns status, content type and body into the first non-blank
 * text or a failure kind. failure_text and concise_model_reply turn either result into the message
 * shown. test_connection uses the last applied configuration with the Responses shape and a fixed
 * prompt, and test_saved_client loads the client's own profile. Both commands are registered on
 * the pool.
 */
#include "workbench/connection_test.h"

#include <algorithm>
#include <chrono>

#include "platform/https.h"
#include "platform/text.h"

namespace tavo::workbench {
namespace {

// Counted in Unicode scalars of the trimmed prompt, not bytes.
constexpr std::size_t kLongestPrompt = 2000;      // characters
// Counted in Unicode scalars after white space is folded.
constexpr std::size_t kLongestShownReply = 160;   // characters
constexpr std::chrono::seconds kTestTimeout{30};
constexpr const char* kFixedPrompt = "你好";
constexpr const char* kIncompleteText = "模型输出未完成：达到测试输出预算（max_output_tokens）。";

// A null input gives null, so lookups can be chained as at(at(...)) without checking each level.
const json::Value* at(const json::Value* value, std::string_view key) {
  return value == nullptr ? nullptr : json::member(*value, key);
}

bool is_string(const json::Value* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// The text of a candidate that counts: a string that is not blank.
const std::string* usable_text(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return nullptr;
  const auto& text = value->get_ref<const std::string&>();
  // A blank string counts as no text, so the callers go on to the next part. The pointer refers
  // into the reply and is valid only while the reply lives.
  return text::trim(text).empty() ? nullptr : &text;
}

// Both must hold: "incomplete" with any other reason is not treated as a budget stop.
bool stopped_at_output_budget(const json::Value& reply) {
  return is_string(at(&reply, "status"), "incomplete") &&
         is_string(at(at(&reply, "incomplete_details"), "reason"), "max_output_tokens");
}

// Elements of a member that must be a list; none when it is not one.
const json::Value* list_member(const json::Value& reply, std::string_view key) {
  const json::Value* list = at(&reply, key);
  return list != nullptr && list->is_array() ? list : nullptr;
}

const std::string* responses_text(const json::Value& reply) {
  // The first non-blank output_text part of the first message item that has one wins. Items of
  // other types and parts of other types are skipped.
  const json::Value* output = list_member(reply, "output");
  if (output == nullptr) return nullptr;
  for (const json::Value& item : *output) {
    if (!is_string(at(&item, "type"), "message")) continue;
    const json::Value* content = list_member(item, "content");
    if (content == nullptr) continue;
    for (const json::Value& part : *content) {
      if (!is_string(at(&part, "type"), "output_text")) continue;
      if (const std::string* text = usable_text(at(&part, "text"))) return text;
    }
  }
  return nullptr;
}

const std::string* chat_completions_text(const json::Value& reply) {
  const json::Value* choices = list_member(reply, "choices");
  // Only the first choice is looked at; if its content is blank, later choices are not tried.
  if (choices == nullptr || choices->empty()) return nullptr;
  return usable_text(at(at(&(*choices)[0], "message"), "content"));
}

const std::string* messages_text(const json::Value& reply) {
  const json::Value* content = list_member(reply, "content");
  if (content == nullptr) return nullptr;
  for (const json::Value& part : *content) {
    if (!is_string(at(&part, "type"), "text")) continue;
    if (const std::string* text = usable_text(at(&part, "text"))) return text;
  }
  return nullptr;
}

const std::string* reply_text(const json::Value& reply, configuration::ApiShape shape) {
  switch (shape) {
    case configuration::ApiShape::Responses:
      return responses_text(reply);
    case configuration::ApiShape::ChatCompletions:
      return chat_completions_text(reply);
    case configuration::ApiShape::Messages:
      return messages_text(reply);
  }
  // Reached only for a shape value outside the three enumerators.
  return nullptr;
}

// Visible ASCII, blanks and tabs only, lower-cased; anything else counts as no header.
std::string normalised_content_type(const std::optional<std::string>& header) {
  if (!header) return {};
  // One byte that is a control character other than tab, or 0x7f and above (which includes any
  // UTF-8 byte), makes the whole header count as absent. A later event-stream check then cannot
  // match.
  const bool plain = std::ranges::all_of(*header, [](char c) { return c == ' ' || c == '\t' || (c > ' ' && c < 0x7f); });
  return plain ? text::ascii_lower(*header) : std::string();
}

std::string failure_text(const TestReplyFailure& failure, const json::Value& reply) {
  using Kind = TestReplyFailure::Kind;
  switch (failure.kind) {
    case Kind::HttpStatus:
      return "模型真实调用失败（HTTP " + std::to_string(failure.status) + "）：" + failure.detail;
    case Kind::Empty: return "模型服务返回空响应。";
    case Kind::EventStream: return "模型服务返回了流式响应；连接测试要求非流式 JSON。";
    case Kind::NotJson: return "模型服务返回的响应不是有效 JSON。";
    case Kind::Incomplete: return kIncompleteText;
    // A successful status without text is worded from the reply, so a budget stop still reads as
    // the incomplete text.
    case Kind::NoText: return response_text_error(reply);
  }
  return response_text_error(reply);
}

json::Value user_message(std::string_view prompt) {
  return json::Value::array({{{"role", "user"}, {"content", std::string(prompt)}}});
}

}  // namespace

json::Ordered to_json(const ConnectionTest& test) {
  return {{"success", test.success},
          {"message", test.message},
          {"model", test.model ? json::Ordered(*test.model) : json::Ordered(nullptr)}};
}

json::Value text_test_body(const configuration::SavedClientProfile& profile, std::string_view prompt) {
  switch (profile.shape) {
    case configuration::ApiShape::Responses: {
      // The Responses shape sends typed input parts, stream off and a 2048 output budget. The
      // other two shapes send plain user messages with 128 tokens.
      const json::Value part = {{"type", "input_text"}, {"text", std::string(prompt)}};
      const json::Value input = json::Value::array({{{"role", "user"}, {"content", json::Value::array({part})}}});
      return {{"model", profile.model}, {"stream", false}, {"input", input}, {"max_output_tokens", 2048}};
    }
    case configuration::ApiShape::ChatCompletions:
      return {{"model", profile.model}, {"messages", user_message(prompt)}, {"max_tokens", 128}};
    case configuration::ApiShape::Messages:
      return {{"model", profile.model}, {"max_tokens", 128}, {"messages", user_message(prompt)}};
  }
  return json::Value::object();
}

std::expected<std::string, TestReplyFailure> parse_test_reply(std::uint16_t status, std::string_view content_type,
                                                              std::string_view body, configuration::ApiShape shape) {
  using Kind = TestReplyFailure::Kind;
  // The status is judged first, so an error reply with an empty or non-JSON body still reports
  // HttpStatus. Its detail is error.message only when that is a string.
  if (status < 200 || status > 299) {
    std::string detail = "模型服务没有返回具体错误原因";
    if (const auto reply = json::parse_strict(body)) {
      const json::Value* message = at(at(&*reply, "error"), "message");
      if (message != nullptr && message->is_string()) detail = message->get<std::string>();
    }
    return std::unexpected(TestReplyFailure{Kind::HttpStatus, status, std::move(detail)});
  }
  if (body.empty()) return std::unexpected(TestReplyFailure{Kind::Empty});
  const auto reply = json::parse_strict(body);
  if (!reply) {
    // Only a body that fails to parse is checked for a stream, by a substring of the lower-cased
    // content type.
    const bool streamed = content_type.find("text/event-stream") != std::string_view::npos;
    return std::unexpected(TestReplyFailure{streamed ? Kind::EventStream : Kind::NotJson});
  }
  // A body of literal null counts as empty, like an empty body.
  if (reply->is_null()) return std::unexpected(TestReplyFailure{Kind::Empty});
  // The budget check comes before the text search, so a truncated reply is reported as incomplete
  // even if some text came back.
  if (stopped_at_output_budget(*reply)) return std::unexpected(TestReplyFailure{Kind::Incomplete});
  if (const std::string* text = reply_text(*reply, shape)) return *text;
  return std::unexpected(TestReplyFailure{Kind::NoText});
}

std::string concise_model_reply(std::string_view reply) {
  std::string folded;
  bool pending_blank = false;
  // A run of white space only sets a pending blank, and only after some text was kept. Leading and
  // trailing runs are therefore dropped: "  hi \n there  " becomes "hi there".
  for (std::size_t offset = 0; offset < reply.size();) {
    const std::size_t start = offset;
    const char32_t scalar = text::next_scalar(reply, offset);
    if (text::is_unicode_whitespace(scalar)) {
      pending_blank = !folded.empty();
      continue;
    }
    if (pending_blank) folded += ' ';
    pending_blank = false;
    folded.append(reply.substr(start, offset - start));
  }
  // Exactly 160 scalars are kept whole; 161 become the first 160 plus "…".
  if (text::count_scalars(folded) <= kLongestShownReply) return folded;
  return std::string(text::take_scalars(folded, kLongestShownReply)) + "…";
}

std::string response_text_error(const json::Value& reply) {
  if (stopped_at_output_budget(reply)) return kIncompleteText;
  return "模型返回成功状态，但没有返回文字内容；当前配置还不能视为聊天可用。";
}

Result<ConnectionTest> test_profile(const configuration::SavedClientProfile& profile, std::string_view prompt) {
  // The trimmed prompt is both checked and sent; an all-blank prompt is refused before any network
  // use.
  const std::string_view trimmed = text::trim(prompt);
  if (trimmed.empty()) return fail("请输入要发送给模型的测试文字。");
  if (text::count_scalars(trimmed) > kLongestPrompt) return fail("测试文字不能超过 2000 个字符。");
  auto body = json::to_compact(text_test_body(profile, trimmed));
  if (!body) return fail("初始化网络连接失败：" + body.error());

  using Phase = platform::https::Failure::Phase;
  // One POST with a 30 second total timeout, carrying the API key as a bearer token.
  auto response = platform::https::perform({.method = "POST",
                                            .url = profile.request_url,
                                            .headers = {{"Authorization", "Bearer " + profile.api_key},
                                                        {"Content-Type", "application/json"}},
                                            .body = std::move(*body),
                                            .total_timeout = kTestTimeout,
                                            // The key goes along: only within its own origin.
                                            .redirects = platform::https::Redirects::SameOriginHttps});
  if (!response) {
    const platform::https::Failure& failure = response.error();
    if (failure.phase == Phase::Setup) return fail("初始化网络连接失败：" + failure.description);
    // A body that breaks mid-read gets a fixed message without the client's description.
    if (failure.phase == Phase::Body) return fail("模型服务响应读取失败。");
    return fail("连接模型服务失败：" + failure.description);
  }

  const std::string content_type = normalised_content_type(response->header("content-type"));
  auto reply = parse_test_reply(static_cast<std::uint16_t>(response->status), content_type, response->body,
                                profile.shape);
  if (!reply) {
    // Only a reply without text needs the JSON again, to word its message.
    const json::Value parsed = json::parse_strict(response->body).value_or(json::Value());
    return fail(failure_text(reply.error(), parsed));
  }
  // success is set to true only here; every failure leaves this function as an error.
  return ConnectionTest{.success = true,
                        .message = "文字测试成功，模型回复：" + concise_model_reply(*reply) + "（本次测试会计入一次请求）",
                        .model = profile.model};
}

Result<ConnectionTest> test_connection(commands::AppState& state) {
  // Reading the stored profile can itself fail; an empty result means no configuration was applied
  // yet.
  TAVO_ASSIGN_OR_RETURN(const auto applied, state.service_profile.get());
  if (!applied) return fail("尚未完成配置导入，不能执行模型测试。");
  const configuration::SavedClientProfile profile{.api_key = applied->api_key,
                                                  .request_url = applied->api_base + "/responses",
                                                  .model = applied->model,
                                                  .shape = configuration::ApiShape::Responses};
  return test_profile(profile, kFixedPrompt);
}

Result<ConnectionTest> test_saved_client(ClientKind kind, std::string_view prompt) {
  TAVO_ASSIGN_OR_RETURN(const configuration::SavedClientProfile profile,
                        configuration::load_saved_client_profile(kind));
  return test_profile(profile, prompt);
}

void register_connection_test_commands(commands::CommandTable& table) {
  // Both tests block on a network call of up to 30 seconds and are registered to run on the pool.
  table.add({"test_connection", commands::RunsOn::Pool,
             [](commands::Invocation& call) { return commands::record_answer(test_connection(call.state)); }});
  table.add({"test_saved_client", commands::RunsOn::Pool, [](commands::Invocation& call) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               TAVO_ASSIGN_OR_RETURN(const std::string prompt, call.args.text("prompt"));
               return commands::record_answer(test_saved_client(kind, prompt));
             }});
}

}  // namespace tavo::workbench
