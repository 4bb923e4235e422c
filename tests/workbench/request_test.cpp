/*
 * Drives the new_workbench_request command through InProcessCommands against a MockWorkbench in a
 * temporary HOME, checking both the answers and the files the command leaves behind. Tests sign in
 * by writing a session file with private_write, prime the portal's reply, run an operation, and
 * then inspect the recorded calls and the session and key files. The fixture members are declared
 * so that the home exists first and the portal exists before the context that points at it. The
 * command pool comes last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "fakes/in_process_commands.h"
#include "fakes/temp_home.h"
#include "platform/atomic_file.h"
#include "workbench/mock_workbench.h"
#include "workbench/saved_key.h"
#include "workbench/session.h"
#include "workbench/state_folder.h"

namespace tavo::workbench {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::WorkbenchCall;

// The token is 32 characters long. LoginStoresTheSessionAndHidesTheToken shows that a 31-character
// token is refused.
const std::string kToken(32, 't');
constexpr const char* kDamagedText = "账户状态损坏，请重新登录";

// When no body is given, the body field is left out entirely. Passing json null still sends a
// body, which BodyRules relies on.
json::Value request_args(const json::Value& operation, std::optional<json::Value> body = std::nullopt) {
  json::Value args = {{"operation", operation}};
  if (body) args["body"] = *body;
  return args;
}

// The new_workbench_request command run through the real command table and dispatcher
// against a mock portal, in a temporary HOME.
class WorkbenchRequestTest : public ::testing::Test {
 protected:
  // WaitingRequestsLeaveThePoolFree queues two more requests than this count, to show that waiting
  // requests do not hold pool threads.
  static constexpr unsigned kPoolThreads = 2;

  // The answer as compact JSON, or "error: " and the text.
  std::string run(const json::Value& operation, std::optional<json::Value> body = std::nullopt) {
    return testing::shown(commands_.run("new_workbench_request", request_args(operation, std::move(body))));
  }

  void sign_in_as(const std::string& customer_id) {
    ASSERT_TRUE(private_write(session(), Session{{{"id", customer_id}}, kToken}));
  }

  fs::path folder() const { return *root(); }
  fs::path session() const { return session_file(folder()); }
  fs::path key() const { return key_file(folder()); }

  // Flags any count other than one but still returns a call. The empty WorkbenchCall keeps a
  // failing test from reading past an empty vector.
  WorkbenchCall only_call() const {
    const auto calls = portal_.calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? WorkbenchCall{} : calls.front();
  }

  testing::TempHome home_;
  testing::MockWorkbench portal_;
  ScopedContext context_{portal_.context()};
  testing::InProcessCommands commands_{kPoolThreads};
};

TEST_F(WorkbenchRequestTest, RepliesBecomeValuesOrTexts) {
  struct Case {
    const char* operation;
    int status;
    std::string reply;
    std::string answer;
  };
  const std::string refused = "error: 请求被拒绝，请检查输入或联系运营";
  // The error text is matched exactly: the lowercase rate-limit text falls back to the generic
  // refusal, as do a non-string error and a non-JSON body. A 302 is refused rather than followed.
  // A 204, or a 200 with trailing content, counts as unconfirmed.
  const Case cases[] = {
      {"catalog", 200, R"({"a": "x", "b": [1]})", R"({"a":"x","b":[1]})"},
      {"redeem", 500, "{}", refused},
      {"catalog", 302, "", refused},
      {"orders", 429, "{}", "error: 请求过于频繁，请稍后再试"},
      {"redeem", 409, "{}", "error: 已有请求记录，需要查证后处理"},
      {"orders", 403, R"({"error": "Email cooldown"})", refused},
      {"emailCode", 429, R"({"error": "Email rate limit"})", "error: 验证码请求过多，请稍后再试"},
      {"emailCode", 429, R"({"error": "email rate limit"})", refused},
      {"emailCode", 429, "not json", refused},
      {"emailCode", 400, R"({"error": "Email cooldown"})", "error: 请等待 60 秒后再发送验证码"},
      {"resetPassword", 400, R"({"error": "Invalid email code"})", "error: 验证码无效、已使用或已过期，请重新获取"},
      {"register", 503, R"({"error": "Email delivery unavailable"})", "error: 邮件服务尚未就绪，请稍后再试"},
      {"register", 409, R"({"error": "Account already registered"})", "error: 账户已注册，请登录或找回密码"},
      {"register", 409, R"({"error": 3})", refused},
      {"login", 401, "{}", "error: 邮箱或密码不正确，请重新输入"},
      {"catalog", 204, "", "error: 响应结果无法确认，请先查证"},
      {"catalog", 200, "{} trailing", "error: 响应结果无法确认，请先查证"},
  };
  for (const Case& c : cases) {
    portal_.reply(c.status, c.reply);
    // Signs in again every round, because a 401 reply ends the session.
    sign_in_as("c1");
    EXPECT_EQ(run(c.operation), c.answer) << c.operation << " " << c.status << " " << c.reply;
  }
}

TEST_F(WorkbenchRequestTest, UnansweredRequestsSayWhetherToVerify) {
  Context unreachable = context();
  // Port 1 on loopback refuses connections. orders only reports the network failure, while redeem
  // and login, whose effect may already have happened, warn against resubmitting.
  unreachable.settings.new_workbench_origin = "https://127.0.0.1:1";
  ScopedContext scoped(unreachable);
  sign_in_as("c1");
  EXPECT_EQ(run("orders"), "error: 网络连接失败，请稍后刷新");
  EXPECT_EQ(run("redeem"), "error: 请求结果未确认；涉及兑换或 Key 时先查证，不要重复提交");
  EXPECT_EQ(run("login"), "error: 请求结果未确认；涉及兑换或 Key 时先查证，不要重复提交");
}

TEST_F(WorkbenchRequestTest, OnlyTokenRoutesCarryTheTokenAndOnlyPostsABody) {
  sign_in_as("c1");
  const json::Value body = {{"z", 1}, {"code", "R-1"}};
  run("redeem", body);
  const WorkbenchCall redeem = only_call();
  EXPECT_EQ(redeem.method, "POST");
  EXPECT_EQ(redeem.target, "/api/redeem");
  EXPECT_EQ(redeem.authorization, "Bearer " + kToken);
  EXPECT_EQ(redeem.content_type, "application/json");
  // The body is forwarded as given, compared as JSON so that key order does not matter.
  EXPECT_EQ(json::Value::parse(redeem.body), body);

  // These operations go without Authorization even while signed in. In every case GETs send no
  // body and the other methods send one.
  for (const char* open : {"catalog", "walletCatalog", "announcements", "clientSettings", "login", "register",
                           "emailCode", "resetPassword", "report"}) {
    portal_.reply(500, "");
    run(open, body);
    const WorkbenchCall sent = portal_.calls().back();
    EXPECT_EQ(sent.authorization, std::nullopt) << open;
    EXPECT_EQ(sent.body.empty(), sent.method == "GET") << open;
  }

  run("account", json::Value{{"page", 3}});
  // The page from the body becomes a query string with a fixed page size of 50.
  EXPECT_EQ(portal_.calls().back().target, "/api/account?page=3&page_size=50");
  EXPECT_EQ(portal_.calls().back().method, "GET");
}

TEST_F(WorkbenchRequestTest, RefusedBeforeTheNetwork) {
  // While signed out, an operation that needs a token is refused locally. Page 0 is refused while
  // still signed out, so the page is checked before the session.
  EXPECT_EQ(run("orders"), "error: 请先登录工作台");
  EXPECT_EQ(run("account", json::Value{{"page", 0}}), "error: 消费记录页码无效");
  sign_in_as("c1");
  EXPECT_EQ(run("checkKey", json::Value{{"requestId", 12}}), "error: 请选择 Key 记录");
  EXPECT_TRUE(portal_.calls().empty());

  // Operation names are case sensitive. The refusal comes from argument parsing and lists the
  // known variants.
  const std::string refused = run("Login");
  EXPECT_TRUE(refused.starts_with("error: invalid args `operation` for command `new_workbench_request`: unknown "
                                  "variant, expected one of `session`,"))
      << refused;
}

TEST_F(WorkbenchRequestTest, SignedOutAnswersLocally) {
  EXPECT_EQ(run("localKey"), R"({"configured":false,"models":[]})");
  // An object keyed by the operation name is also accepted as the operation.
  EXPECT_EQ(run(json::Value{{"session", nullptr}}), R"({"customer":null})");
  EXPECT_EQ(run("logout"), R"({"ok":true})");
  EXPECT_EQ(read_text(session()), "null");
  EXPECT_TRUE(portal_.calls().empty());
}

TEST_F(WorkbenchRequestTest, LogoutForgetsTheSessionThenTellsThePortal) {
  sign_in_as("c1");
  portal_.reply(500, "");
  // Even though the portal fails with 500, logout answers ok. The session has already been written
  // as null with no backup left behind, and the stored token still goes out with the body.
  EXPECT_EQ(run("logout", json::Value{{"all", true}}), R"({"ok":true})");
  EXPECT_EQ(read_text(session()), "null");
  EXPECT_FALSE(fs::exists(atomic_file::backup_path(session())));
  const WorkbenchCall sent = only_call();
  EXPECT_EQ(sent.target, "/api/auth/logout");
  EXPECT_EQ(sent.authorization, "Bearer " + kToken);
  EXPECT_EQ(sent.body, R"({"all":true})");
}

TEST_F(WorkbenchRequestTest, ADamagedSessionStopsAllButSigningInAndOut) {
  testing::write_text(session(), "{");
  // An unparseable session stops every operation, local ones included, and the file is left
  // exactly as it was found.
  for (const char* operation : {"localKey", "session", "catalog", "orders"}) {
    EXPECT_EQ(run(operation), std::string("error: ") + kDamagedText) << operation;
  }
  EXPECT_EQ(read_text(session()), "{");
  EXPECT_TRUE(portal_.calls().empty());

  // Logout clears the damaged session without contacting the portal, because no token could be
  // read from it.
  EXPECT_EQ(run("logout"), R"({"ok":true})");
  EXPECT_EQ(read_text(session()), "null");
  EXPECT_TRUE(portal_.calls().empty()) << "no token to sign out with";

  testing::write_text(session(), "{");
  // Login needs no stored token, so it can replace a damaged session. The new session is written
  // readable by the owner only.
  portal_.reply(200, json::Value{{"token", kToken}, {"customer", {{"id", "c1"}}}}.dump());
  EXPECT_EQ(run("login"), R"({"customer":{"id":"c1"}})");
  EXPECT_EQ(only_call().authorization, std::nullopt);
  const auto stored = read_session(session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->token, kToken);
  EXPECT_EQ(testing::file_mode(session()), 0600u);

  // A session that cannot be read at all cannot be replaced either.
  fs::remove(session());
  // A directory in place of the session file can be neither read nor replaced, so both login and
  // logout fail.
  fs::create_directories(session());
  for (const char* operation : {"login", "logout"}) EXPECT_EQ(run(operation), "error: 无法读取账户状态") << operation;
}

TEST_F(WorkbenchRequestTest, LoginStoresTheSessionAndHidesTheToken) {
  const struct {
    json::Value reply;
    std::string answer;
  } refused[] = {
      {{{"token", std::string(31, 't')}, {"customer", {{"id", "c1"}}}}, "error: 登录响应未确认"},
      {{{"token", 5}, {"customer", {{"id", "c1"}}}}, "error: 登录响应未确认"},
      {{{"token", kToken}, {"customer", {{"id", 7}}}}, "error: 账户响应未确认"},
      {{{"token", kToken}}, "error: 账户响应未确认"},
  };
  for (const auto& [reply, answer] : refused) {
    portal_.reply(200, reply.dump());
    EXPECT_EQ(run("login", json::Value{{"email", "a@example.com"}}), answer) << reply.dump();
    EXPECT_FALSE(fs::exists(session()));
  }

  portal_.reply(200, json::Value{{"token", kToken}, {"customer", {{"id", "c1"}, {"name", "A"}}}, {"x", 1}}.dump());
  // The token is removed from the answer, while other fields such as x pass through unchanged.
  EXPECT_EQ(run("login"), R"({"customer":{"id":"c1","name":"A"},"x":1})");
  const auto stored = read_session(session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->token, kToken);
  EXPECT_EQ((*stored)->customer, (json::Value{{"id", "c1"}, {"name", "A"}}));
  // The state folder is created with mode 0700 and the session file with mode 0600.
  EXPECT_EQ(testing::file_mode(folder()), 0700u);
  EXPECT_EQ(testing::file_mode(session()), 0600u);
}

TEST_F(WorkbenchRequestTest, KeyCreationStoresTheKeyForTheSignedInCustomer) {
  sign_in_as("c1");
  const std::string created = R"({"key": {"key": "sk-new", "id": "k1"}})";
  portal_.reply(200, created);
  // The key is saved under the signed-in customer's id with the requested models. The answer only
  // says that a key is configured and never returns the key itself.
  EXPECT_EQ(run("createKey", json::Value{{"models", {"m1", "m2"}}}), R"({"configuredKey":true,"models":["m1","m2"]})");
  EXPECT_EQ(configured_key_at(folder()), (SavedKey{"c1", "sk-new", {"m1", "m2"}}));
  EXPECT_EQ(testing::file_mode(key()), 0600u);

  const std::string before = read_text(key());
  // managedCreateKey uses the same model check: models must be present and must be an array of
  // strings.
  const std::pair<json::Value, std::string> refused[] = {
      {json::Value::object(), "error: 模型范围无效"},
      {json::Value{{"models", {"m1", 3}}}, "error: 模型范围无效"},
      {json::Value{{"models", "m1"}}, "error: 模型范围无效"},
  };
  for (const auto& [body, answer] : refused) {
    EXPECT_EQ(run("managedCreateKey", body), answer) << body.dump();
  }
  // A flat key string is not the nested shape expected, so the saved key file stays byte for byte
  // as it was.
  portal_.reply(200, R"({"key": "sk-flat"})");
  EXPECT_EQ(run("createKey", json::Value{{"models", {"m1"}}}), "error: Key 结果未确认，请查证");
  EXPECT_EQ(read_text(key()), before);

  portal_.reply(200, created);
  // An empty model array is valid and replaces the saved models.
  EXPECT_EQ(run("managedCreateKey", json::Value{{"models", json::Value::array()}}),
            R"({"configuredKey":true,"models":[]})");
  EXPECT_EQ(configured_key_at(folder())->models, std::vector<std::string>{});

  // A session whose customer has no id counts as signed out for key creation.
  ASSERT_TRUE(private_write(session(), Session{"customer without id", kToken}));
  EXPECT_EQ(run("createKey", json::Value{{"models", {"m1"}}}), "error: 请先登录");
}

TEST_F(WorkbenchRequestTest, TheKeyServesOnlyItsCustomer) {
  // localKey reports the saved key only when its customer id matches the session's. Another
  // customer's sign-in hides the key without deleting it.
  sign_in_as("A");
  portal_.reply(200, R"({"key": {"key": "sk-a"}})");
  run("createKey", json::Value{{"models", {"m1"}}});
  EXPECT_EQ(run("localKey"), R"({"configured":true,"models":["m1"]})");
  sign_in_as("B");
  EXPECT_EQ(run("localKey"), R"({"configured":false,"models":[]})");
  sign_in_as("A");
  EXPECT_EQ(run("localKey"), R"({"configured":true,"models":["m1"]})");
}

TEST_F(WorkbenchRequestTest, SessionEndsOnPasswordChangeAndExpiry) {
  sign_in_as("c1");
  // A successful password change ends the session.
  portal_.reply(200, R"({"ok": true})");
  EXPECT_EQ(run("changePassword", json::Value{{"password", "p"}}), R"({"ok":true})");
  EXPECT_EQ(read_text(session()), "null");

  sign_in_as("c1");
  portal_.reply(401, "");
  EXPECT_EQ(run("orders"), "error: 登录已失效，请重新登录");
  EXPECT_EQ(read_text(session()), "null");

  // A 401 whose body never comes ends the session all the same.
  sign_in_as("c1");
  // answer_cut_short sends the 401 status without completing the body.
  portal_.reply_with(
      [](const httplib::Request&, httplib::Response& response) { testing::answer_cut_short(response, 401); });
  EXPECT_EQ(run("orders"), "error: 登录已失效，请重新登录");
  EXPECT_EQ(read_text(session()), "null");

  sign_in_as("c1");
  const std::string signed_in = read_text(session());
  // For login and register, a 401 is taken as an answer about the input rather than about the
  // stored session, so the session file is kept unchanged.
  EXPECT_EQ(run("login"), "error: 邮箱或密码不正确，请重新输入");
  EXPECT_EQ(run("register"), "error: 登录已失效，请重新登录");
  EXPECT_EQ(read_text(session()), signed_in);
}

TEST_F(WorkbenchRequestTest, BodyRules) {
  // The body limit is 32768 bytes of serialized JSON. {"t":""} takes 8 of them, so this string
  // fills the limit exactly and one more byte is refused.
  const std::string limit_text(32'768 - std::string(R"({"t":""})").size(), 'x');
  EXPECT_EQ(run("report", json::Value{{"t", limit_text}}), "{}");
  EXPECT_EQ(run("report", json::Value{{"t", limit_text + "x"}}), "error: 输入内容过长");
  // A lone 0xff byte is not valid UTF-8 and is refused. Only the first report reaches the portal,
  // as the count shows.
  EXPECT_EQ(run("report", json::Value{{"t", "\xff"}}), "error: 输入无效");
  EXPECT_EQ(portal_.calls().size(), 1u);

  // A JSON array is sent as it is, while null is sent as an empty object.
  EXPECT_EQ(run("report", json::Value::array({1, 2})), "{}");
  EXPECT_EQ(portal_.calls().back().body, "[1,2]");
  EXPECT_EQ(run("report", json::Value(nullptr)), "{}");
  EXPECT_EQ(portal_.calls().back().body, "{}");
}

// While a request hangs on the portal, the requests behind it wait for their turn without
// holding a pool thread: an unrelated command on the same pool still answers first.
TEST_F(WorkbenchRequestTest, WaitingRequestsLeaveThePoolFree) {
  Context with_catalogue = portal_.context();
  // query_client_ticker reads the production origin, so it is pointed at the same mock portal.
  with_catalogue.settings.portal_production_origin = portal_.origin();
  ScopedContext scoped(with_catalogue);

  std::promise<void> release_portal;
  const std::shared_future<void> released = release_portal.get_future().share();
  std::atomic<int> arrived = 0;
  std::atomic<int> in_flight = 0;
  std::atomic<int> most_in_flight = 0;
  portal_.reply_with([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/api/client/ticker") {
      response.set_content(R"({"text": "ticker"})", "application/json");
      return;
    }
    // in_flight counts handlers running at the same moment, and most_in_flight keeps the peak to
    // prove the requests ran one at a time.
    most_in_flight = std::max(most_in_flight.load(), ++in_flight);
    // Only the first request blocks, until the promise is released. The empty task posted to the
    // main thread wakes run_until so that it sees arrived change.
    if (arrived++ == 0) {
      commands_.main_thread().post([] {});  // wakes the test: the first request is at the portal
      released.wait();
    }
    --in_flight;
    response.set_content("{}", "application/json");
  });

  std::vector<std::string> answers;
  const auto answered_as = [&answers](std::string name) {
    return [&answers, name](const commands::Answer& answer) { answers.push_back(name + " " + testing::shown(answer)); };
  };
  // Four requests share two pool threads. If waiting requests held threads, the ticker command
  // would find none free and could not answer first.
  const int requests = kPoolThreads + 2;
  for (int i = 0; i < requests; ++i) {
    commands_.dispatch("new_workbench_request", request_args("catalog"), answered_as("new_workbench_request"));
  }
  commands_.run_until([&] { return arrived > 0; });
  commands_.dispatch("query_client_ticker", {{"portalOrigin", portal_.origin()}}, answered_as("query_client_ticker"));
  // The ticker must answer while the first request is still blocked at the portal.
  commands_.run_until([&] { return !answers.empty(); });
  release_portal.set_value();
  commands_.run_until([&] { return answers.size() == static_cast<std::size_t>(requests) + 1; });

  EXPECT_EQ(answers.front(), R"(query_client_ticker "ticker")");
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i], "new_workbench_request {}");
  EXPECT_EQ(arrived.load(), requests);
  EXPECT_EQ(most_in_flight.load(), 1) << "one request at a time";
}

// The permit goes back before the answer goes out, whatever the request's outcome: the
// configuration the page sends as soon as the answer arrives finds it free. The thread that
// answered is held until that configuration has run, so nothing the request still does
// after answering can make room for it.
TEST_F(WorkbenchRequestTest, TheCallAfterAnAnswerFindsThePermitFree) {
  Context unreachable = context();
  unreachable.settings.new_workbench_origin = "https://127.0.0.1:1";
  const struct {
    const char* operation;
    json::Value body;
    int portal_status;  // 0: the portal cannot be reached
    std::string answer;
  } cases[] = {
      {"catalog", json::Value::object(), 200, "{}"},
      {"report", json::Value::object(), 500, "error: 请求被拒绝，请检查输入或联系运营"},
      {"checkKey", json::Value::object(), 200, "error: 请选择 Key 记录"},
      {"orders", json::Value::object(), 0, "error: 网络连接失败，请稍后刷新"},
      {"report", {{"t", std::string(40'000, 'x')}}, 200, "error: 输入内容过长"},
  };
  sign_in_as("c1");
  ASSERT_TRUE(private_write(key(), SavedKey{"c1", "sk-workbench", {"gpt-5"}}));
  for (const auto& c : cases) {
    // Cases with status 0 switch to an unreachable origin.
    ScopedContext scoped(c.portal_status == 0 ? unreachable : context());
    portal_.reply(c.portal_status, "{}");
    std::promise<void> configured;
    std::optional<commands::Answer> requested;
    std::optional<commands::Answer> configuration;
    // The answer callback at once dispatches configure_new_workbench, which needs the permit. The
    // last argument holds the answering thread until configured is set, so the configuration can
    // only succeed if the permit was released before the answer.
    commands_.dispatch(
        "new_workbench_request", request_args(c.operation, c.body),
        [&](commands::Answer answer) {
          requested = std::move(answer);
          commands_.dispatch("configure_new_workbench", {{"clientId", "codex"}, {"model", "gpt-5"}},
                             [&](commands::Answer answer) { configuration = std::move(answer); });
        },
        [done = configured.get_future().share()] { done.wait(); });
    commands_.run_until([&] { return configuration.has_value(); });
    configured.set_value();

    EXPECT_EQ(testing::shown(*requested), c.answer) << c.operation;
    // The configuration must succeed whether the request succeeded, was refused by the portal, was
    // refused locally or never reached the network.
    EXPECT_TRUE(*configuration) << c.operation << ": " << configuration->error();
  }
}

}  // namespace
}  // namespace tavo::workbench
