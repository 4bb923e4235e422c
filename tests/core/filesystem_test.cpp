/*
 * Tests filesystem::apply and rollback of a ChangePlan against a client config file. apply first
 * requires the disk to match the plan's expected_content exactly and makes the backup folder. It
 * then copies an existing file to a new owner-only backup, writes the new content and returns an
 * ApplyReceipt. rollback restores the copy, or deletes a file apply created, only while the file
 * still holds what apply wrote. It keeps permission bits exactly and can be repeated. A fault
 * injector in atomic_file forces a failing rename, and ClientAdapter's apply and rollback refuse
 * plans and receipts for another kind or path.
 */
#include "core/filesystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/client_adapter.h"
#include "fakes/temp_home.h"
#include "platform/atomic_file.h"

namespace tavo::core {
namespace {

using testing::file_mode;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class FilesystemTest : public ::testing::Test {
 protected:
  // The injector is process-wide state, so it is cleared after each test to keep a fault from
  // reaching the next one.
  void TearDown() override { atomic_file::set_fault_injector(nullptr); }

  // The fields are kind, config path, backup folder, previews, new content and expected content.
  // An expected value of std::nullopt means the plan assumes there is no file.
  ChangePlan plan_for(std::optional<std::string> expected, std::string content = "new = true\n") const {
    return ChangePlan{ClientKind::Codex, config(), backups(), {{"model", "gpt"}}, std::move(content), std::move(expected)};
  }
  std::filesystem::path config() const { return dir_.path() / ".codex" / "config.toml"; }
  std::filesystem::path backups() const { return dir_.path() / "Backups" / "codex"; }

  TempDir dir_;
  // Lets the injector fail only the first rename of the config file.
  bool failed_once_ = false;
};

TEST_F(FilesystemTest, CreatedFileIsRemovedByRollback) {
  auto receipt = filesystem::apply(plan_for(std::nullopt));
  ASSERT_TRUE(receipt) << receipt.error().display();
  // A created file needs no backup, yet the backup folder is still made.
  EXPECT_TRUE(receipt->created);
  EXPECT_FALSE(receipt->backup_path);
  EXPECT_TRUE(std::filesystem::is_directory(backups()));
  EXPECT_EQ(read_text(config()), "new = true\n");
  // The created file is owner-only even though writes_key is not set.
  EXPECT_EQ(file_mode(config()), 0600u) << "a created client file may hold a key";

  ASSERT_TRUE(filesystem::rollback(*receipt));
  EXPECT_FALSE(std::filesystem::exists(config()));
  // Rollback of a creation succeeds again once the file is gone.
  EXPECT_TRUE(filesystem::rollback(*receipt)) << "a created file that is already gone counts as rolled back";
}

TEST_F(FilesystemTest, ExistingFileIsCopiedAndRestoredExactly) {
  const std::string old = "model = \"a\"\r\n# keep me\n";
  write_text(config(), old);
  std::filesystem::permissions(config(), static_cast<std::filesystem::perms>(0640));

  auto receipt = filesystem::apply(plan_for(old));
  ASSERT_TRUE(receipt);
  ASSERT_TRUE(receipt->backup_path);
  const auto name = receipt->backup_path->filename().string();
  // The copy is named after the config file, followed by ".tavo-backup-", and ends with "-" and
  // the process id.
  EXPECT_TRUE(name.starts_with("config.toml.tavo-backup-")) << name;
  EXPECT_TRUE(name.ends_with("-" + std::to_string(::getpid()))) << name;
  EXPECT_EQ(read_text(*receipt->backup_path), old);
  // The copy is owner-only while the config keeps its own 0640 mode.
  EXPECT_EQ(file_mode(*receipt->backup_path), 0600u);
  EXPECT_EQ(file_mode(config()), 0640u);

  // Restoring twice succeeds both times, and the backup is kept after rollback.
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(filesystem::rollback(*receipt));
    EXPECT_EQ(read_text(config()), old);
  }
  EXPECT_EQ(file_mode(config()), 0640u);
  EXPECT_TRUE(std::filesystem::exists(*receipt->backup_path));
}

TEST_F(FilesystemTest, RollbackLeavesAFileChangedSinceItsApply) {
  struct Case {
    const char* label;
    std::optional<std::string> before;  // none: the apply created the file
    std::optional<std::string> since;   // none: deleted since
  };
  const Case cases[] = {
      {"edited", "old", "new = true\n# the user's line\n"},
      {"replaced by its old content and more", "old", "old\n"},
      {"deleted", "old", std::nullopt},
      {"created, then edited", std::nullopt, "another program's file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_.path() / ".codex");
    if (c.before) write_text(config(), *c.before);
    auto receipt = filesystem::apply(plan_for(c.before));
    ASSERT_TRUE(receipt) << c.label;
    // The file is removed and, if the case says so, rewritten with other text. Rollback compares
    // it with "new = true\n", the content apply wrote, so even "old\n" counts as changed and is
    // left in place.
    std::filesystem::remove(config());
    if (c.since) write_text(config(), *c.since);

    auto rolled = filesystem::rollback(*receipt);
    ASSERT_FALSE(rolled) << c.label;
    EXPECT_EQ(rolled.error(), CoreError::changed_since_apply()) << c.label;
    EXPECT_EQ(std::filesystem::exists(config()), c.since.has_value()) << c.label;
    if (c.since) {
      EXPECT_EQ(read_text(config()), *c.since) << c.label;
    }
  }
}

TEST_F(FilesystemTest, AKeyFileIsOwnerOnlyAndRollbackGivesBackItsBits) {
  for (const unsigned start : {0666u, 0644u, 0640u, 0600u}) {
    write_text(config(), "old");
    std::filesystem::permissions(config(), static_cast<std::filesystem::perms>(start));
    auto plan = plan_for("old");
    // With writes_key, the mode is masked with 0600. Each start here has owner read and write, so
    // all four end at 0600: for example 0644 & 0600 = 0600.
    plan.writes_key = true;
    auto receipt = filesystem::apply(plan);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(file_mode(config()), start & 0600u) << std::oct << start;

    ASSERT_TRUE(filesystem::rollback(*receipt));
    EXPECT_EQ(read_text(config()), "old");
    // Exactly, past the file-creation mask.
    EXPECT_EQ(file_mode(config()), start) << std::oct << start;
  }
}

TEST_F(FilesystemTest, TwoAppliesKeepTwoCopies) {
  write_text(config(), "one");
  auto first = filesystem::apply(plan_for("one", "two"));
  // The second plan expects "two", which the first apply wrote, so its copy holds "two" under a
  // name distinct from the first copy's.
  auto second = filesystem::apply(plan_for("two", "three"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first->backup_path, *second->backup_path);
  EXPECT_EQ(read_text(*second->backup_path), "two");
}

TEST_F(FilesystemTest, AFileChangedAfterPlanningIsLeftUntouched) {
  struct Case {
    const char* label;
    std::optional<std::string> planned;
    std::optional<std::string> on_disk;
  };
  const Case cases[] = {
      {"appeared", std::nullopt, "other program"},
      {"disappeared", "old", std::nullopt},
      {"newline added", "old", "old\n"},
      {"line ending changed", "a\nb", "a\r\nb"},
  };
  // The comparison is byte-exact, so an added newline or a CRLF counts as a change. Each case
  // gives the same error and leaves the disk as found.
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_.path() / ".codex");
    if (c.on_disk) write_text(config(), *c.on_disk);
    auto receipt = filesystem::apply(plan_for(c.planned));
    ASSERT_FALSE(receipt) << c.label;
    EXPECT_EQ(receipt.error().display(), "配置文件在预览后被其他程序修改，请重新预览") << c.label;
    if (c.on_disk) {
      EXPECT_EQ(read_text(config()), *c.on_disk) << c.label;
    } else {
      EXPECT_FALSE(std::filesystem::exists(config())) << c.label;
    }
  }
}

TEST_F(FilesystemTest, RollbackErrors) {
  write_text(config(), "old");
  auto receipt = filesystem::apply(plan_for("old"));
  ASSERT_TRUE(receipt);
  // Without its copy, rollback fails with the operating-system error text, and the config keeps
  // the applied content.
  std::filesystem::remove(*receipt->backup_path);
  auto gone = filesystem::rollback(*receipt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "文件操作失败：No such file or directory (os error 2)");
  EXPECT_EQ(read_text(config()), "new = true\n");

  // The receipt fields are kind, path, backup and created. A receipt with no backup that did not
  // create the file has nothing to restore.
  auto no_backup = filesystem::rollback(ApplyReceipt{ClientKind::Codex, config(), std::nullopt, false});
  ASSERT_FALSE(no_backup);
  EXPECT_EQ(no_backup.error().display(), "没有可用的备份文件");
}

TEST_F(FilesystemTest, BackupFolderBlockedFailsBeforeTheFileIsTouched) {
  // A plain file where the backup folder goes makes apply fail before the config is written,
  // whether the config is absent or existing.
  write_text(backups(), "a plain file where the folder should be");
  for (std::optional<std::string> existing : {std::optional<std::string>{}, std::optional<std::string>{"old"}}) {
    std::filesystem::remove_all(dir_.path() / ".codex");
    if (existing) write_text(config(), *existing);
    auto receipt = filesystem::apply(plan_for(existing));
    ASSERT_FALSE(receipt);
    EXPECT_TRUE(receipt.error().display().starts_with("文件操作失败：")) << receipt.error().display();
    EXPECT_EQ(std::filesystem::exists(config()), existing.has_value());
  }
}

TEST_F(FilesystemTest, AFailedWritePutsTheCopyBack) {
  write_text(config(), "old");
  // The injector sees each step and its target. Returning an error code makes that step fail, and
  // std::nullopt lets it run.
  atomic_file::set_fault_injector([this](atomic_file::Step step, const std::filesystem::path& target)
                                      -> std::optional<std::error_code> {
    // Fail only the first replacement of the config file: the write-back must go through.
    if (step == atomic_file::Step::Rename && target == config() && !failed_once_) {
      failed_once_ = true;
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return std::nullopt;
  });
  auto receipt = filesystem::apply(plan_for("old"));
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().display(), "文件操作失败：No space left on device (os error 28)");
  // After the failed rename, the copy is written back, so the config holds "old" and the error
  // reports the injected code.
  EXPECT_EQ(read_text(config()), "old");
}

TEST_F(FilesystemTest, NonUtf8NamesUseDataForCopiesAndConfigForPreviews) {
  const std::filesystem::path odd = dir_.path() / std::string("conf\xFF.toml");
  write_text(odd, "old");
  ChangePlan plan{ClientKind::Codex, odd, backups(), {}, "new", "old"};
  // The previewed backup name uses a fixed "config" stem and an "on-apply" suffix, while the real
  // copy of a name that is not UTF-8 uses the stem "data".
  EXPECT_EQ(plan.preview_backup_path(), backups() / "config.tavo-backup-on-apply");
  auto receipt = filesystem::apply(plan);
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->backup_path->filename().string().starts_with("data.tavo-backup-"));

  plan.expected_content.reset();
  // Without expected_content, there is no existing file to copy, so no backup path is previewed.
  EXPECT_EQ(plan.preview_backup_path(), std::nullopt);
}

TEST_F(FilesystemTest, PathWithoutParentIsAnInvalidClient) {
  // A bare relative name has no parent folder, so apply refuses it as an invalid client.
  ChangePlan plan{ClientKind::Codex, "config.toml", backups(), {}, "new", std::nullopt};
  auto receipt = filesystem::apply(plan);
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().display(), "客户端配置无效：配置路径没有父目录");
}

// An adapter whose paths are fixed, to show the shared apply/rollback ownership checks.
class FixedAdapter final : public ClientAdapter {
 public:
  FixedAdapter(ClientKind kind, ClientPaths paths) : ClientAdapter(std::move(paths)), kind_(kind) {}
  ClientKind kind() const override { return kind_; }
  // These overrides are not called here, since the test uses only the apply and rollback inherited
  // from ClientAdapter.
  CoreResult<Inspection> inspect() const override { return std::unexpected(CoreError::no_backup()); }
  CoreResult<ChangePlan> plan(const ServiceProfile&) const override { return std::unexpected(CoreError::no_backup()); }
  CoreResult<ChangePlan> plan_clear() const override { return std::unexpected(CoreError::no_backup()); }
  Detection detect() const override { return {}; }

 private:
  ClientKind kind_;
};

TEST_F(FilesystemTest, AdaptersRefuseForeignPlansAndReceipts) {
  FixedAdapter workbuddy(ClientKind::WorkBuddy, {config(), backups(), {}});
  FixedAdapter codex_elsewhere(ClientKind::Codex, {dir_.path() / "other.toml", backups(), {}});
  // The "." segment must not stop this adapter from owning the plan's path, as the last check
  // shows.
  FixedAdapter codex(ClientKind::Codex, {dir_.path() / ".codex" / "." / "config.toml", backups(), {}});
  // A wrong kind and a wrong path both give plan_mismatch for apply and for rollback, and nothing
  // is written.
  for (const ClientAdapter* adapter : std::vector<const ClientAdapter*>{&workbuddy, &codex_elsewhere}) {
    auto applied = adapter->apply(plan_for(std::nullopt));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().display(), "变更计划与当前客户端不匹配");
    auto rolled = adapter->rollback(ApplyReceipt{ClientKind::Codex, config(), std::nullopt, true});
    ASSERT_FALSE(rolled);
    EXPECT_EQ(rolled.error(), CoreError::plan_mismatch());
  }
  EXPECT_FALSE(std::filesystem::exists(config()));
  EXPECT_TRUE(codex.apply(plan_for(std::nullopt))) << "paths compare component by component";
}

}  // namespace
}  // namespace tavo::core
