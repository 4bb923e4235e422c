/*
 * Starts one benchmarked window process at a time and collects what it reports. run_window gives
 * each child a throwaway HOME, spawns it, and reads its tab-separated stdout lines into a
 * WindowRun through read_until. Between reads it may sum the resident memory of the child and its
 * descendants from /proc, and it may close the window through close_as_user. The child is then
 * ended through its process group unless it already ended and was reaped. run_both alternates the
 * baseline and program binaries so that neither always goes first.
 */
#include "window_run.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "context.h"
#include "platform/process.h"
#include "stamp.h"
#include "window/x_windows.h"

namespace tavo::bench {
namespace {

constexpr int kSilenceLimitMs = 60000;
constexpr auto kReadyLimit = std::chrono::seconds(60);

// The process and every process below it.
std::vector<int> family_of(int root) {
  // Maps each parent pid to its child pids, read from the stat line of every numeric /proc entry.
  // The command name sits in parentheses and may itself hold spaces or ')', so the last ')' is
  // searched for. For "42 (a b) S 1 ..." the text after ") " reads state S and parent 1. A process
  // that vanished mid-scan gives an empty line and is skipped.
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
  // A breadth-first walk from root. family grows while it is scanned, so it is indexed rather than
  // iterated, since push_back may invalidate iterators.
  std::vector<int> family = {root};
  for (std::size_t i = 0; i < family.size(); ++i) {
    auto [begin, end] = children.equal_range(family[i]);
    for (auto it = begin; it != end; ++it) family.push_back(it->second);
  }
  return family;
}

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// VmRSS is in kB: "VmRSS:   20480 kB" gives 20480 / 1024 = 20 MiB, with stoll skipping the spaces
// and stopping at " kB". A missing line or file gives 0.
double resident_mib_of(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return static_cast<double>(std::stoll(line.substr(6))) / 1024.0;
  }
  return 0;
}

// The resident size of the process (as kWindowProcess) and of every process below it, summed
// by name.
std::map<std::string, double, std::less<>> resident_mib_by_process(int root) {
  // The root is filed under kWindowProcess whatever its own name; descendants that share a name
  // add into one entry.
  std::map<std::string, double, std::less<>> sizes;
  for (int member : family_of(root)) {
    sizes[member == root ? std::string(kWindowProcess) : process_name(member)] += resident_mib_of(member);
  }
  return sizes;
}

// mkdtemp fills in the XXXXXX in place. On failure path_ stays empty, which run_window treats as
// an error and the destructor skips. Removal errors are ignored.
class TemporaryHome {
 public:
  TemporaryHome() {
    char pattern[] = "/tmp/tavo-bench-home-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TemporaryHome() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the window's lines into `run` until `done` says it has what it needs.
template <class Done>
Status read_until(int fd, long long started_ns, WindowRun& run, Done done) {
  // Holds the bytes after the last newline until a later read completes the line.
  std::string pending;
  while (!done()) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, kSilenceLimitMs) <= 0) return fail("no answer for a minute (is there a display?)");
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) return fail("ended before its page was painted");
    pending.append(buffer, static_cast<std::size_t>(count));
    // Each whole line is a kind, a tab, then fields. A stamp 150000000 ns after started_ns stores
    // 150 ms, and a repeated stage overwrites the earlier one. A bridge line gives calls, ms and 1
    // for in order. Other kinds are ignored, and done() is checked only after the whole buffer is
    // consumed.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::istringstream line(pending.substr(0, end));
      pending.erase(0, end + 1);
      std::string kind;
      std::getline(line, kind, '\t');
      if (kind == "stamp") {
        std::string stage;
        long long at_ns = 0;
        std::getline(line, stage, '\t');
        line >> at_ns;
        run.stage_ms[stage] = static_cast<double>(at_ns - started_ns) / 1e6;
      } else if (kind == "bridge") {
        BridgeRoundResult round;
        int in_order = 0;
        line >> round.calls >> round.ms >> in_order;
        round.in_order = in_order == 1;
        run.bridge = round;
      } else if (kind == "failed") {
        std::string what;
        std::getline(line, what);
        return fail("its page failed: " + what);
      }
    }
  }
  return {};
}

// Waits until `ready`, then closes the window of `child` as a window manager does when its
// user clicks the close button, and times the process's end.
Status close_as_user(platform::Child& child, const std::function<bool()>& ready, WindowRun& run) {
  using Clock = std::chrono::steady_clock;
  // The caller's check is polled every 10 ms against a deadline fixed once, before the first
  // check.
  for (const auto until = Clock::now() + kReadyLimit; !ready();) {
    if (Clock::now() >= until) return fail("never ready to be closed");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::optional<testing::TopLevelWindow> own;
  // Only mapped windows with the product title that belong to this child count; if several match,
  // the last one listed is used.
  for (const auto& window : testing::windows_titled(context().settings.product_name)) {
    if (window.pid == child.pid() && window.mapped) own = window;
  }
  if (!own) return fail("no window of its own to close");
  const auto closed = Clock::now();
  if (!testing::ask_to_close(*own)) return fail("its window went away before the close");
  // try_wait is polled every 1 ms. An error from it fails the run; a process still running after
  // kCloseLimitS returns success with close_ms left empty.
  while (Clock::now() - closed < std::chrono::seconds(kCloseLimitS)) {
    auto ended = child.try_wait();
    if (!ended) return fail(ended.error());
    if (*ended) {
      run.close_ms = std::chrono::duration<double, std::milli>(Clock::now() - closed).count();
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

}  // namespace

// Each step needs the previous one to have succeeded: first paint, then the optional memory
// sample, then the optional bridge round, then the optional close. Whatever happened, the child is
// ended before any error is returned.
Result<WindowRun> run_window(const std::filesystem::path& program, const WindowRunRequest& request) {
  const TemporaryHome home;
  if (home.path().empty()) return fail("no temporary HOME");
  platform::ProcessSpec spec;
  spec.program = program.string();
  if (request.bridge_calls > 0) spec.args.push_back("--bridge-calls=" + std::to_string(request.bridge_calls));
  spec.args.insert(spec.args.end(), request.args.begin(), request.args.end());
  // Whatever the run leaves in its temporary folder goes with its HOME.
  const auto temporary = home.path() / "tmp";
  std::filesystem::create_directory(temporary);
  spec.env = {{"HOME", home.path().string()},
              {"TMPDIR", temporary.string()},
              {"USERPROFILE", std::nullopt},
              {"LOCALAPPDATA", std::nullopt}};
  spec.stderr_mode = platform::Stdio::Null;
  spec.new_process_group = true;
  // Taken before spawn, so stage times include process start-up.
  const long long started_ns = wall_clock_ns();
  auto child = platform::spawn(spec);
  if (!child) return fail(child.error());

  WindowRun run;
  auto read = read_until(child->stdout_fd(), started_ns, run, [&] { return run.stage_ms.contains(kFirstViewPainted); });
  if (read && request.measure_memory) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.resident_mib = resident_mib_by_process(child->pid());
  }
  if (read && request.bridge_calls > 0) {
    // A bridge line that arrived in the same read as the paint stamp was already stored by the
    // first call, so this call then returns at once.
    read = read_until(child->stdout_fd(), started_ns, run, [&] { return run.bridge.has_value(); });
  }
  if (read && request.ready_to_close) read = close_as_user(*child, request.ready_to_close, run);
  // A process that ended on its close is reaped: its pid may already be someone else's.
  if (!child->reaped()) {
    (void)child->kill_group(SIGTERM);
    (void)child->wait();
  }
  if (!read) return fail(read.error());
  return run;
}

// which = (run + turn) % 2, so run 0 goes baseline then program and run 1 goes program then
// baseline. The first failed run ends the whole set, and its error names that binary.
Result<WindowRuns> run_both(int runs, const WindowRunRequest& request) {
  const std::filesystem::path programs[] = {executable_dir() / "tavo-bench-baseline",
                                            executable_dir() / "tavo-connect-bench"};
  WindowRuns done;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (run + turn) % 2;
      auto measured = run_window(programs[which], request);
      if (!measured) return fail(programs[which].filename().string() + ": " + measured.error());
      (which == 0 ? done.baseline : done.program).push_back(std::move(*measured));
    }
  }
  return done;
}

}  // namespace tavo::bench
