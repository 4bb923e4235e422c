// A secret planted where a reader fails (client files, the Codex login file, the system's
// own state files, the account store, the replies of every service) never comes back in
// an answer, a client log line or a queued telemetry event: texts built from a reader's
// failure say where and what kind of fault, never what was read. Through the real
// tavo-invoke, every service a mock on 127.0.0.1.

#include <gtest/gtest.h>

#include <map>

#include "fakes/codex_sign_ins.h"
#include "fakes/invoke_runner.h"
#include "fakes/mock_server.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "tv-PLANTED-9f3c2a";

// `text` with every "SECRET" turned into the planted secret.
std::string planted(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("SECRET"); at != std::string::npos; at = out.find("SECRET", at + kSecret.size())) {
    out.replace(at, 6, kSecret);
  }
  return out;
}

json::Value client_input(const std::string& tool, const std::string& base = "https://relay.test/v1") {
  return {{"input", {{"apiKey", "sk-relay-123456"}, {"tool", tool}, {"config", {{"baseUrl", base}, {"model", "gpt-5"}}}}}};
}

constexpr const char* kState = "Library/Application Support/TAVO Rizezod/";

struct Case {
  std::string label;
  std::map<std::string, std::string> files;  // under HOME, "SECRET" planted
  std::string reply;                         // every mock answer's body, "SECRET" planted
  // The commands; the mock's origin stands in for "ORIGIN" in their arguments.
  std::vector<json::Value> commands;
  std::string last_answer;  // what the last answer holds: part of its error text, or "ok"
};

class ReaderTextsTest : public ::testing::Test {
 protected:
  ReaderTextsTest() {
    mock.server().Get(".*", [this](const httplib::Request&, httplib::Response& response) { answer(response); });
    mock.server().Post(".*", [this](const httplib::Request&, httplib::Response& response) { answer(response); });
    mock.start();
    doubles.script("pgrep", json::Value::array({{{"exit", 1}}}));
  }

  void answer(httplib::Response& response) {
    std::lock_guard guard(reply_lock);
    response.status = 200;
    response.set_content(reply, "application/json");
  }

  // The settings that point every service at the mock.
  fs::path settings_file(const fs::path& folder) const {
    const json::Value settings = {{"extra_ca_file", test_certificate().cert_file.string()},
                                  {"portal_production_origin", mock.origin()},
                                  {"new_workbench_origin", mock.origin()},
                                  {"web_app_service_origin", mock.origin()},
                                  {"codex_sign_in_origin", mock.origin()},
                                  {"codex_sign_in_client_id", "app_test"},
                                  {"claude_code_registry_origin", mock.origin()},
                                  {"codex_mirror_origin", mock.origin()},
                                  {"claude_desktop_mirror_origin", mock.origin()}};
    write_text(folder / "settings.json", settings.dump());
    return folder / "settings.json";
  }

  json::Value with_origin(json::Value value) const {
    if (value.is_structured()) {
      for (auto& item : value) item = with_origin(item);
    } else if (value.is_string() && value.get<std::string>().contains("ORIGIN")) {
      std::string text = value.get<std::string>();
      text.replace(text.find("ORIGIN"), 6, mock.origin());
      return text;
    }
    return value;
  }

  MockServer mock;
  ToolDoubles doubles;
  std::mutex reply_lock;
  std::string reply;
};

std::vector<std::string> files_holding(const fs::path& folder, std::string_view secret) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && read_text(entry.path()).contains(secret)) found.push_back(entry.path().string());
  }
  return found;
}

TEST_F(ReaderTextsTest, NoTextQuotesWhatAFailingReaderRead) {
  const std::string workbuddy = ".workbuddy/models.json";
  const std::string claude_code = ".claude/settings.json";
  const std::string codex_config = ".codex/config.toml";
  const std::string login = ".codex/auth.json";
  const auto amy = login_for("acc-1", "amy@example.com");
  const std::string stored_login = login_json(amy).dump();
  const std::string stored_account =
      json::Value{{"schema", 1},
                  {"accounts", {{{"identity", {{"accountId", "acc-1"}, {"email", "amy@example.com"}}},
                                 {"tokens", login_json(amy)["tokens"]},
                                 {"updatedAtUnix", 1}}}}}
          .dump();
  const std::string state = kState;
  const std::string session_environment = "Library/Application Support/launchctl-standin/environment.json";
  const Case cases[] = {
      // Client files.
      {"WorkBuddy models.json cut in a key", {{workbuddy, R"({"models": [{"apiKey": "SECRET)"}}, "",
       {command("apply_client_config", client_input("workbuddy"))},
       "客户端配置无效：WorkBuddy models.json 解析失败：syntax error"},
      {"WorkBuddy models.json with a bare token", {{workbuddy, R"({"models": [{"apiKey": SECRET}]})"}}, "",
       {command("apply_client_config", client_input("workbuddy"))},
       "客户端配置无效：WorkBuddy models.json 解析失败：syntax error"},
      {"Claude Code settings.json cut in a token", {{claude_code, R"({"env": {"ANTHROPIC_AUTH_TOKEN": "SECRET)"}}, "",
       {command("test_saved_client", {{"clientId", "claude-code"}, {"prompt", "hi"}})},
       "Claude Code settings.json 解析失败：syntax error"},
      {"Claude Code settings.json naming a key twice", {{claude_code, R"({"SECRET": 1, "SECRET": 2})"}}, "",
       {command("test_saved_client", {{"clientId", "claude-code"}, {"prompt", "hi"}})},
       "Claude Code settings.json 解析失败：duplicate field at line 1 column 44"},
      {"Codex config.toml cut in a string", {{codex_config, "model = \"o3\"\nexperimental_bearer_token = \"SECRET"}}, "",
       {command("apply_client_config", client_input("codex"))}, "客户端配置无效：Codex TOML 解析失败：Error while parsing"},
      {"Codex config.toml redefining a table", {{codex_config, "[model_providers.SECRET]\n[model_providers.SECRET]\n"}},
       "", {command("apply_client_config", client_input("codex"))}, "客户端配置无效：Codex TOML 解析失败：Error while parsing"},
      {"Codex config.toml refused by the account switch",
       {{login, stored_login}, {codex_config, "token = \"SECRET"}}, "",
       {command("import_codex_account"), command("activate_codex_account", {{"accountId", "acc-1"}})},
       "Codex config.toml 解析失败："},
      {"Codex config.toml read for a model test",
       {{codex_config, "model = \"SECRET"}, {session_environment, R"({"TAVO_API_KEY": "sk-relay-123456"})"}}, "",
       {command("test_saved_client", {{"clientId", "codex"}, {"prompt", "hi"}})}, "Codex config.toml 解析失败："},
      {"Codex .env that is not UTF-8", {{".codex/.env", "HTTPS_PROXY=http://u:SECRET@h\xFF\n"}}, "",
       {command("get_codex_proxy")}, "读取 ~/.codex/.env 失败："},
      {"Codex login file cut in a token", {{login, R"({"tokens": {"refresh_token": "SECRET)"}}, "",
       {command("import_codex_account")}, "Codex 登录态格式无法识别：syntax error"},
      {"Codex login file with tokens of the wrong type", {{login, R"({"tokens": "SECRET"})"}}, "",
       {command("import_codex_account")}, "Codex 登录态格式无法识别：invalid type: string"},
      {"Claude Desktop index cut in a key",
       {{".config/Claude-3p/configLibrary/_meta.json", R"({"entries": [{"apiKey": "SECRET)"}}, "",
       {command("disable_claude_desktop_config")}, "_meta.json 失败：syntax error"},
      // The system's own files.
      {"saved connection", {{state + "service-profile.json", R"({"apiKey": "SECRET)"}}, "",
       {command("get_saved_connection")}, "连接资料已损坏，原文件保留在 "},
      {"customer session", {{state + "customer-session.json", R"({"token": "SECRET)"}}, "",
       {command("read_customer_session")}, "ok"},
      {"workbench session", {{state + "new-workbench/session.json", R"({"token": "SECRET)"}}, "",
       {command("new_workbench_request", {{"operation", "session"}})}, "账户状态损坏，请重新登录"},
      {"workbench key", {{state + "new-workbench/key.json", R"({"key": "SECRET)"}}, "",
       {command("new_workbench_request", {{"operation", "localKey"}})}, "ok"},
      {"billing account", {{state + "account.json", R"({"projectSlug": "SECRET)"}}, "", {command("query_account")},
       "尚未保存计费账户，请先完成一次客户端配置。"},
      {"account store", {{state + "codex-accounts.json", R"({"accounts": [{"tokens": {"refresh_token": "SECRET)"}}, "",
       {command("list_codex_accounts")}, "账号库已损坏，原文件保留在 "},
      {"account store of the wrong shape",
       {{state + "codex-accounts.json", R"({"schema": 1, "accounts": "SECRET"})"}}, "",
       {command("list_codex_accounts")}, "账号库已损坏，原文件保留在 "},
      // Replies.
      {"portal sign-in reply", {}, R"({"success": true, "data": {"token": "SECRET)",
       {command("login_customer_account",
                {{"portalOrigin", "ORIGIN"}, {"projectSlug", "codex"}, {"email", "a@example.com"}, {"password", "pw"}})},
       "账户服务返回了无法识别的内容（HTTP 200）。"},
      {"portal reply of the wrong type", {}, R"({"success": "SECRET"})",
       {command("login_customer_account",
                {{"portalOrigin", "ORIGIN"}, {"projectSlug", "codex"}, {"email", "a@example.com"}, {"password", "pw"}})},
       "账户服务返回了无法识别的内容（HTTP 200）。"},
      {"workbench reply", {}, R"({"token": "SECRET)",
       {command("new_workbench_request",
                {{"operation", "login"}, {"body", {{"email", "a@example.com"}, {"password", "pw"}}}})},
       "响应结果无法确认，请先查证"},
      {"catalogue reply", {}, R"({"ticker": "SECRET)", {command("query_client_ticker", {{"portalOrigin", "ORIGIN"}})},
       "提示服务返回了无法识别的内容。"},
      {"project resolution reply", {}, R"({"success": true, "data": {"projectSlug": "SECRET)",
       {command("resolve_project", {{"credential", "TV-CODE-123456789"}, {"portalOrigin", "ORIGIN"}})},
       "工作台返回了无法识别的内容（HTTP 200）。"},
      {"model test reply", {}, R"({"output": [{"content": [{"text": "SECRET)",
       {command("apply_client_config", client_input("workbuddy", "ORIGIN/v1")), command("apply_changes"),
        command("test_connection")},
       "模型服务返回的响应不是有效 JSON。"},
      {"sign-in token reply", {{state + "codex-accounts.json", stored_account}}, R"({"access_token": "SECRET)",
       {command("refresh_codex_account", {{"accountId", "acc-1"}})}, "刷新服务返回的内容无法识别，请稍后重试。"},
      {"Codex manifest", {}, R"({"version": "SECRET)", {command("check_codex_update")},
       "读取 Codex 版本信息失败，所有来源均不可用：127.0.0.1: JSON 解析失败（syntax error"},
      // An unreadable registry answer reads as no newer version.
      {"Claude Code registry reply", {}, R"({"version": "SECRET)", {command("check_claude_update")}, "ok"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    TempDir options;
    for (const auto& [path, bytes] : c.files) write_text(home.path() / path, planted(bytes));
    {
      std::lock_guard guard(reply_lock);
      reply = planted(c.reply);
    }
    std::vector<json::Value> commands;
    for (const auto& sent : c.commands) commands.push_back(with_origin(sent));
    const fs::path local_app_data = home.path() / "local";
    const auto ran = run_invoke(
        commands, {.home = home.path(),
                   .env = {{"LOCALAPPDATA", local_app_data.string()}, {"XDG_CONFIG_HOME", std::nullopt},
                           {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt},
                           {"all_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt}},
                   .args = {"--settings", settings_file(options.path()).string(), "--tool",
                            "pgrep=" + doubles.path_of("pgrep").string()}});
    ASSERT_EQ(ran.exit_code, 0) << ran.stderr_text;
    const auto answers = ran.answers();
    ASSERT_EQ(answers.size(), commands.size());
    const json::Value& last = answers.back();
    const std::string shown = last.contains("err") ? last["err"].get<std::string>() : "ok";
    EXPECT_TRUE(shown.contains(c.last_answer)) << last;
    for (const auto& line : ran.lines) EXPECT_FALSE(line.dump().contains(kSecret)) << line;
    EXPECT_EQ(files_holding(local_app_data, kSecret), std::vector<std::string>{});
    EXPECT_EQ(files_holding(home.path() / "Library/Application Support/TAVO/Skiffwell/telemetry", kSecret),
              std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tavo::testing
