/*
 * Tests profile connection tests against a local plain-HTTP model service. The checks cover prompt
 * rules, the request body for each API shape, how a reply is classified, the text each failure
 * reads as, refusal of a downgrade redirect, condensing a reply for display, and the
 * test_connection and test_saved_client commands.
 */
#include "workbench/connection_test.h"

#include <gtest/gtest.h>

#include <mutex>

#include "fakes/configuration_home.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"

namespace tavo::workbench {
namespace {

// A model service on plain HTTP that answers every POST with the reply the test set.
class MockModelService {
 public:
  MockModelService() {
    // The handler runs on the server's thread, so it shares the mutex with reply() and last().
    server_.server().Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard guard(mutex_);
      last_ = request;
      response.status = status_;
      response.set_content(body_, content_type_);
    });
    server_.start();
  }
  void reply(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard guard(mutex_);
    status_ = status;
    body_ = std::move(body);
    content_type_ = std::move(content_type);
  }
  httplib::Request last() {
    std::lock_guard guard(mutex_);
    return last_;
  }
  // Profiles append /chat/completions or /responses to this /v1 base.
  std::string base() const { return server_.origin() + "/v1"; }

 private:
  // server_ is declared last: it is built after, and destroyed before, the fields its handler
  // uses.
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string content_type_;
  httplib::Request last_;
  testing::MockServer server_{testing::MockServer::Scheme::Http};
};

// The smallest chat-completions reply: choices[0].message.content.
std::string chat_reply(const std::string& text) {
  return json::Value{{"choices", {{{"message", {{"content", text}}}}}}}.dump();
}

std::string shown(const commands::Answer& answer) { return answer ? answer->dump() : "error: " + answer.error(); }

std::string shown(const Result<ConnectionTest>& tested) {
  return tested ? to_json(*tested).dump() : "error: " + tested.error();
}

class ConnectionTestTest : public ::testing::Test {
 protected:
  configuration::SavedClientProfile profile(
      configuration::ApiShape shape = configuration::ApiShape::ChatCompletions) const {
    return {"sk-key", service.base() + "/chat/completions", "gpt-5", shape};
  }
  testing::ConfigurationHome home;
  MockModelService service;
};

TEST_F(ConnectionTestTest, PromptIsTrimmedAndLimitedToTwoThousandCharacters) {
  service.reply(200, chat_reply("ok"));
  // A prompt of only whitespace is refused. 2000 copies of a three-byte UTF-8 character pass and
  // 2001 fail, so the limit counts characters, not bytes.
  EXPECT_EQ(shown(test_profile(profile(), " \n\t ")), "error: 请输入要发送给模型的测试文字。");
  std::string longest;
  for (int i = 0; i < 2000; ++i) longest += "字";
  EXPECT_EQ(shown(test_profile(profile(), longest + "字")), "error: 测试文字不能超过 2000 个字符。");
  EXPECT_TRUE(test_profile(profile(), longest));

  // The prompt is trimmed to "hi", and the chat-completions body caps the reply at max_tokens 128.
  EXPECT_EQ(shown(test_profile(profile(), "  hi \n")),
            R"({"success":true,"message":"文字测试成功，模型回复：ok（本次测试会计入一次请求）","model":"gpt-5"})");
  const httplib::Request sent = service.last();
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  EXPECT_EQ(sent.get_header_value("Authorization"), "Bearer sk-key");
  EXPECT_EQ(sent.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::Value::parse(sent.body),
            (json::Value{{"model", "gpt-5"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}, {"max_tokens", 128}}));
}

TEST_F(ConnectionTestTest, BodiesFollowTheShape) {
  const configuration::SavedClientProfile responses{"k", "u", "m", configuration::ApiShape::Responses};
  // The Responses shape sends stream false, max_output_tokens 2048 and input_text parts; the
  // Messages shape uses max_tokens 128.
  EXPECT_EQ(text_test_body(responses, "p"),
            json::Value::parse(R"({"model":"m","stream":false,"max_output_tokens":2048,)"
                               R"("input":[{"role":"user","content":[{"type":"input_text","text":"p"}]}]})"));
  const configuration::SavedClientProfile messages{"k", "u", "m", configuration::ApiShape::Messages};
  EXPECT_EQ(text_test_body(messages, "p"),
            json::Value::parse(R"({"model":"m","max_tokens":128,"messages":[{"role":"user","content":"p"}]})"));
}

TEST_F(ConnectionTestTest, RepliesAreClassified) {
  using Kind = TestReplyFailure::Kind;
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    configuration::ApiShape shape;
    // "#<kind>" is the enum's integer value, so reordering Kind breaks this table.
    std::string expected;  // the text found, or "#<kind>"
  };
  const std::string incomplete =
      R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},)"
      R"("output":[{"type":"message","content":[{"type":"output_text","text":"half"}]}]})";
  const Case cases[] = {
      {401, "", R"({"error":{"message":"bad key"}})", configuration::ApiShape::Responses, "#0 401 bad key"},
      {502, "text/html", "<html>", configuration::ApiShape::Responses, "#0 502 模型服务没有返回具体错误原因"},
      {200, "", "", configuration::ApiShape::Responses, "#1"},
      {200, "", "null", configuration::ApiShape::Responses, "#1"},
      {200, "text/event-stream; charset=utf-8", "data: {}\n\n", configuration::ApiShape::Responses, "#2"},
      {200, "text/plain", "data: {}\n\n", configuration::ApiShape::Responses, "#3"},
      {200, "text/plain", chat_reply("json anyway"), configuration::ApiShape::ChatCompletions, "json anyway"},
      {200, "", incomplete, configuration::ApiShape::Messages, "#4"},
      {200, "", chat_reply("   "), configuration::ApiShape::ChatCompletions, "#5"},
      {200, "",
       R"({"output":[{"type":"message","content":[{"type":"output_text","text":" "},"x",)"
       R"({"type":"output_text","text":" later "}]}]})",
       configuration::ApiShape::Responses, " later "},
      {200, "", R"({"output":[]})", configuration::ApiShape::Responses, "#5"},
      {200, "", R"({"content":[{"type":"tool_use"},{"type":"text","text":""},{"type":"text","text":"hey"}]})",
       configuration::ApiShape::Messages, "hey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto parsed = parse_test_reply(static_cast<std::uint16_t>(c.status), c.content_type, c.body, c.shape);
    std::string outcome;
    if (parsed) {
      outcome = *parsed;
    } else {
      outcome = "#" + std::to_string(static_cast<int>(parsed.error().kind));
      if (parsed.error().kind == Kind::HttpStatus) {
        outcome += " " + std::to_string(parsed.error().status) + " " + parsed.error().detail;
      }
    }
    EXPECT_EQ(outcome, c.expected);
  }
}

TEST_F(ConnectionTestTest, FailuresReadAsTheirTexts) {
  const std::tuple<int, std::string, std::string, std::string> cases[] = {
      {401, R"({"error":{"message":"bad key"}})", "application/json", "模型真实调用失败（HTTP 401）：bad key"},
      {200, "", "application/json", "模型服务返回空响应。"},
      {200, "data: x\n\n", "Text/Event-Stream; charset=utf-8", "模型服务返回了流式响应；连接测试要求非流式 JSON。"},
      {200, "data: x\n\n", "text/plain", "模型服务返回的响应不是有效 JSON。"},
      {200, R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}})", "application/json",
       "模型输出未完成：达到测试输出预算（max_output_tokens）。"},
      {200, R"({"choices":[]})", "application/json",
       "模型返回成功状态，但没有返回文字内容；当前配置还不能视为聊天可用。"},
  };
  for (const auto& [status, body, content_type, expected] : cases) {
    service.reply(status, body, content_type);
    EXPECT_EQ(shown(test_profile(profile(), "hi")), "error: " + expected);
  }
  // Port 1 on loopback has no service here, which gives the connection-failure prefix.
  const configuration::SavedClientProfile nowhere{"k", "http://127.0.0.1:1/v1/chat/completions", "m",
                                                  configuration::ApiShape::ChatCompletions};
  EXPECT_TRUE(shown(test_profile(nowhere, "hi")).starts_with("error: 连接模型服务失败："));
}

TEST_F(ConnectionTestTest, AnHttpsTestIsNotRedirectedToPlainHttp) {
  service.reply(200, chat_reply("leaked"));
  // The HTTPS server answers with a 307 pointing at the plain service. Its certificate is trusted
  // only inside `trusted`'s scope, so the failure can come only from refusing the downgrade.
  testing::MockServer secure(testing::MockServer::Scheme::Https);
  secure.server().Post(".*", [this](const httplib::Request&, httplib::Response& response) {
    response.status = 307;
    response.set_header("Location", service.base() + "/chat/completions");
  });
  secure.start();
  Context trusting = context();
  trusting.settings.extra_ca_file = testing::test_certificate().cert_file.string();
  ScopedContext trusted(std::move(trusting));
  const configuration::SavedClientProfile profile{"sk-key", secure.origin() + "/v1/chat/completions", "gpt-5",
                                                  configuration::ApiShape::ChatCompletions};
  const std::string answer = shown(test_profile(profile, "hi"));
  EXPECT_TRUE(answer.starts_with("error: 连接模型服务失败：")) << answer;
  // last() returns an empty request until the plain service is hit, so an empty body means nothing
  // reached it.
  EXPECT_TRUE(service.last().body.empty());
}

TEST_F(ConnectionTestTest, RepliesAreFoldedAndCutForDisplay) {
  // Runs of whitespace, U+3000 included, fold to one space and the ends are trimmed. Exactly 160
  // characters pass whole; 161 are cut to 160 plus "…".
  EXPECT_EQ(concise_model_reply("  one\n\n two\t\u3000three  "), "one two three");
  std::string exact(160, 'a');
  EXPECT_EQ(concise_model_reply(exact), exact);
  std::string longer;
  for (int i = 0; i < 161; ++i) longer += "答";
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "答";
  EXPECT_EQ(concise_model_reply(longer), cut + "…");
}

TEST_F(ConnectionTestTest, TestConnectionPostsResponsesToTheAppliedBase) {
  // With no applied service profile, the command refuses to test.
  EXPECT_EQ(shown(home.call("test_connection")), "error: 尚未完成配置导入，不能执行模型测试。");

  // Applied for WorkBuddy, still tested in the Responses shape.
  ASSERT_TRUE(home.state.service_profile.set(core::ServiceProfile{service.base(), "sk-applied", {"a", "b"}, "b"}));
  service.reply(200, R"({"output":[{"type":"message","content":[{"type":"output_text","text":"你好！"}]}]})");
  const auto answer = home.call("test_connection");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["model"], "b");
  const httplib::Request sent = service.last();
  EXPECT_EQ(sent.path, "/v1/responses");
  EXPECT_EQ(sent.get_header_value("Authorization"), "Bearer sk-applied");
  // The prompt sent is the command's own text, not anything from the reply.
  EXPECT_EQ(json::Value::parse(sent.body)["input"][0]["content"][0]["text"], "你好");
}

TEST_F(ConnectionTestTest, TestSavedClientUsesTheClientsOwnFile) {
  // Claude Desktop is refused even when its configuration reads.
  testing::write_text(home.home().app_data() / "Claude-3p" / "configLibrary", "{}");
  EXPECT_EQ(shown(home.call("test_saved_client", {{"clientId", "claude"}, {"prompt", "hi"}})),
            "error: Claude Desktop 请用「接入Corvel网关」");

  // The test uses the key and URL from this entry in the client's file; the prompt " ping "
  // arrives trimmed.
  const json::Value models = {{{"id", "gpt-5"}, {"tavoManaged", true}, {"apiKey", "sk-wb"},
                               {"url", service.base() + "/chat/completions"}}};
  testing::write_text(home.workbuddy_config(), models.dump());
  service.reply(200, chat_reply("pong"));
  const auto answer = home.call("test_saved_client", {{"clientId", "workbuddy"}, {"prompt", " ping "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["message"], "文字测试成功，模型回复：pong（本次测试会计入一次请求）");
  EXPECT_EQ(service.last().get_header_value("Authorization"), "Bearer sk-wb");
  EXPECT_EQ(json::Value::parse(service.last().body)["messages"][0]["content"], "ping");
}

}  // namespace
}  // namespace tavo::workbench
