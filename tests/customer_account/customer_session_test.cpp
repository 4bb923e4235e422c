/*
 * Tests the customer session kept in customer-session.json under the temporary home's state
 * directory. Saving writes pretty text with owner-only permissions and narrows a wider backup.
 * Loading returns a Result holding an optional session: signed out is an empty optional, not an
 * error. Damaged files are repaired from the backup, or else renamed aside, and clearing deletes
 * both files.
 */
#include "customer_account/customer_session.h"

#include <gtest/gtest.h>

#include "fakes/temp_home.h"
#include "platform/atomic_file.h"

namespace tavo::customer_account {
namespace {

namespace fs = std::filesystem;
using atomic_file::backup_path;
using testing::file_mode;
using testing::read_text;
using testing::write_text;

const CustomerAccountSession kSession{"acc-1", "a@example.com", "tok-123", "2030-01-01T00:00:00Z"};
// Same session as kSession in compact form, as a file to load rather than a save's output.
const std::string kSessionFile =
    R"({"accountId":"acc-1","email":"a@example.com","token":"tok-123","expiresAt":"2030-01-01T00:00:00Z"})";

class CustomerSessionTest : public ::testing::Test {
 protected:
  fs::path file() const { return home_.state_dir() / "customer-session.json"; }
  testing::TempHome home_;
};

TEST_F(CustomerSessionTest, SaveWritesPrettyOwnerOnlyFilesAndLoadReadsThemBack) {
  ASSERT_TRUE(save_customer_session(kSession));
  // Keys keep the order accountId, email, token, expiresAt, with two-space indent and no trailing
  // newline.
  EXPECT_EQ(read_text(file()),
            "{\n  \"accountId\": \"acc-1\",\n  \"email\": \"a@example.com\",\n  \"token\": \"tok-123\",\n"
            "  \"expiresAt\": \"2030-01-01T00:00:00Z\"\n}");
  EXPECT_EQ(file_mode(file()), 0600u);

  // A .bak left with wider bits is narrowed by the next save.
  write_text(backup_path(file()), "old");
  fs::permissions(backup_path(file()), static_cast<fs::perms>(0644));
  write_text(file(), "");
  ASSERT_TRUE(save_customer_session(kSession));
  EXPECT_EQ(file_mode(backup_path(file())), 0600u);

  // The third save keeps the backup at 0600.
  ASSERT_TRUE(save_customer_session({"acc-2", "b@example.com", "tok-456", "later"}));
  EXPECT_EQ(file_mode(backup_path(file())), 0600u);
  const auto loaded = load_customer_session();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->account_id, "acc-2");
}

TEST_F(CustomerSessionTest, LoadOutcomes) {
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::optional<std::string> backup;
    std::optional<std::string> token;  // none: signed out
    bool file_left;
    bool backup_left;
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt, std::nullopt, false, false},
      {"stored", kSessionFile, std::nullopt, "tok-123", true, false},
      {"blanks around the token are kept",
       R"({"accountId":"a","email":"e","token":"  t \t","expiresAt":"x"})", std::nullopt, "  t \t", true, false},
      {"unknown fifth key", R"({"accountId":"a","email":"e","token":"t","expiresAt":"x","plan":1})", std::nullopt,
       "t", true, false},
      // Clearing a blank session also drops the .bak, so no older token stays behind.
      {"blank token", R"({"accountId":"a","email":"e","token":"   ","expiresAt":"x"})", kSessionFile, std::nullopt,
       false, false},
      {"damaged with a readable backup", "{", kSessionFile, "tok-123", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(home_.state_dir());
    if (c.file) write_text(file(), *c.file);
    if (c.backup) write_text(backup_path(file()), *c.backup);

    const auto loaded = load_customer_session();
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->has_value(), c.token.has_value());
    if (c.token) {
      EXPECT_EQ((*loaded)->token, *c.token);
    }
    EXPECT_EQ(fs::exists(file()), c.file_left);
    EXPECT_EQ(fs::exists(backup_path(file())), c.backup_left);
  }
}

TEST_F(CustomerSessionTest, ADamagedFileIsRepairedFromItsBackupElseSetAsideNotReported) {
  write_text(file(), "{");
  write_text(backup_path(file()), kSessionFile);
  // The damaged file is overwritten with the backup's exact text.
  ASSERT_TRUE(load_customer_session());
  EXPECT_EQ(read_text(file()), kSessionFile);

  fs::remove_all(home_.state_dir());
  // A file missing expiresAt, with no backup, loads as signed out rather than failing.
  write_text(file(), R"({"accountId":"a","email":"e","token":"t"})");
  const auto loaded = load_customer_session();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  std::vector<std::string> names;
  // The state directory then holds only the damaged file under a renamed name.
  for (const auto& entry : fs::directory_iterator(home_.state_dir())) names.push_back(entry.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("customer-session.json.tavo-broken-")) << names[0];
}

TEST_F(CustomerSessionTest, ClearDeletesTheFileAndItsBackup) {
  ASSERT_TRUE(save_customer_session(kSession));
  // The second save leaves a backup, so clearing has both files to delete.
  ASSERT_TRUE(save_customer_session(kSession));
  ASSERT_TRUE(fs::exists(backup_path(file())));
  clear_customer_session();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(backup_path(file())));
  clear_customer_session();  // nothing left to delete is fine
}

TEST_F(CustomerSessionTest, FailureTexts) {
  // A directory at the session path gives a read error with the OS text.
  fs::create_directories(file());
  const auto loaded = load_customer_session();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "读取登录态失败：Is a directory (os error 21)");

  fs::remove(file());
  fs::remove_all(home_.state_dir());
  // A file where the state directory belongs makes the save fail.
  write_text(home_.state_dir(), "a file where the folder belongs");
  const auto saved = save_customer_session(kSession);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("保存登录态失败：")) << saved.error();

  // With HOME unset, loading, saving and asking for the path all fail with the same text.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(load_customer_session().error(), "没有找到当前用户目录。");
  EXPECT_EQ(save_customer_session(kSession).error(), "没有找到当前用户目录。");
  EXPECT_EQ(customer_session_path().error(), "没有找到当前用户目录。");
  clear_customer_session();  // reports nothing
}

}  // namespace
}  // namespace tavo::customer_account
