#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_home.h"
#include "fakes/tool_doubles.h"
#include "telemetry/event.h"

namespace tavo::telemetry {

// A temporary HOME, a stopped clock, recording doubles for the system tools and trust in
// the mock servers' certificate.
class TelemetryTest : public ::testing::Test {
 protected:
  TelemetryTest();

  // The telemetry folder under the temporary HOME.
  std::filesystem::path root() const;
  // What outbox.json holds now (empty when it does not exist).
  std::vector<TelemetryEvent> queued() const;
  std::vector<std::string> queued_operations() const;
  // The context the fixture installed, for tests that change a setting on top of it.
  Context base_context() const { return make_context(tools_, clock_); }

  testing::TempHome home_;
  // Events made here are the client's, also on a hosted CI runner.
  testing::ScopedEnv not_on_ci_runner_{"GITHUB_ACTIONS", std::nullopt};
  testing::ToolDoubles tools_;
  std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();

 private:
  static Context make_context(const testing::ToolDoubles& tools, std::shared_ptr<testing::FakeClock> clock);
  ScopedContext context_;
};

// An event as the constructors make it, with a fixed id for comparisons.
TelemetryEvent sample_event(std::string id, std::uint64_t occurred_at);

}  // namespace tavo::telemetry
