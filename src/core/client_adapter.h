#pragma once

#include "core/model.h"

namespace tavo {

// The one interface through which commands read and change a client's configuration.
// An adapter holds its own ClientPaths and nothing else; build one per use.
class ClientAdapter {
 public:
  explicit ClientAdapter(ClientPaths paths) : paths_(std::move(paths)) {}
  virtual ~ClientAdapter() = default;

  virtual ClientKind kind() const = 0;
  const ClientPaths& paths() const { return paths_; }
  virtual CoreResult<Inspection> inspect() const = 0;
  virtual CoreResult<core::ChangePlan> plan(const core::ServiceProfile& profile) const = 0;
  virtual CoreResult<core::ChangePlan> plan_clear() const = 0;
  virtual Detection detect() const = 0;

  // The same for every adapter: refuse a plan or receipt of another client or file,
  // then hand it to core::filesystem.
  CoreResult<ApplyReceipt> apply(const core::ChangePlan& plan) const;
  CoreResult<void> rollback(const ApplyReceipt& receipt) const;

 protected:
  // A plan that replaces this client's file; `expected_content` is what planning read.
  core::ChangePlan file_plan(std::vector<ChangePreview> previews, std::string new_content,
                             std::optional<std::string> expected_content) const {
    return {kind(), paths_.config_path, paths_.backup_dir, std::move(previews), std::move(new_content),
            std::move(expected_content)};
  }
  // The same for a new content that holds the relay key.
  core::ChangePlan key_file_plan(std::vector<ChangePreview> previews, std::string new_content,
                                 std::optional<std::string> expected_content) const {
    auto plan = file_plan(std::move(previews), std::move(new_content), std::move(expected_content));
    plan.writes_key = true;
    return plan;
  }

 private:
  bool owns(ClientKind kind, const std::filesystem::path& config_path) const;

  ClientPaths paths_;
};

}  // namespace tavo
