/*
 * Tests the workbench state folder on disk. root() resolves under the temporary home's state
 * directory without creating it. private_write stores a session or a saved key as indented JSON,
 * with owner-only permissions and a .bak copy of the previous file. read_session and
 * configured_key_at turn file contents into values or fixed error texts. Removing the state
 * directory between cases resets every file.
 */
#include <gtest/gtest.h>

#include "fakes/temp_home.h"
#include "platform/atomic_file.h"
#include "workbench/saved_key.h"
#include "workbench/session.h"
#include "workbench/state_folder.h"

namespace tavo::workbench {
namespace {

namespace fs = std::filesystem;
using atomic_file::backup_path;
using testing::file_mode;
using testing::read_text;
using testing::write_text;

// Only used as the token value stored in written sessions.
const std::string kToken(32, 't');

Session session_of(json::Value customer) { return Session{std::move(customer), kToken}; }

// Paths derive from root(), which the home_ member points at a temporary home for the test's
// lifetime.
class WorkbenchStateFilesTest : public ::testing::Test {
 protected:
  // Dereferences root() without checking, so these helpers need HOME to be set.
  fs::path folder() const { return *root(); }
  fs::path session() const { return session_file(folder()); }
  fs::path key() const { return key_file(folder()); }
  testing::TempHome home_;
};

TEST_F(WorkbenchStateFilesTest, RootIsUnderTheStateFolderAndCreatesNothing) {
  // Resolving the root creates nothing, not even the parent state directory.
  EXPECT_EQ(root(), home_.state_dir() / "new-workbench");
  EXPECT_FALSE(fs::exists(home_.state_dir()));
  // With HOME unset, root() fails with its own text.
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(root().error(), "没有找到当前用户目录。");
}

TEST_F(WorkbenchStateFilesTest, PrivateWritesAreOwnerOnlyFromTheStart) {
  // The first write creates the folder with 0700 and the file with 0600, both from the start.
  ASSERT_TRUE(private_write(session(), session_of({{"id", "c1"}})));
  EXPECT_EQ(file_mode(folder()), 0700u);
  EXPECT_EQ(file_mode(session()), 0600u);
  // The output is two-space indented JSON with no trailing newline.
  EXPECT_EQ(read_text(session()), "{\n  \"customer\": {\n    \"id\": \"c1\"\n  },\n  \"token\": \"" + kToken + "\"\n}");

  ASSERT_TRUE(private_write(key(), SavedKey{"c1", "sk-1", {"m1", "m2"}}));
  // The second write to the same file leaves the previous one at backup_path. An empty model list
  // is written as [].
  ASSERT_TRUE(private_write(key(), SavedKey{"c1", "sk-2", {}}));
  EXPECT_EQ(read_text(key()), "{\n  \"customer_id\": \"c1\",\n  \"key\": \"sk-2\",\n  \"models\": []\n}");
  EXPECT_EQ(file_mode(key()), 0600u);
  EXPECT_EQ(file_mode(backup_path(key())), 0600u);

  // A folder and a .bak left with wider bits are narrowed.
  fs::permissions(folder(), static_cast<fs::perms>(0755));
  // The widened bits are set by hand to check that the next write narrows them again.
  fs::permissions(backup_path(key()), static_cast<fs::perms>(0644));
  // Emptying the current file first shows that a write still succeeds over an empty file.
  write_text(key(), "");
  ASSERT_TRUE(private_write(key(), SavedKey{"c1", "sk-3", {}}));
  EXPECT_EQ(file_mode(folder()), 0700u);
  EXPECT_EQ(file_mode(backup_path(key())), 0600u);
}

TEST_F(WorkbenchStateFilesTest, PrivateWriteFailureTexts) {
  // A bare relative name is refused with the English text.
  EXPECT_EQ(private_write(fs::path("session.json"), std::nullopt).error(), "Invalid private path");
  // A regular file where the state directory belongs makes folder creation fail.
  write_text(home_.state_dir(), "a file where the folder belongs");
  EXPECT_EQ(private_write(session(), std::nullopt).error(), "无法创建账户目录");
  fs::remove(home_.state_dir());
  // A directory at the key file's path lets folder creation succeed but makes the write itself
  // fail, with a different text.
  fs::create_directories(key());
  EXPECT_EQ(private_write(key(), SavedKey{"c1", "sk", {}}).error(), "无法保存账户状态，请查证远端结果");
}

TEST_F(WorkbenchStateFilesTest, ReadSession) {
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::optional<std::string> error;  // else: whether a session is stored
    bool signed_in = false;
  };
  // A missing file and a literal null both read as signed out. Extra keys and any customer value
  // are accepted. Invalid JSON, trailing text, a missing or non-string token, a missing customer
  // and duplicate keys all give one damage text.
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt, false},
      {"null", "null", std::nullopt, false},
      {"stored, unknown keys ignored", R"({"customer":{"id":"c1"},"token":"t","extra":1})", std::nullopt, true},
      {"any customer value", R"({"customer":7,"token":"t"})", std::nullopt, true},
      {"not JSON", "{", "账户状态损坏，请重新登录"},
      {"trailing text", "null x", "账户状态损坏，请重新登录"},
      {"no token", R"({"customer":{"id":"c1"}})", "账户状态损坏，请重新登录"},
      {"no customer", R"({"token":"t"})", "账户状态损坏，请重新登录"},
      {"token not a string", R"({"customer":{},"token":5})", "账户状态损坏，请重新登录"},
      {"duplicate key", R"({"customer":{},"token":"a","token":"b"})", "账户状态损坏，请重新登录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from no files at all.
    fs::remove_all(home_.state_dir());
    if (c.file) write_text(session(), *c.file);
    const auto read = read_session(session());
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), *c.error);
      // A failed read leaves the damaged file untouched.
      EXPECT_EQ(read_text(session()), *c.file) << "a reader leaves the file as it was";
    } else {
      ASSERT_TRUE(read) << read.error();
      // A successful read holds an optional session, and has_value tells signed in from signed
      // out.
      EXPECT_EQ(read->has_value(), c.signed_in);
    }
  }
  fs::remove_all(home_.state_dir());
  // A directory at the session path is a read failure, reported apart from damage.
  fs::create_directories(session());
  EXPECT_EQ(read_session(session()).error(), "无法读取账户状态");
}

TEST_F(WorkbenchStateFilesTest, SigningOutWritesNullAndDropsTheBackup) {
  ASSERT_TRUE(private_write(session(), session_of({{"id", "c1"}})));
  ASSERT_TRUE(private_write(session(), session_of({{"id", "c2"}})));
  ASSERT_TRUE(fs::exists(backup_path(session())));
  // Writing nullopt stores null and removes the .bak, so the earlier token no longer stays on
  // disk.
  ASSERT_TRUE(private_write(session(), std::nullopt));
  EXPECT_EQ(read_text(session()), "null");
  EXPECT_FALSE(fs::exists(backup_path(session()))) << "no signed-out token stays on disk";
  EXPECT_FALSE(*read_session(session()));
}

TEST_F(WorkbenchStateFilesTest, ADamagedSessionFileDoesNotLockTheUserOut) {
  // A damaged file never blocks a write: both signing out and signing in overwrite it.
  write_text(session(), "{");
  ASSERT_TRUE(private_write(session(), std::nullopt));
  EXPECT_FALSE(*read_session(session()));

  write_text(session(), "{");
  ASSERT_TRUE(private_write(session(), session_of({{"id", "c1"}})));
  const auto signed_in = read_session(session());
  ASSERT_TRUE(signed_in && *signed_in);
  // customer_id() reads the id out of the stored customer object.
  EXPECT_EQ(*(*signed_in)->customer_id(), "c1");
}

TEST_F(WorkbenchStateFilesTest, ConfiguredKeyAt) {
  const std::string stored_key = R"({"customer_id":"c1","key":"sk-1","models":["m1"]})";
  const std::string signed_in_c1 = R"({"customer":{"id":"c1"},"token":"t"})";
  struct Case {
    const char* label;
    std::optional<std::string> session;
    std::optional<std::string> key;
    std::optional<std::string> error;  // none: the stored key is the answer
  };
  // The checks run in this order. The session comes first: a missing file or null asks for
  // sign-in, and damage gives the damage text. Then the key file must exist and have models as an
  // array of strings. Last, the session customer must be an object whose string id equals the
  // key's customer_id. A trailing space after the key JSON is accepted.
  const Case cases[] = {
      {"matching customer", signed_in_c1, stored_key + " ", std::nullopt},
      {"no session file", std::nullopt, stored_key, "请先登录工作台"},
      {"signed out", "null", stored_key, "请先登录工作台"},
      {"damaged session", "{", stored_key, "账户状态损坏，请重新登录"},
      {"no key file", signed_in_c1, std::nullopt, "请先在账户页创建调用 Key"},
      {"key not JSON", signed_in_c1, "{", "调用 Key 状态损坏，请联系运营查证"},
      {"model not a text", signed_in_c1, R"({"customer_id":"c1","key":"sk-1","models":["m1",3]})",
       "调用 Key 状态损坏，请联系运营查证"},
      {"no models", signed_in_c1, R"({"customer_id":"c1","key":"sk-1"})", "调用 Key 状态损坏，请联系运营查证"},
      {"another customer", R"({"customer":{"id":"c2"},"token":"t"})", stored_key,
       "调用 Key 属于另一账户，请先配置当前账户"},
      {"customer id not a text", R"({"customer":{"id":7},"token":"t"})", stored_key,
       "调用 Key 属于另一账户，请先配置当前账户"},
      {"customer not an object", R"({"customer":"c1","token":"t"})", stored_key,
       "调用 Key 属于另一账户，请先配置当前账户"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(home_.state_dir());
    if (c.session) write_text(session(), *c.session);
    if (c.key) write_text(key(), *c.key);
    // Takes the folder and finds both files inside it itself.
    const auto configured = configured_key_at(folder());
    if (c.error) {
      ASSERT_FALSE(configured);
      EXPECT_EQ(configured.error(), *c.error);
    } else {
      ASSERT_TRUE(configured) << configured.error();
      EXPECT_EQ(*configured, (SavedKey{"c1", "sk-1", {"m1"}}));
    }
  }
}

}  // namespace
}  // namespace tavo::workbench
