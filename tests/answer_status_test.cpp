/*
 * Checks that each kind of outside request reads the status of the final answer rather than a
 * redirect hop, and that an answer cut short after its head or inside its body gives that
 * request's own failure text. `failure_text` sends one kind of request to the scripted server and
 * reduces the result to "(answered)" or its error text. The test swaps the server's single handler
 * for each case and compares that text. All services reach the same server because
 * `outside_services_at` builds the scoped context from its origin.
 */
#include <gtest/gtest.h>

#include "codex_accounts/token_client.h"
#include "customer_account/portal_request.h"
#include "fakes/mock_server.h"
#include "fakes/outside_services.h"
#include "fakes/temp_home.h"
#include "platform/json_fields.h"
#include "workbench/catalogue/client_catalogue.h"
#include "workbench/connection_test.h"
#include "workbench/transport.h"

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;

// Each kind of request sent to the one outside service; its failure text.
std::string failure_text(std::string_view kind, const std::string& origin) {
  // Success maps to "(answered)", so a request that wrongly succeeds shows as a readable mismatch
  // instead of reading `error()` on a value.
  const auto text = [](const auto& answer) { return answer ? std::string("(answered)") : answer.error(); };
  if (kind == "account") {
    const auto answer = customer_account::request_customer_account(
        {.portal_origin = origin, .project_slug = "codex", .path = "overview", .token = "tok"}, json::read_any);
    // The account request's error is a structure, so its `message` is read here rather than
    // through `text`.
    return answer ? "(answered)" : answer.error().message;
  }
  if (kind == "model test") {
    const configuration::SavedClientProfile profile{.api_key = "key", .request_url = origin + "/v1/responses"};
    return text(workbench::test_profile(profile, "hi"));
  }
  if (kind == "ticker") return text(workbench::catalogue::query_client_ticker(origin));
  if (kind == "reward") return text(workbench::catalogue::query_registration_reward(origin));
  if (kind == "workbench") {
    // The session carries a token, so an operation that needs one is sent with it; the 20 s bounds
    // the whole attempt.
    return text(workbench::send(workbench::Client{20s}, origin, workbench::Operation::Orders, json::Value::object(),
                                workbench::Session{json::Value::object(), "tok"}));
  }
  // Every kind not matched above falls through to the token refresh, which is "token" in the
  // cases. It takes no origin, so it reaches the scripted server only through the scoped context.
  return text(codex_accounts::codex_oauth::refresh_tokens("rt"));
}

// The status is the final answer's, known from its head: a redirect hop's never counts
// (a 307 to an address that refuses connections is a connection failure, unless the
// request follows no redirect and the 307 is the answer), and an answer cut after its
// head or in its body is read with its own status. A text ending in "：" is a prefix that
// the client's error description completes.
TEST(AnswerStatusTest, EveryKindOfRequestReadsTheFinalAnswersStatus) {
  // These guards live for the whole loop: a temporary HOME, no proxy variables, the scripted
  // server, and a context that points every outside service at it.
  TempHome home;
  NoProxyVariables no_proxy;
  ScriptedServer service;
  ScopedContext scoped(outside_services_at(service.origin()));
  // `RefusingPort` supplies a local port to redirect to, so a client that follows the hop fails to
  // connect there.
  const RefusingPort refusing;

  enum class Answer { HopToRefusing, CutAfterHead200, CutAfterHead401, CutInBody200 };
  // Each handler captures `refusing` by reference, which holds because `refusing` outlives every
  // request in the loop.
  const auto answer = [&refusing](Answer kind) -> ScriptedServer::Handler {
    return [&refusing, kind](const httplib::Request&, httplib::Response& response) {
      switch (kind) {
        case Answer::HopToRefusing:
          response.status = 307;
          // A client that follows this hop hits the refusing port and reports a connection
          // failure. A client that follows no redirect takes the 307 itself as the answer, as the
          // workbench and token cases show.
          response.set_header("Location", "https://127.0.0.1:" + std::to_string(refusing.port()) + "/");
          return;
        case Answer::CutAfterHead200: return answer_cut_short(response, 200);
        case Answer::CutAfterHead401: return answer_cut_short(response, 401);
        // The body is truncated JSON, so only a reader that finishes the body sees the cut.
        case Answer::CutInBody200: return answer_cut_short(response, 200, R"({"success":tr)");
      }
    };
  };
  struct Case {
    std::string kind;
    Answer answer;
    std::string text;
  };
  // Not every kind has every answer. Each expected text is that request's wording for the outcome,
  // including which status (307, 401) reaches the user.
  const Case cases[] = {
      {"account", Answer::HopToRefusing, "连接账户服务失败："},
      {"account", Answer::CutAfterHead200, "读取账户响应失败："},
      {"account", Answer::CutInBody200, "读取账户响应失败："},
      {"model test", Answer::HopToRefusing, "连接模型服务失败："},
      {"model test", Answer::CutAfterHead200, "模型服务响应读取失败。"},
      {"model test", Answer::CutInBody200, "模型服务响应读取失败。"},
      {"ticker", Answer::HopToRefusing, "连接提示服务失败："},
      {"ticker", Answer::CutAfterHead200, "读取提示响应失败："},
      {"ticker", Answer::CutInBody200, "读取提示响应失败："},
      {"reward", Answer::HopToRefusing, "读取注册奖励失败："},
      {"reward", Answer::CutAfterHead200, "注册奖励服务返回了无法识别的内容。"},
      {"reward", Answer::CutAfterHead401, "注册奖励服务返回 HTTP 401"},
      {"workbench", Answer::HopToRefusing, "请求被拒绝，请检查输入或联系运营"},
      {"workbench", Answer::CutAfterHead200, "响应结果无法确认，请先查证"},
      {"workbench", Answer::CutAfterHead401, "登录已失效，请重新登录"},
      {"workbench", Answer::CutInBody200, "响应结果无法确认，请先查证"},
      {"token", Answer::HopToRefusing, "登录服务拒绝了这次请求（HTTP 307 Temporary Redirect），请稍后重试。"},
      {"token", Answer::CutAfterHead200, "刷新服务返回的内容无法识别，请稍后重试。"},
      {"token", Answer::CutAfterHead401, "登录服务拒绝了这次请求（HTTP 401 Unauthorized），请稍后重试。"},
  };
  for (const auto& [kind, answer_kind, expected] : cases) {
    service.answer_with(answer(answer_kind));
    const std::string text = failure_text(kind, service.origin());
    // A text ending in "：" is compared as a prefix, so "连接账户服务失败：" matches "连接账户服务失败：" plus the
    // client's error. A text like "模型服务响应读取失败。" must match exactly.
    const bool matches = expected.ends_with("：") ? text.starts_with(expected) : text == expected;
    // The case is printed as the enum's index, 0 for HopToRefusing through 3 for CutInBody200.
    EXPECT_TRUE(matches) << kind << " / case " << static_cast<int>(answer_kind) << ": " << text;
  }
}

}  // namespace
}  // namespace tavo::testing
