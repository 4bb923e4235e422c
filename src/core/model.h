#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/client_kind.h"
#include "core/core_error.h"

namespace tavo {

template <class T>
using CoreResult = std::expected<T, CoreError>;

// Where a client keeps its files.
struct ClientPaths {
  std::filesystem::path config_path;
  std::filesystem::path backup_dir;  // <app data>/TAVO Rizezod/Backups/<folder>
  std::vector<std::filesystem::path> install_candidates;  // most preferred first
};

// One line of a plan's preview.
struct ChangePreview {
  std::string key;
  std::string text;
  bool operator==(const ChangePreview&) const = default;
};

// What an adapter reads back from its client's configuration.
struct Inspection {
  ClientKind kind;
  std::filesystem::path config_path;
  bool config_present = false;
  bool managed = false;
  std::optional<std::string> provider;
  std::optional<std::string> api_base;
  std::optional<std::string> wire_api;
  std::optional<std::string> key_hint;
  std::vector<std::string> models;
};

// What an adapter finds on the machine.
struct Detection {
  ClientKind kind;
  std::filesystem::path config_path;
  std::optional<std::filesystem::path> executable_path;
  bool installed = false;
  bool config_exists = false;
};

// The record of one applied change; kept only in memory, for rollback.
struct ApplyReceipt {
  ClientKind kind;
  std::filesystem::path config_path;
  std::optional<std::filesystem::path> backup_path;  // absent when the file was created
  bool created = false;
  // SHA-256 of what the change wrote: a rollback undoes only a file that still holds it,
  // never a change that another program (or another copy of ours) made since.
  std::string written_sha256;
  // The file's bits before the change, which a rollback gives back (none when created).
  std::optional<std::filesystem::perms> previous_permissions;
  bool operator==(const ApplyReceipt&) const = default;
};

// "••••••" followed by the key's last six characters (the whole key when shorter).
std::string mask_key(std::string_view key);

namespace core {

// The relay settings an adapter writes into a client.
struct ServiceProfile {
  std::string api_base;
  std::string api_key;
  std::vector<std::string> models;
  std::string model;

  // Checks, in order: http(s) base without line breaks or double quotes, a key that is
  // not blank, the model among the models, model ids of [A-Za-z0-9-./:_].
  CoreResult<void> validate() const;

  bool operator==(const ServiceProfile&) const = default;
};

// One planned change of one client file. A plain value: making it writes nothing, and
// it stays valid only while the file still holds `expected_content`.
struct ChangePlan {
  ClientKind kind;
  std::filesystem::path config_path;
  std::filesystem::path backup_dir;
  std::vector<ChangePreview> previews;
  std::string new_content;
  std::optional<std::string> expected_content;  // absent: the file did not exist
  // The new content holds the relay key: the file ends owner-only, whatever its bits were.
  bool writes_key = false;

  // Where a preview says the old content will be kept: "<name>.tavo-backup-on-apply"
  // in the backup folder; absent when there is no file to back up.
  std::optional<std::filesystem::path> preview_backup_path() const;
};

}  // namespace core
}  // namespace tavo
