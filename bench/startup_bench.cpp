// tavo-startup-bench [runs]: start-up time and memory of the program's window against a
// minimal WebKitGTK window that shows one static page, as ratios (goal: within 1.3x).
//
// Needs a display: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/tavo-startup-bench
//
// Each run starts both programs with a fresh HOME (alternating which goes first) and
// measures the time from just before the process starts to its first rendered frame,
// then, a second later, the resident memory of the process and all its children (the
// web and network processes).

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "platform/process.h"

namespace {

using namespace tavo;

struct Sample {
  double startup_ms = 0;
  double resident_mib = 0;
};

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The process and every process below it.
std::vector<int> family_of(int root) {
  std::multimap<int, int> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    children.emplace(parent, std::stoi(name));
  }
  std::vector<int> family = {root};
  for (std::size_t i = 0; i < family.size(); ++i) {
    auto [begin, end] = children.equal_range(family[i]);
    for (auto it = begin; it != end; ++it) family.push_back(it->second);
  }
  return family;
}

double resident_mib(int pid) {
  long long kib = 0;
  for (int member : family_of(pid)) {
    std::ifstream status("/proc/" + std::to_string(member) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) kib += std::stoll(line.substr(6));
    }
  }
  return static_cast<double>(kib) / 1024.0;
}

std::optional<Sample> measure(const std::filesystem::path& program) {
  char pattern[] = "/tmp/tavo-bench-home-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  const std::filesystem::path home = pattern;
  platform::ProcessSpec spec;
  spec.program = program.string();
  spec.env = {{"HOME", home.string()}, {"USERPROFILE", std::nullopt}, {"LOCALAPPDATA", std::nullopt}};
  spec.stderr_mode = platform::Stdio::Null;
  spec.new_process_group = true;
  const long long started = monotonic_ns();
  auto child = platform::spawn(spec);
  if (!child) return std::nullopt;

  std::optional<Sample> sample;
  std::string output;
  pollfd readable{child->stdout_fd(), POLLIN, 0};
  while (::poll(&readable, 1, 30000) > 0) {
    char buffer[256];
    const ssize_t count = ::read(child->stdout_fd(), buffer, sizeof buffer);
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
    if (const auto at = output.find("rendered "); at != std::string::npos && output.find('\n', at) != std::string::npos) {
      const long long rendered = std::stoll(output.substr(at + 9));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      sample = Sample{static_cast<double>(rendered - started) / 1e6, resident_mib(child->pid())};
      break;
    }
  }
  (void)child->kill_group(SIGTERM);
  (void)child->wait();
  std::filesystem::remove_all(home);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto here = executable_dir();
  const std::filesystem::path baseline = here / "tavo-bench-baseline";
  const std::filesystem::path program = here / "tavo-connect-bench";
  std::vector<double> base_ms, base_mib, app_ms, app_mib;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool app_turn = (run + turn) % 2 == 1;
      auto sample = measure(app_turn ? program : baseline);
      if (!sample) {
        std::cerr << (app_turn ? program : baseline) << " did not render (is there a display?)\n";
        return 1;
      }
      (app_turn ? app_ms : base_ms).push_back(sample->startup_ms);
      (app_turn ? app_mib : base_mib).push_back(sample->resident_mib);
    }
  }
  std::printf("start-up to first render: baseline %.0f ms, tavo-connect %.0f ms, ratio %.2fx\n", median(base_ms),
              median(app_ms), median(app_ms) / median(base_ms));
  std::printf("resident memory after start: baseline %.1f MiB, tavo-connect %.1f MiB, ratio %.2fx\n",
              median(base_mib), median(app_mib), median(app_mib) / median(base_mib));
  std::printf("goal: both ratios within 1.30x (medians of %d runs)\n", runs);
  return 0;
}
