// tavo-deploy-bench [runs]: apply_changes of a Codex plus WorkBuddy deployment against a
// baseline of as many bare atomic file replaces as the apply writes files, on the same
// disk, printed as a ratio of medians (goal: within 1.5x).
//
// Each run plans afresh (not timed) over the same user files, then times apply_changes:
// the key published, both client files compared, backed up, replaced and read back, and
// the billing context and saved connection stored. The system tools it runs (launchctl
// twice, and PlistBuddy behind the Codex adapter's install candidates) are the stand-ins
// that tavo-invoke uses; their runs are also timed alone, because starting a process
// costs more here than all of the apply's file work, and the goal is about that work.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "configuration/deploy.h"
#include "configuration/session_key.h"
#include "context.h"
#include "core/client_paths.h"
#include "platform/atomic_file.h"
#include "statistics.h"

namespace {

using namespace tavo;
using bench::median;
using bench::verdict;
namespace fs = std::filesystem;

constexpr double kGoal = 1.5;
// The two client files, their backup copies, account.json and service-profile.json and
// the .bak of each of these two.
constexpr int kFilesWrittenPerApply = 8;
constexpr const char* kUserCodexConfig = "model = \"o3\"\n\n[profiles.work]\nmodel = \"o3\"\n";
constexpr const char* kUserWorkBuddyModels = R"({"models": [{"id": "mine", "url": "https://mine.test"}]})";

double now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool plan_deployment(commands::AppState& state, const fs::path& home) {
  const core::ServiceProfile profile{"https://relay.test/v1", "sk-relay-123456", {"gpt-5", "gpt-5-mini"}, "gpt-5"};
  (void)atomic_file::replace_bytes(home / ".codex/config.toml", kUserCodexConfig);
  (void)atomic_file::replace_bytes(home / ".workbuddy/models.json", kUserWorkBuddyModels);
  PendingDeployment deployment{profile, {}, {"codex", "https://portal.test", ClientKind::Codex}, false};
  for (const ClientKind kind : {ClientKind::Codex, ClientKind::WorkBuddy}) {
    auto client = adapter(kind);
    if (!client) return false;
    auto plan = (*client)->plan(profile);
    if (!plan) return false;
    deployment.plans.push_back(std::move(*plan));
  }
  return state.pending_deployment.set(std::move(deployment)).has_value();
}

// The system tool runs of one apply, alone: the adapters' install probes and the key's
// read and publication.
bool run_system_tools() {
  for (const ClientKind kind : {ClientKind::Codex, ClientKind::WorkBuddy}) {
    if (!adapter(kind)) return false;
  }
  return configuration::read_user_environment(configuration::kSessionKeyName) &&
         configuration::persist_user_environment("sk-relay-123456");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
  char home_template[] = "/tmp/tavo-deploy-bench-XXXXXX";
  if (mkdtemp(home_template) == nullptr) return 1;
  const fs::path home = home_template;
  setenv("HOME", home.c_str(), 1);
  unsetenv("USERPROFILE");
  unsetenv("LOCALAPPDATA");
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".workbuddy");
  fs::create_directories(home / "baseline");

  Context context;
  context.tools = platform::ToolTable::for_this_platform(fs::path(TAVO_BUILD_DIR) / "standins");
  install_context(std::move(context));

  const std::string baseline_bytes(std::string(kUserCodexConfig).size() * 8, 'x');
  std::vector<double> applies;
  std::vector<double> own_work;  // each apply less its system tool runs
  std::vector<double> baselines;
  for (int run = 0; run < runs; ++run) {
    commands::AppState state;
    if (!plan_deployment(state, home)) {
      std::fprintf(stderr, "planning failed\n");
      return 1;
    }
    const double apply_start = now_ms();
    auto applied = configuration::apply_changes(state);
    const double apply_ms = now_ms() - apply_start;
    if (!applied) {
      std::fprintf(stderr, "apply_changes failed: %s\n", applied.error().c_str());
      return 1;
    }
    const double tools_start = now_ms();
    if (!run_system_tools()) return 1;
    applies.push_back(apply_ms);
    own_work.push_back(apply_ms - (now_ms() - tools_start));

    const double baseline_start = now_ms();
    for (int file = 0; file < kFilesWrittenPerApply; ++file) {
      if (!atomic_file::replace_bytes(home / "baseline" / ("file-" + std::to_string(file)), baseline_bytes)) return 1;
    }
    baselines.push_back(now_ms() - baseline_start);
  }
  fs::remove_all(home);

  const double apply_ms = median(applies);
  const double own_ms = median(own_work);
  const double baseline_ms = median(baselines);
  std::printf("apply_changes (Codex + WorkBuddy):      %8.3f ms median of %d\n", apply_ms, runs);
  std::printf("  less its system tool runs:            %8.3f ms\n", own_ms);
  std::printf("baseline (%d bare atomic file replaces): %8.3f ms\n", kFilesWrittenPerApply, baseline_ms);
  const double ratio = own_ms / baseline_ms;
  std::printf("ratio without the tool runs: %.2fx (goal: within %.1fx, %s)\n", ratio, kGoal,
              verdict(ratio <= kGoal));
  std::printf("ratio with the tool runs:    %.2fx\n", apply_ms / baseline_ms);
  return 0;
}
