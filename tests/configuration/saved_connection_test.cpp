/*
 * Covers the saved connection: its normalisation, storage, rebuilding and restoring.
 * normalize_persisted_profile renames legacy slugs and moves only the portal's own bases to the
 * base expected for a client kind. save_service_profile and load_service_profile keep the
 * connection in owner-only files. get_saved_connection returns null, loads and normalises the
 * saved file, or rebuilds it from the managed file of the billing context's client.
 * load_saved_client_profile reads one client's file and either gives the request address or says
 * why it cannot. restore_saved_connection writes the connection into a client as a change that can
 * be rolled back, and leaves everything as it was when it fails.
 */
#include "configuration/saved_connection.h"

#include <gtest/gtest.h>

#include "configuration/saved_client_profile.h"
#include "customer_account/billing_context_file.h"
#include "fakes/configuration_home.h"
#include "fakes/portal_settings.h"
#include "platform/atomic_file.h"

namespace tavo::testing {
namespace {

constexpr const char* kOwnBase = "https://mine.test/v1";

// A complete saved profile with a fixed key and model; only the base, slug and portal origin vary
// between tests.
configuration::PersistedServiceProfile saved_profile(std::string base, std::string slug = "codex",
                                                     std::string origin = kProductionOrigin) {
  return {std::move(base), "sk-saved-123456", {"gpt-5"}, "gpt-5", std::move(slug), std::move(origin)};
}

// A codex configuration selecting tavo_route, with no managed markers; the base and wire_api are
// inserted verbatim, blanks included.
std::string managed_codex_config(const std::string& base, const std::string& wire_api = "responses") {
  return "model = \"gpt-5\"\nmodel_provider = \"tavo_route\"\n\n[model_providers.tavo_route]\nbase_url = \"" + base +
         "\"\nwire_api = \"" + wire_api + "\"\n";
}

TEST(SavedConnectionTest, NormalisationRenamesLegacySlugsAndRepointsOnlyOurOwnBases) {
  ScopedContext scoped(portal_context());
  const std::string production_api = std::string(kProductionOrigin) + "/v1";
  const std::string test_customer = std::string(kTestOrigin) + "/api/customer/";
  struct Case {
    std::string name;
    configuration::PersistedServiceProfile stored;
    ClientKind kind;
    std::string base;
    std::string slug;
    bool changed;
  };
  const Case cases[] = {
      {"legacy slug with blanks", saved_profile(kOwnBase, " codex-8debbf98 "), ClientKind::Codex, kOwnBase, "codex", true},
      {"a slug that is no legacy slug stays", saved_profile(kOwnBase, "codex "), ClientKind::Codex, kOwnBase, "codex ",
       false},
      {"already the expected base, trailing slash kept", saved_profile(production_api + "/"), ClientKind::Codex,
       production_api + "/", "codex", false},
      {"route relay for Codex on production", saved_profile(kRouteRelayBase), ClientKind::Codex, production_api, "codex",
       true},
      {"production API base for WorkBuddy", saved_profile(production_api, "workbuddy"), ClientKind::WorkBuddy,
       kRouteRelayBase, "workbuddy", true},
      {"legacy slug inside a test portal base",
       saved_profile(test_customer + "codex-8debbf98/v1", "codex-8debbf98", kTestOrigin), ClientKind::Codex,
       test_customer + "codex/v1", "codex", true},
      {"the loopback test portal", saved_profile("http://127.0.0.1:13700/v1", "workbuddy", kTestOrigin),
       ClientKind::WorkBuddy, test_customer + "workbuddy/v1", "workbuddy", true},
      {"a user's own base is never replaced", saved_profile(kOwnBase, "workbuddy"), ClientKind::WorkBuddy, kOwnBase,
       "workbuddy", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto normalized = configuration::normalize_persisted_profile(c.stored, c.kind);
    EXPECT_EQ(normalized.profile.api_base, c.base);
    EXPECT_EQ(normalized.profile.project_slug, c.slug);
    EXPECT_EQ(normalized.changed, c.changed);
  }
}

TEST(SavedConnectionTest, TheKeyIsKeptOwnerOnlyInTheFileAndItsBackup) {
  TempHome home;
  ASSERT_TRUE(configuration::save_service_profile(saved_profile(kOwnBase)));
  // The second save keeps the first file as .bak; both copies hold the key and are 0600.
  ASSERT_TRUE(configuration::save_service_profile(saved_profile("https://other.test/v1")));
  EXPECT_EQ(file_mode(home.state_dir() / "service-profile.json"), 0600u);
  EXPECT_EQ(file_mode(home.state_dir() / "service-profile.json.bak"), 0600u);
  EXPECT_EQ(configuration::load_service_profile()->api_base, "https://other.test/v1");
}

TEST(SavedConnectionTest, NothingSavedAndNothingToRebuildFromAnswersNullAndWritesNothing) {
  ConfigurationHome home;
  const auto before = home.snapshot();
  const auto answer = home.call("get_saved_connection");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  // Answering null writes nothing: no file is created under the home.
  EXPECT_EQ(home.snapshot(), before);
}

// No saved connection: the billing context's client file holds one, and the base it was
// built on is saved.
TEST(SavedConnectionTest, RebuildsFromTheManagedClientFile) {
  struct Case {
    ClientKind preferred;
    std::string file;
    std::string content;
    std::string request_url;
  };
  // In each case the request URL is derived from the file: codex drops the base's trailing slash,
  // workbuddy cuts /chat/completions off the url, and Claude Code trims blanks, the trailing slash
  // and /v1.
  const Case cases[] = {
      {ClientKind::Codex, ".codex/config.toml", managed_codex_config("https://mine.test/v1/"), "https://mine.test/v1"},
      {ClientKind::WorkBuddy, ".workbuddy/models.json",
       R"([{"vendor": "TAVO", "apiKey": "sk-saved-123456", "url": "https://mine.test/v1/chat/completions", "id": "gpt-5"}])",
       "https://mine.test/v1"},
      {ClientKind::ClaudeCode, ".claude/settings.json",
       R"({"env": {"ANTHROPIC_BASE_URL": " https://mine.test/v1/ ", "ANTHROPIC_AUTH_TOKEN": "sk-saved-123456", "ANTHROPIC_MODEL": "gpt-5"}})",
       "https://mine.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(client_id(c.preferred));
    ConfigurationHome home;
    home.set_session_key("sk-saved-123456");
    write_text(home.home().path() / c.file, c.content);
    // The billing context decides which client's file is read and gives the projectSlug and
    // portalOrigin of the rebuilt connection.
    ASSERT_TRUE(customer_account::save_billing_context({"slug", "https://portal.test", c.preferred}));

    const auto answer = home.call("get_saved_connection");
    ASSERT_TRUE(answer) << answer.error();
    const json::Ordered expected = {{"requestUrl", c.request_url},
                                    {"apiKey", "sk-saved-123456"},
                                    {"model", "gpt-5"},
                                    {"projectSlug", "slug"},
                                    {"portalOrigin", "https://portal.test"}};
    EXPECT_EQ(*answer, expected);
    // The rebuilt connection is also saved, so later calls load it instead of rebuilding.
    EXPECT_EQ(configuration::load_service_profile(),
              (configuration::PersistedServiceProfile{
                  c.request_url, "sk-saved-123456", {"gpt-5"}, "gpt-5", "slug", "https://portal.test"}));
  }
}

TEST(SavedConnectionTest, ADamagedSavedConnectionIsSetAsideAndNotRebuilt) {
  ConfigurationHome home;
  // A file lacking required fields counts as damaged.
  write_text(home.state_file("service-profile.json"), R"({"apiBase": "https://mine.test"})");
  const auto answer = home.call("get_saved_connection");
  ASSERT_FALSE(answer);
  // The damaged file is renamed with a .tavo-broken- suffix and the error names the new path;
  // since the suffix continues, only the prefix is compared.
  const std::string prefix = "连接资料已损坏，原文件保留在 " + home.state_file("service-profile.json.tavo-broken-").string();
  EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
  EXPECT_TRUE(answer.error().ends_with("，请重新兑换后再试。")) << answer.error();
  // The original name is gone, and nothing is rebuilt in its place.
  EXPECT_FALSE(std::filesystem::exists(home.state_file("service-profile.json")));
}

TEST(SavedConnectionTest, ASavedConnectionIsNormalisedForTheBillingClientAndSavedWhenChanged) {
  ConfigurationHome home;
  ScopedContext scoped(portal_context());
  // Saved with the relay base while the billing client is codex, so loading must move it to the
  // production /v1.
  ASSERT_TRUE(configuration::save_service_profile(saved_profile(kRouteRelayBase)));
  ASSERT_TRUE(customer_account::save_billing_context({"codex", kProductionOrigin, ClientKind::Codex}));
  const auto answer = home.call("get_saved_connection");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["requestUrl"], std::string(kProductionOrigin) + "/v1");
  // The changed base is written back to the saved file.
  EXPECT_EQ(configuration::load_service_profile()->api_base, std::string(kProductionOrigin) + "/v1");
}

TEST(SavedConnectionTest, AClientFileWithoutAUsableConnectionIsRefusedWithItsReason) {
  const std::string no_route = "Codex 当前没有启用 TAVO Route（当前服务商：{}）。请点击“启动 Codex”重新启用配置并重启后再测试。";
  const auto without_route = [&](const std::string& provider) {
    // Replaces the {} placeholder with the provider text: the first codex case below reports its
    // provider as not set, and the second as "openai".
    return no_route.substr(0, no_route.find("{}")) + provider + no_route.substr(no_route.find("{}") + 2);
  };
  struct Case {
    ClientKind kind;
    std::string file;
    std::optional<std::string> content;
    std::string expected;  // an error text, or the request address
  };
  const Case cases[] = {
      {ClientKind::Codex, ".codex/config.toml", "model = [", "Codex config.toml 解析失败："},
      {ClientKind::Codex, ".codex/config.toml", "model = \" \"\n", "Codex 配置缺少当前模型。"},
      {ClientKind::Codex, ".codex/config.toml", "model = \"o3\"\n", without_route("未设置")},
      {ClientKind::Codex, ".codex/config.toml", "model = \"o3\"\nmodel_provider = \"openai\"\n", without_route("openai")},
      {ClientKind::Codex, ".codex/config.toml", "model = \"o3\"\nmodel_provider = \"tavo_route\"\n",
       "Codex 配置缺少 TAVO Route 服务商。"},
      {ClientKind::Codex, ".codex/config.toml", managed_codex_config(" "), "Codex 的 TAVO Route 配置缺少 API 地址。"},
      {ClientKind::Codex, ".codex/config.toml", managed_codex_config(kOwnBase, " responses"),
       R"(Codex 的 TAVO Route 必须使用 Responses API（wire_api = "responses"）。请点击“启动 Codex”重新写入配置。)"},
      {ClientKind::Codex, ".codex/config.toml", managed_codex_config(kOwnBase), "https://mine.test/v1/responses"},
      {ClientKind::WorkBuddy, ".workbuddy/models.json", "{", "WorkBuddy models.json 解析失败："},
      {ClientKind::WorkBuddy, ".workbuddy/models.json", R"({"other": []})", "WorkBuddy 配置缺少 models 数组。"},
      {ClientKind::WorkBuddy, ".workbuddy/models.json", "5", "WorkBuddy 配置格式无效。"},
      {ClientKind::WorkBuddy, ".workbuddy/models.json", R"([{"id": "mine", "vendor": "tavo"}])",
       "WorkBuddy 没有已保存的 TAVO 模型。"},
      {ClientKind::WorkBuddy, ".workbuddy/models.json", R"([{"tavoManaged": true, "apiKey": "k", "url": " "}])",
       "WorkBuddy 的 TAVO 模型缺少 url。"},
      {ClientKind::ClaudeCode, ".claude/settings.json", R"({"env": []})", "Claude Code 配置缺少 env 段。"},
      {ClientKind::ClaudeCode, ".claude/settings.json", R"({"env": {"ANTHROPIC_BASE_URL": "https://mine.test"}})",
       "Claude Code 的 env.ANTHROPIC_AUTH_TOKEN 尚未保存。"},
      {ClientKind::ClaudeCode, ".claude/settings.json", std::nullopt, "读取 Claude Code 配置失败（"},
  };
  for (const auto& c : cases) {
    // Errors that continue with parser or system detail are matched only by their prefix.
    SCOPED_TRACE(c.content.value_or("no file"));
    ConfigurationHome home;
    // Each case publishes a key first, so the valid codex row yields an address rather than a
    // missing-key error.
    home.set_session_key("sk-saved-123456");
    if (c.content) write_text(home.home().path() / c.file, *c.content);
    const auto saved = configuration::load_saved_client_profile(c.kind);
    const std::string outcome = saved ? saved->request_url : saved.error();
    EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
  }

  ConfigurationHome home;
  write_text(home.codex_config(), managed_codex_config(kOwnBase));
  // The same valid codex file fails once no session key is published.
  EXPECT_EQ(configuration::load_saved_client_profile(ClientKind::Codex).error(), "Codex 的 TAVO_API_KEY 尚未保存。");
}

class RestoreTest : public ::testing::Test {
 protected:
  // Clears the injector so a failure injected in one test cannot affect another.
  void TearDown() override { atomic_file::set_fault_injector(nullptr); }
  ConfigurationHome home;
};

TEST_F(RestoreTest, RestoringWritesTheSavedConnectionAndRollingTheClientBackUndoesIt) {
  const std::string user_models = R"([{"id": "mine"}])";
  write_text(home.workbuddy_config(), user_models);
  ASSERT_TRUE(configuration::save_service_profile(saved_profile(kOwnBase, "workbuddy")));

  const auto restored = home.call("restore_saved_connection", {{"clientId", "workbuddy"}});
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ((*restored)["message"], "已从兑换记录恢复 TAVO 请求地址和 API Key。");
  // The workbuddy request URL is the saved base followed by /chat/completions.
  EXPECT_EQ(configuration::load_saved_client_profile(ClientKind::WorkBuddy)->request_url,
            "https://mine.test/v1/chat/completions");
  // A restore records one receipt, like an apply, so rollback_client can undo it.
  EXPECT_EQ(home.state.receipts.get()->size(), 1u);
  EXPECT_EQ((*home.state.service_profile.get())->api_base, kOwnBase);

  ASSERT_TRUE(home.call("rollback_client", {{"clientId", "workbuddy"}}));
  EXPECT_EQ(read_text(home.workbuddy_config()), user_models);
}

TEST_F(RestoreTest, ARestoreAfterAnApplyIsRolledBackToBeforeBoth) {
  const std::string user_config = "model = \"o3\"\n";
  write_text(home.codex_config(), user_config);
  ASSERT_TRUE(home.call("apply_client_config", client_config_input("codex")));
  ASSERT_TRUE(home.call("apply_changes"));
  // Meanwhile another copy saved a connection with another key: restoring publishes it.
  ASSERT_TRUE(configuration::save_service_profile(saved_profile(kOwnBase)));
  ASSERT_TRUE(home.call("restore_saved_connection", {{"clientId", "codex"}}));
  // One receipt for the apply and one for the restore.
  EXPECT_EQ(home.state.receipts.get()->size(), 2u);
  EXPECT_EQ(home.session_key(), "sk-saved-123456");

  // Rolling back the client uses both receipts, going back past the apply to the user's file and
  // to no key.
  ASSERT_TRUE(home.call("rollback_client", {{"clientId", "codex"}}));
  EXPECT_EQ(read_text(home.codex_config()), user_config);
  EXPECT_TRUE(home.state.receipts.get()->empty());
  EXPECT_EQ(home.session_key(), std::nullopt);
}

TEST_F(RestoreTest, AFailedRestoreChangesNothing) {
  ASSERT_TRUE(configuration::save_service_profile(saved_profile(kOwnBase)));
  home.set_session_key("sk-before");
  write_text(home.codex_config(), "model = \"o3\"\n");
  const auto before = home.snapshot();

  const auto desktop = home.call("restore_saved_connection", {{"clientId", "claude"}});
  ASSERT_FALSE(desktop);
  // The claude client is refused while the restore is being planned, before any file is touched.
  EXPECT_EQ(desktop.error(), "生成恢复方案失败：客户端配置无效：Claude Desktop 请用「接入Corvel网关」，不走配置文件改写");

  // The injected failure hits only the Rename step of config.toml; every other step and file goes
  // ahead normally.
  atomic_file::set_fault_injector([](atomic_file::Step step, const std::filesystem::path& target) {
    return step == atomic_file::Step::Rename && target.filename() == "config.toml"
               ? std::optional<std::error_code>(std::make_error_code(std::errc::io_error))
               : std::nullopt;
  });
  const auto codex = home.call("restore_saved_connection", {{"clientId", "codex"}});
  ASSERT_FALSE(codex);
  EXPECT_TRUE(codex.error().starts_with("恢复 Codex 配置失败：文件操作失败：")) << codex.error();
  EXPECT_EQ(home.session_key(), "sk-before");
  // The failed rename leaves the key, every file and the receipts as they were before.
  EXPECT_EQ(home.snapshot(), before);
  EXPECT_TRUE(home.state.receipts.get()->empty());
}

TEST_F(RestoreTest, NothingSavedIsTheLoadersText) {
  const auto answer = home.call("restore_saved_connection", {{"clientId", "codex"}});
  ASSERT_FALSE(answer);
  // The loader's own text is returned without a prefix.
  EXPECT_EQ(answer.error(), "尚未保存兑换后的连接资料。");
}

}  // namespace
}  // namespace tavo::testing
