/*
 * Tests the billing context stored as account.json in the state directory of a temporary home:
 * saving, loading, restoring, and inferring it from the clients' saved connections.
 * account_file_text gives the exact two-space text a save writes, with no trailing newline.
 * saved_connections builds the lookup that inference calls, per client. Files are written directly
 * to set up legacy, damaged or blocked states, and backup files show whether a load rewrote
 * anything.
 */
#include "customer_account/billing_context_file.h"

#include <gtest/gtest.h>

#include <map>

#include "fakes/portal_settings.h"
#include "fakes/temp_home.h"
#include "platform/atomic_file.h"

namespace tavo::customer_account {
namespace {

namespace fs = std::filesystem;
using atomic_file::backup_path;
using testing::kProductionOrigin;
using testing::kTestOrigin;
using testing::read_text;
using testing::write_text;

// Key order is projectSlug, portalOrigin, preferredClient, with no trailing newline.
std::string account_file_text(const std::string& slug, const std::string& origin, const std::string& client) {
  return "{\n  \"projectSlug\": \"" + slug + "\",\n  \"portalOrigin\": \"" + origin +
         "\",\n  \"preferredClient\": \"" + client + "\"\n}";
}

// Saved connections by client; a client without an entry has none.
SavedRequestAddress saved_connections(std::map<ClientKind, std::string> addresses, int* calls = nullptr) {
  // Each lookup bumps *calls when a counter is given, so a test can prove the lookup never ran.
  return [addresses = std::move(addresses), calls](ClientKind client) -> Result<std::string> {
    if (calls != nullptr) ++*calls;
    const auto found = addresses.find(client);
    if (found == addresses.end()) return fail("没有已保存的连接");
    return found->second;
  };
}

class BillingContextFileTest : public ::testing::Test {
 protected:
  fs::path file() const { return home_.state_dir() / "account.json"; }
  testing::TempHome home_;
  // Supplies the portal origins that the context's portalOrigin must match.
  ScopedContext context_{testing::portal_context()};
};

TEST_F(BillingContextFileTest, SaveThenLoadRoundTrips) {
  const BillingContext billing{"codex", kTestOrigin, ClientKind::ClaudeCode};
  ASSERT_TRUE(save_billing_context(billing));
  // ClientKind::ClaudeCode is stored as "claude-code".
  EXPECT_EQ(read_text(file()), account_file_text("codex", kTestOrigin, "claude-code"));
  EXPECT_EQ(load_billing_context(), billing);
}

TEST_F(BillingContextFileTest, ALegacySlugIsRenamedAndSavedOtherSlugsStayAsStored) {
  // The legacy slug is trimmed and renamed to "workbuddy", and the file is rewritten with the new
  // slug.
  write_text(file(), account_file_text(" workbuddy-e6677369 ", kProductionOrigin, "workbuddy"));
  EXPECT_EQ(load_billing_context(), (BillingContext{"workbuddy", kProductionOrigin, ClientKind::WorkBuddy}));
  EXPECT_EQ(read_text(file()), account_file_text("workbuddy", kProductionOrigin, "workbuddy"));

  // The backup left by that rewrite is removed, so its absence later proves the next load rewrote
  // nothing.
  fs::remove(backup_path(file()));
  const std::string untouched = account_file_text(" codex ", kProductionOrigin, "codex");
  write_text(file(), untouched);
  // Other slugs are returned untrimmed, spaces included.
  EXPECT_EQ(load_billing_context()->project_slug, " codex ");
  EXPECT_EQ(read_text(file()), untouched);
  EXPECT_FALSE(fs::exists(backup_path(file()))) << "nothing was rewritten";
}

TEST_F(BillingContextFileTest, LoadFailureTexts) {
  EXPECT_EQ(load_billing_context().error(), "尚未保存计费账户，请先完成一次客户端配置。");

  // An unknown client name makes the file damaged. It is moved aside into the state directory, and
  // its new path is quoted in the message.
  write_text(file(), account_file_text("codex", kProductionOrigin, "qoder"));
  const auto damaged = load_billing_context();
  ASSERT_FALSE(damaged);
  const std::string prefix = "计费账户信息已损坏，原文件保留在 ";
  const std::string suffix = "，请重新完成一次客户端配置。";
  ASSERT_TRUE(damaged.error().starts_with(prefix) && damaged.error().ends_with(suffix)) << damaged.error();
  const fs::path set_aside =
      damaged.error().substr(prefix.size(), damaged.error().size() - prefix.size() - suffix.size());
  EXPECT_EQ(set_aside.parent_path(), home_.state_dir());
  EXPECT_TRUE(fs::exists(set_aside));
  EXPECT_FALSE(fs::exists(file()));

  // A directory where the file belongs gives a read error carrying the OS text.
  fs::create_directories(file());
  EXPECT_EQ(load_billing_context().error(), "读取计费账户失败：Is a directory (os error 21)");
}

TEST_F(BillingContextFileTest, RestorePutsTheContextBackOrDeletesTheFile) {
  // Restoring nothing when there is no file succeeds.
  ASSERT_TRUE(restore_billing_context(std::nullopt)) << "no file counts as deleted";

  const BillingContext previous{"workbuddy", kProductionOrigin, ClientKind::WorkBuddy};
  ASSERT_TRUE(restore_billing_context(previous));
  EXPECT_EQ(load_billing_context(), previous);

  ASSERT_TRUE(save_billing_context({"codex", kProductionOrigin, ClientKind::Codex}));
  ASSERT_TRUE(restore_billing_context(std::nullopt));
  EXPECT_FALSE(fs::exists(file()));
  // Restoring nothing deletes account.json but leaves the backup written by the earlier save.
  EXPECT_TRUE(fs::exists(backup_path(file()))) << "the backup sibling stays";

  // A non-empty directory cannot be deleted as the file, so the restore fails with the OS text.
  fs::create_directories(file() / "inside");
  EXPECT_EQ(restore_billing_context(std::nullopt).error(), "恢复计费账户失败：Is a directory (os error 21)");
}

TEST_F(BillingContextFileTest, SaveFailureTexts) {
  fs::create_directories(file() / "inside");
  const auto saved = save_billing_context({"codex", kProductionOrigin, ClientKind::Codex});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("保存账户信息失败：")) << saved.error();

  // With HOME unset, both save and load fail before touching any file.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(save_billing_context({"codex", kProductionOrigin, ClientKind::Codex}).error(), "没有找到当前用户目录。");
  EXPECT_EQ(load_billing_context().error(), "没有找到当前用户目录。");
}

TEST_F(BillingContextFileTest, InferenceTakesTheFirstSavedConnectionAndSavesIt) {
  const std::string test = kTestOrigin;
  struct Case {
    const char* label;
    std::map<ClientKind, std::string> saved;
    std::optional<BillingContext> expected;  // none: nothing to infer from
  };
  const Case cases[] = {
      {"codex on the loopback portal",
       {{ClientKind::Codex, "http://127.0.0.1:13700/v1/responses"}, {ClientKind::WorkBuddy, test + "/x"}},
       BillingContext{"codex", kTestOrigin, ClientKind::Codex}},
      {"workbuddy elsewhere",
       {{ClientKind::WorkBuddy, "https://relay.example/v1/chat/completions"}},
       BillingContext{"workbuddy", kProductionOrigin, ClientKind::WorkBuddy}},
      {"claude desktop on the test portal",
       {{ClientKind::Claude, test + "/api/customer/claude/v1/messages"}, {ClientKind::ClaudeCode, test}},
       BillingContext{"claude", kTestOrigin, ClientKind::Claude}},
      {"prefixes compare case-sensitively",
       {{ClientKind::Codex, "HTTP://127.0.0.1:13700/v1/responses"}},
       BillingContext{"codex", kProductionOrigin, ClientKind::Codex}},
      {"claude code is not asked", {{ClientKind::ClaudeCode, test}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with no account.json and no backup.
    fs::remove_all(home_.state_dir());
    const auto inferred = load_or_infer_billing_context(saved_connections(c.saved));
    if (!c.expected) {
      EXPECT_EQ(inferred.error(), "尚未保存计费账户，请先完成一次客户端配置。");
      EXPECT_FALSE(fs::exists(file()));
      continue;
    }
    EXPECT_EQ(inferred, *c.expected);
    EXPECT_EQ(load_billing_context(), *c.expected) << "the inferred context is saved";
  }
}

TEST_F(BillingContextFileTest, InferenceOnlyWhenNoContextLoads) {
  const auto codex = saved_connections({{ClientKind::Codex, "https://relay.example/v1/responses"}});

  const BillingContext stored{"workbuddy-e6677369", kTestOrigin, ClientKind::WorkBuddy};
  ASSERT_TRUE(save_billing_context(stored));
  int calls = 0;
  // A loadable context, here with the legacy slug renamed, is returned without asking for any
  // saved connection.
  EXPECT_EQ(load_or_infer_billing_context(saved_connections({}, &calls)),
            (BillingContext{"workbuddy", kTestOrigin, ClientKind::WorkBuddy}));
  EXPECT_EQ(calls, 0);

  fs::remove(backup_path(file()));
  // A damaged file is set aside and the context is inferred from the Codex connection instead.
  write_text(file(), account_file_text("codex", kProductionOrigin, "qoder"));
  EXPECT_EQ(load_or_infer_billing_context(codex), (BillingContext{"codex", kProductionOrigin, ClientKind::Codex}));

  // Unreadable file: the read error is dropped, and the failed save is the answer.
  fs::remove_all(home_.state_dir());
  fs::create_directories(file() / "inside");
  const auto unsaved = load_or_infer_billing_context(codex);
  ASSERT_FALSE(unsaved);
  EXPECT_TRUE(unsaved.error().starts_with("保存账户信息失败：")) << unsaved.error();
}

}  // namespace
}  // namespace tavo::customer_account
