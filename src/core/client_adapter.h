#pragma once

#include "core/model.h"

namespace tavo {

// The one interface through which commands read and change a client's configuration.
// An adapter holds its own ClientPaths and nothing else; build one per use.
class ClientAdapter {
 public:
  virtual ~ClientAdapter() = default;

  virtual ClientKind kind() const = 0;
  virtual const ClientPaths& paths() const = 0;
  virtual CoreResult<Inspection> inspect() const = 0;
  virtual CoreResult<core::ChangePlan> plan(const core::ServiceProfile& profile) const = 0;
  virtual CoreResult<core::ChangePlan> plan_clear() const = 0;
  virtual Detection detect() const = 0;

  // The same for every adapter: refuse a plan or receipt of another client or file,
  // then hand it to core::filesystem.
  CoreResult<ApplyReceipt> apply(const core::ChangePlan& plan) const;
  CoreResult<void> rollback(const ApplyReceipt& receipt) const;

 private:
  bool owns(ClientKind kind, const std::filesystem::path& config_path) const;
};

}  // namespace tavo
