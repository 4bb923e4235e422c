#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/io_error.h"
#include "platform/json.h"
#include "platform/result.h"

// The state-file store: every replacement of a file goes through a synced temporary
// sibling and an atomic rename, under a process-wide per-path lock. State files keep one
// previous generation as <file>.bak, and an unparsable state file is repaired from it or
// moved aside instead of stopping the program.
namespace tavo::atomic_file {

namespace fs = std::filesystem;

inline constexpr const char* kNoParentText = "落盘路径没有父目录";

struct WriteOptions {
  // The file holds a token or key: it, its temporary sibling and its .bak are created
  // owner-only (0600) from the first byte, and so is a copy repaired from the .bak.
  bool private_file = false;
  // write() only, for a change that takes something out (a deleted account): the .bak is
  // deleted instead of keeping the previous content, so no copy holds what was removed.
  bool forget_previous = false;
  // replace_bytes() only: exactly these bits, past the file-creation mask, for a file given
  // back as it was (a rollback); private_file is then not looked at.
  std::optional<fs::perms> permissions;
};

template <class T>
struct ReadOutcome {
  struct Loaded { T value; };
  struct Missing {};
  struct Recovered { T value; };
  struct Quarantined { fs::path path; };

  std::variant<Loaded, Missing, Recovered, Quarantined> state;

  // The value when the file (or its backup) parsed.
  const T* value() const {
    if (auto* loaded = std::get_if<Loaded>(&state)) return &loaded->value;
    if (auto* recovered = std::get_if<Recovered>(&state)) return &recovered->value;
    return nullptr;
  }
  bool missing() const { return std::holds_alternative<Missing>(state); }
  const fs::path* quarantined() const {
    auto* set_aside = std::get_if<Quarantined>(&state);
    return set_aside ? &set_aside->path : nullptr;
  }
};

// Turns a parsed JSON document into the record type; the error marks the file unusable.
template <class T>
using RecordReader = std::function<Result<T>(const json::Value&)>;

// Runs `operation` while the path's lock is held. Paths are keys as given (no link or
// ".." resolution); the table only grows.
std::shared_ptr<std::mutex> path_lock(const fs::path& path);
template <class F>
auto with_path_lock(const fs::path& path, F&& operation) {
  const auto lock = path_lock(path);
  std::lock_guard guard(*lock);
  return std::forward<F>(operation)();
}

// <file>.bak beside the file.
fs::path backup_path(const fs::path& path);

// folder / "<name>.tavo-<tag>-<nanoseconds since 1970>-<pid>" ("data" for a name that
// is not UTF-8).
fs::path unique_sibling(const fs::path& folder, const fs::path& file, std::string_view tag);

// The caller holds the path's lock. A file that already exists keeps its permission bits
// (never widened by a rewrite) unless the options name the bits.
IoResult<void> replace_bytes_unlocked(const fs::path& path, std::string_view bytes, WriteOptions options = {});
IoResult<void> replace_bytes(const fs::path& path, std::string_view bytes, WriteOptions options = {});
// Keeps the previous non-empty content as <file>.bak, then replaces the file (or, with
// forget_previous, replaces the file and deletes the .bak).
IoResult<void> write(const fs::path& path, std::string_view bytes, WriteOptions options = {});
// Deletes the file under its lock; a file that does not exist counts as deleted.
IoResult<void> remove(const fs::path& path);
// Sets the file and its .bak, each where it exists, to owner read and write (0600).
IoResult<void> restrict_to_owner(const fs::path& path);
// Moves an unparsable file aside (tag "broken"); answers where it now lies.
fs::path quarantine_unlocked(const fs::path& path);
bool has_bom(const fs::path& path);

// Untyped core of read_json: `reader` accepts or refuses a parsed document. A file
// repaired from its .bak is written with `options` (private_file for a private file).
struct RawReadOutcome {
  enum class Kind { Loaded, Missing, Recovered, Quarantined } kind;
  json::Value document;  // for Loaded and Recovered
  fs::path quarantined_path;
};
IoResult<RawReadOutcome> read_json_document(const fs::path& path,
                                            const std::function<bool(const json::Value&)>& accepts,
                                            WriteOptions options = {});

template <class T>
IoResult<ReadOutcome<T>> read_json(const fs::path& path, const RecordReader<T>& reader, WriteOptions options = {}) {
  std::optional<T> parsed;
  auto raw = read_json_document(
      path,
      [&](const json::Value& document) {
        auto record = reader(document);
        if (!record) return false;
        parsed = std::move(*record);
        return true;
      },
      options);
  if (!raw) return std::unexpected(raw.error());
  using Outcome = ReadOutcome<T>;
  switch (raw->kind) {
    case RawReadOutcome::Kind::Loaded:
      return Outcome{typename Outcome::Loaded{std::move(*parsed)}};
    case RawReadOutcome::Kind::Recovered:
      return Outcome{typename Outcome::Recovered{std::move(*parsed)}};
    case RawReadOutcome::Kind::Missing:
      return Outcome{typename Outcome::Missing{}};
    case RawReadOutcome::Kind::Quarantined:
      break;
  }
  return Outcome{typename Outcome::Quarantined{raw->quarantined_path}};
}

// Pretty JSON (two-space indentation, no final newline) through write(). Records pass an
// ordered document in their field order; generic objects come out with sorted keys.
IoResult<void> write_json(const fs::path& path, const json::Ordered& value, WriteOptions options = {});
IoResult<void> write_json(const fs::path& path, const json::Value& value, WriteOptions options = {});

// Pretty JSON with sorted keys through replace_bytes(), keeping a byte-order mark that
// the existing file starts with. Makes no .bak.
IoResult<void> write_json_keep_bom(const fs::path& path, const json::Value& value, WriteOptions options = {});

// Test seam: lets tests fail a step of a replacement, as a disk would.
enum class Step { CreateFolder, CreateTemporary, WriteTemporary, SyncTemporary, Rename, SyncFolder };
using FaultInjector = std::function<std::optional<std::error_code>(Step, const fs::path& target)>;
void set_fault_injector(FaultInjector injector);

}  // namespace tavo::atomic_file
