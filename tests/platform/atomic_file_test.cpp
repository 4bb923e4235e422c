/*
 * Exercises the atomic file store: writes made through a temporary file and a rename, a
 * one-generation backup, JSON reads that recover from the backup or quarantine a broken file,
 * permission handling, per-path locks, and a fault injector that fails chosen steps. Each test
 * works inside its own TempDir. The fixture's TearDown clears the injector, so a test that stops
 * early cannot leave faults on for the next one.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fakes/temp_home.h"

namespace tavo::atomic_file {
namespace {

using testing::file_mode;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// This is the shape read_json decodes in these tests; a document without a string name and an
// integer count counts as broken.
struct Record {
  std::string name;
  int count = 0;
};

// Reports the first problem it meets, in this order: not an object, a missing name, a missing
// count, then a wrong name type before a wrong count type. count is narrowed to int by
// static_cast.
Result<Record> read_record(const json::Value& document) {
  if (!document.is_object()) return fail(json::invalid_type(document, "struct Record"));
  const auto* name = json::member(document, "name");
  const auto* count = json::member(document, "count");
  if (name == nullptr) return fail(json::missing_field("name"));
  if (count == nullptr) return fail(json::missing_field("count"));
  auto text = json::read_string(*name);
  auto number = json::read_i64(*count);
  if (!text) return fail(text.error());
  if (!number) return fail(number.error());
  return Record{*text, static_cast<int>(*number)};
}

// json::Ordered keeps insertion order, so these files list name before count, unlike a
// json::Value, whose keys come out sorted.
json::Ordered record_json(const std::string& name, int count) { return {{"name", name}, {"count", count}}; }

// Sorted so that comparisons against an expected list do not depend on directory order.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { set_fault_injector(nullptr); }
  std::filesystem::path file() const { return dir_.path() / "state" / "account.json"; }
  TempDir dir_;
};

// Output is indented by two spaces with no final newline. The backup holds the content from just
// before the latest write: after first, second and third, it is second.
TEST_F(AtomicFileTest, FirstWriteCreatesFoldersAndNoBackupLaterWritesKeepOneGeneration) {
  ASSERT_TRUE(write_json(file(), record_json("first", 1)));
  EXPECT_EQ(read_text(file()), "{\n  \"name\": \"first\",\n  \"count\": 1\n}");
  EXPECT_FALSE(std::filesystem::exists(backup_path(file())));

  ASSERT_TRUE(write_json(file(), record_json("second", 2)));
  ASSERT_TRUE(write_json(file(), record_json("third", 3)));
  EXPECT_EQ(read_text(backup_path(file())), "{\n  \"name\": \"second\",\n  \"count\": 2\n}");
  // Only the file and its backup remain: no temporary siblings are left behind.
  EXPECT_EQ(entries(file().parent_path()), (std::vector{file(), backup_path(file())}));
}

// An empty current file is not promoted to the backup, so the older backup survives.
TEST_F(AtomicFileTest, WritingOverAnEmptyFileKeepsTheOldBackup) {
  write_text(file(), "");
  write_text(backup_path(file()), "older");
  ASSERT_TRUE(write(file(), "new"));
  EXPECT_EQ(read_text(backup_path(file())), "older");
}

TEST_F(AtomicFileTest, GenericObjectsAreWrittenSortedNonAsciiUnescaped) {
  json::Value value = {{"zeta", 1}, {"alpha", {{"y", json::Value::array()}, {"b", json::Value::object()}}}, {"名", "值"}};
  ASSERT_TRUE(write_json(file(), value));
  EXPECT_EQ(read_text(file()),
            "{\n  \"alpha\": {\n    \"b\": {},\n    \"y\": []\n  },\n  \"zeta\": 1,\n  \"名\": \"值\"\n}");
}

TEST_F(AtomicFileTest, ReadOutcomes) {
  const std::string good = R"({"name":"a","count":1})";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::optional<std::string> backup;
    enum { Loaded, Missing, Recovered, Quarantined } expected;
  };
  // A leading byte-order mark is accepted. Trailing text, a wrongly typed field and a repeated key
  // each make the file broken. A broken file with a readable backup is recovered; otherwise it is
  // moved aside.
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt, Case::Missing},
      {"plain", good, std::nullopt, Case::Loaded},
      {"with mark", bom + good, std::nullopt, Case::Loaded},
      {"empty with backup", "", good, Case::Recovered},
      {"trailing text with backup", good + " x", bom + good, Case::Recovered},
      {"wrong shape with backup", R"({"name":1,"count":1})", good, Case::Recovered},
      {"duplicate key with backup", R"({"name":"a","name":"b","count":1})", good, Case::Recovered},
      {"broken without backup", "{", std::nullopt, Case::Quarantined},
      {"broken with broken backup", "{", "[", Case::Quarantined},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "account.json";
    if (c.file) write_text(path, *c.file);
    if (c.backup) write_text(backup_path(path), *c.backup);

    auto outcome = read_json<Record>(path, read_record);
    ASSERT_TRUE(outcome) << c.label;
    switch (c.expected) {
      case Case::Missing:
        EXPECT_TRUE(outcome->missing()) << c.label;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.label;
        break;
      case Case::Loaded:
        ASSERT_TRUE(std::holds_alternative<ReadOutcome<Record>::Loaded>(outcome->state)) << c.label;
        EXPECT_EQ(read_text(path), *c.file) << c.label << ": a loaded file is left untouched";
        break;
      case Case::Recovered:
        ASSERT_TRUE(std::holds_alternative<ReadOutcome<Record>::Recovered>(outcome->state)) << c.label;
        EXPECT_EQ(read_text(path), *c.backup) << c.label << ": the backup's bytes, mark included";
        break;
      // The broken file moves to a sibling named account.json.tavo-broken-…-<pid> with its bytes
      // intact, so a second read finds nothing at the path and reports it as missing.
      case Case::Quarantined: {
        const auto* moved = outcome->quarantined();
        ASSERT_NE(moved, nullptr) << c.label;
        EXPECT_EQ(moved->parent_path(), dir.path());
        EXPECT_TRUE(moved->filename().string().starts_with("account.json.tavo-broken-")) << *moved;
        EXPECT_TRUE(moved->filename().string().ends_with("-" + std::to_string(::getpid()))) << *moved;
        EXPECT_EQ(read_text(*moved), *c.file);
        auto again = read_json<Record>(path, read_record);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->missing()) << c.label;
        break;
      }
    }
    // Loaded and recovered outcomes both hold the record from good, whose name is a.
    if (const auto* value = outcome->value()) {
      EXPECT_EQ(value->name, "a");
    }
  }
}

// A path with no parent folder cannot be written, and quarantining it returns the same path
// without moving anything.
TEST_F(AtomicFileTest, BareFileNameHasNoParent) {
  auto written = write("account.json", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "落盘路径没有父目录");
  EXPECT_EQ(quarantine_unlocked("account.json"), std::filesystem::path("account.json"));
}

// The mark is kept only when the file starts with all three of its bytes; the two-byte start in
// the second half is not a mark. Neither write leaves a backup.
TEST_F(AtomicFileTest, KeepBomWritesTheMarkOnlyWhenTheFileHadIt) {
  const auto path = dir_.path() / "_meta.json";
  write_text(path, "\xEF\xBB\xBF{}");
  ASSERT_TRUE(write_json_keep_bom(path, json::Value{{"b", 1}, {"a", 2}}));
  EXPECT_EQ(read_text(path), "\xEF\xBB\xBF{\n  \"a\": 2,\n  \"b\": 1\n}");

  write_text(path, "\xEF\xBB");
  ASSERT_TRUE(write_json_keep_bom(path, json::Value::object()));
  EXPECT_EQ(read_text(path), "{}");
  EXPECT_FALSE(std::filesystem::exists(backup_path(path)));
}

// private_file gives 0600 to both the file and its backup. A rewrite without it keeps an existing
// mode such as 0640 instead of resetting it.
TEST_F(AtomicFileTest, PrivateFilesAreOwnerOnlyAndRewritesNeverWiden) {
  const auto session = dir_.path() / "customer-session.json";
  ASSERT_TRUE(write(session, "one", {.private_file = true}));
  ASSERT_TRUE(write(session, "two", {.private_file = true}));
  EXPECT_EQ(file_mode(session), 0600u);
  EXPECT_EQ(file_mode(backup_path(session)), 0600u);

  const auto config = dir_.path() / "config.toml";
  write_text(config, "x");
  std::filesystem::permissions(config, static_cast<std::filesystem::perms>(0640));
  ASSERT_TRUE(replace_bytes(config, "y"));
  EXPECT_EQ(file_mode(config), 0640u);

  // A user who narrowed a file gets a backup copy no wider than it.
  const auto settings = dir_.path() / "settings.json";
  write_text(settings, "{}");
  std::filesystem::permissions(settings, static_cast<std::filesystem::perms>(0600));
  ASSERT_TRUE(write(settings, "{\"a\":1}"));
  EXPECT_EQ(file_mode(settings), 0600u);
  EXPECT_EQ(file_mode(backup_path(settings)), 0600u);
}

// In every case the repaired mode equals the bitwise AND of the file and backup modes, e.g. 0644
// with 0640 gives 0640, and private_file brings it down to 0600.
TEST_F(AtomicFileTest, AFileRepairedFromItsBackupIsNoWiderThanEitherAndPrivateWhenAsked) {
  struct Case {
    unsigned file_mode;
    unsigned backup_mode;
    bool private_file;
    unsigned repaired_mode;
  };
  const Case cases[] = {
      {0644, 0644, true, 0600},  // a private file whose copies came from an older build
      {0644, 0600, false, 0600},
      {0600, 0644, false, 0600},
      {0644, 0640, false, 0640},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "codex-accounts.json";
    write_text(path, "{");
    write_text(backup_path(path), R"({"name":"a","count":1})");
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(c.file_mode));
    std::filesystem::permissions(backup_path(path), static_cast<std::filesystem::perms>(c.backup_mode));

    auto outcome = read_json<Record>(path, read_record, {.private_file = c.private_file});
    ASSERT_TRUE(outcome && outcome->value());
    EXPECT_EQ(file_mode(path), c.repaired_mode) << std::oct << c.file_mode << " " << c.backup_mode;
  }
}

// forget_previous drops the backup, so the earlier content survives nowhere in the folder.
TEST_F(AtomicFileTest, ForgettingThePreviousContentLeavesNoBackup) {
  ASSERT_TRUE(write(file(), "with the secret", {.private_file = true}));
  ASSERT_TRUE(write(file(), "also with the secret", {.private_file = true}));
  ASSERT_TRUE(std::filesystem::exists(backup_path(file())));
  ASSERT_TRUE(write(file(), "without", {.private_file = true, .forget_previous = true}));
  EXPECT_EQ(read_text(file()), "without");
  EXPECT_EQ(entries(file().parent_path()), std::vector{file()});
}

// Each listed step fails in turn with an I/O error. The write must report failure, keep the old
// content and leave no temporary file behind.
TEST_F(AtomicFileTest, EveryFailedStepLeavesTheOldContentAndNoTemporaryFile) {
  for (Step failing : {Step::CreateFolder, Step::CreateTemporary, Step::WriteTemporary, Step::SyncTemporary,
                       Step::Rename}) {
    write_text(file(), "old");
    set_fault_injector([failing](Step step, const std::filesystem::path&) -> std::optional<std::error_code> {
      if (step == failing) return std::make_error_code(std::errc::io_error);
      return std::nullopt;
    });
    auto written = replace_bytes(file(), "new");
    set_fault_injector(nullptr);
    EXPECT_FALSE(written) << static_cast<int>(failing);
    EXPECT_EQ(read_text(file()), "old");
    EXPECT_EQ(entries(file().parent_path()), std::vector{file()}) << static_cast<int>(failing);
  }
}

// A SyncFolder failure is tolerated: the write still succeeds and the new content is in place.
TEST_F(AtomicFileTest, AFailedFolderSyncDoesNotFailTheWrite) {
  set_fault_injector([](Step step, const std::filesystem::path&) -> std::optional<std::error_code> {
    if (step == Step::SyncFolder) return std::make_error_code(std::errc::io_error);
    return std::nullopt;
  });
  EXPECT_TRUE(replace_bytes(file(), "new"));
  EXPECT_EQ(read_text(file()), "new");
}

TEST_F(AtomicFileTest, AWriteHoldsItsPathLockAndOnlyThat) {
  const auto other = dir_.path() / "other.json";
  std::optional<bool> own_lock_free;
  std::optional<bool> other_lock_free;
  // Another thread probes the locks while the write is about to rename.
  const auto free_elsewhere = [](const std::filesystem::path& path) {
    bool free = false;
    std::thread([&] {
      if (const auto lock = path_lock(path); lock->try_lock()) {
        free = true;
        lock->unlock();
      }
    }).join();
    return free;
  };
  // Probes only at the Rename step for file(), while that write still holds its lock.
  set_fault_injector([&](Step step, const std::filesystem::path& target) -> std::optional<std::error_code> {
    if (step == Step::Rename && target == file()) {
      own_lock_free = free_elsewhere(file());
      other_lock_free = free_elsewhere(other);
    }
    return std::nullopt;
  });
  const auto written = write(file(), "new");
  set_fault_injector(nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(own_lock_free, false);
  EXPECT_EQ(other_lock_free, true);
  // path_lock gives equal results for the same path, so every writer of one path meets the same
  // lock.
  EXPECT_EQ(path_lock(file()), path_lock(file()));
}

// Writers on different threads, run one after another, each move the previous content into the
// backup.
TEST_F(AtomicFileTest, SequentialWritersFromTwoThreadsLeaveTheFirstInTheBackup) {
  ASSERT_TRUE(write(file(), "zero"));
  std::thread([&] { ASSERT_TRUE(write(file(), "first")); }).join();
  std::thread([&] { ASSERT_TRUE(write(file(), "second")); }).join();
  EXPECT_EQ(read_text(backup_path(file())), "first");
  EXPECT_EQ(read_text(file()), "second");
}

TEST_F(AtomicFileTest, ReadersNeverSeeATornFileWhileManyThreadsWrite) {
  ASSERT_TRUE(write_json(file(), record_json("writer-0", 0)));
  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 4; ++writer) {
    // Names carry 0 to 49 extra characters, so the file length changes between writes and a torn
    // read shows up as invalid JSON.
    threads.emplace_back([&, writer] {
      for (int i = 0; i < 150; ++i) {
        (void)write_json(file(), record_json("writer-" + std::to_string(writer) + std::string(i % 50, 'x'), i));
      }
    });
  }
  for (int reader = 0; reader < 3; ++reader) {
    threads.emplace_back([&] {
      while (!stop) {
        // Raw reads outside the store's lock: the rename is what must keep them whole.
        auto bytes = read_text(file());
        if (!json::parse_strict(bytes)) ++bad_reads;
      }
    });
  }
  // The writers are the first four threads. The readers are stopped only after all writes have
  // ended, and are joined last.
  for (int i = 0; i < 4; ++i) threads[i].join();
  stop = true;
  for (std::size_t i = 4; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(bad_reads, 0);
  auto outcome = read_json<Record>(file(), read_record);
  ASSERT_TRUE(outcome);
  EXPECT_NE(outcome->value(), nullptr);
}

// A writer process killed at random points leaves the target whole: old or new content.
TEST_F(AtomicFileTest, KilledWriterProcessNeverLeavesATornFile) {
  const std::string old_content(64 * 1024, 'o');
  const std::string new_content(64 * 1024, 'n');
  for (int round = 0; round < 25; ++round) {
    write_text(file(), old_content);
    // The child loops forever, alternating old and new content, and is ended only by SIGKILL.
    // Because the delay is 200 + round * 137 % 3000 µs, round 10 waits 1570 µs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        (void)replace_bytes(file(), new_content);
        (void)replace_bytes(file(), old_content);
      }
    }
    ::usleep(static_cast<useconds_t>(200 + round * 137 % 3000));
    ::kill(child, SIGKILL);
    // waitpid reaps the child, so nothing is writing the file when it is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto content = read_text(file());
    // Both contents are 64 KiB of one letter, so any mix of the two fails an exact match.
    EXPECT_TRUE(content == old_content || content == new_content) << "round " << round;
  }
}

}  // namespace
}  // namespace tavo::atomic_file
