// Closing or restarting the real window while work is in flight against a service that
// holds it open: the program ends at once, and nothing of that work goes on unseen or
// lands after the window has gone.
//
// The window is closed as a window manager closes it when the user clicks the close
// button: another X client sends it WM_DELETE_WINDOW.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codex_accounts/login_session.h"
#include "context.h"
#include "telemetry/folder.h"
#include "window/builtin_port_server.h"
#include "window/window_driver.h"
#include "window/x_windows.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exit itself is bounded at a couple of seconds; a loaded machine gets far longer, and
// still far less than any of the work would take.
constexpr auto kPromptEnd = 15s;

const std::string& window_title() { return context().settings.product_name; }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 30s) {
  for (const auto until = Clock::now() + deadline;; std::this_thread::sleep_for(50ms)) {
    if (condition()) return true;
    if (Clock::now() >= until) return false;
  }
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) names.push_back(entry.path().filename().string());
  return names;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

fs::path telemetry_folder(const fs::path& home) {
  return home / "Library/Application Support/TAVO/Skiffwell/telemetry";
}

// The pids of the programs whose telemetry session is open (sessions/<pid>-<id>.json).
std::vector<pid_t> open_sessions(const fs::path& home) {
  std::vector<pid_t> pids;
  for (const auto& name : entries(telemetry_folder(home) / telemetry::kSessionsFolder)) {
    if (name.ends_with(".json")) pids.push_back(std::stoi(name.substr(0, name.find('-'))));
  }
  return pids;
}

// The fields of /proc/<pid>/stat after the command's name: state, parent, group, ...
std::optional<std::vector<std::string>> process_stat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// Alive and not yet a zombie: an orphan may wait a while to be reaped.
bool process_running(pid_t pid) {
  const auto stat = process_stat(pid);
  return stat && !stat->empty() && (*stat)[0] != "Z";
}

bool group_running(pid_t group) {
  for (const auto& name : entries("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = process_stat(std::stoi(name));
    if (stat && stat->size() > 2 && (*stat)[0] != "Z" && (*stat)[2] == std::to_string(group)) return true;
  }
  return false;
}

bool callback_port_taken() {
  for (const auto port : codex_accounts::codex_oauth::kCallbackPorts) {
    if (accepts_connections(port)) return true;
  }
  return false;
}

std::optional<TopLevelWindow> mapped_window_of(std::function<bool(pid_t)> owned) {
  for (const auto& window : windows_titled(window_title())) {
    if (window.mapped && owned(window.pid)) return window;
  }
  return std::nullopt;
}

std::optional<TopLevelWindow> the_mapped_window() {
  return mapped_window_of([](pid_t) { return true; });
}

bool any_record_at(const json::Value& call, const std::string& stage) {
  for (const auto& record : call["records"]) {
    if (record.value("stage", "") == stage) return true;
  }
  return false;
}

// What a case sees of the program it runs.
struct Running {
  WindowDriver& driver;
  const fs::path& home;
  const fs::path& temporary;
  const BuiltInPortServer* service;  // none without one
  const std::atomic<int>& silenced;  // requests the service took and never answers
};

// The package is being received into the program's temporary folder.
bool downloading(const Running& run) {
  return run.service->held_downloads() > 0 && any_record_at(run.driver.started(0), "downloading") &&
         !entries(run.temporary).empty();
}

struct InFlightWork {
  const char* name;
  std::string service_origin;  // the built-in origin the fake service answers on; none: no service
  std::function<void(BuiltInPortServer& service, std::atomic<int>& silenced)> serve;
  std::function<void(WindowDriver&)> start;
  std::function<bool(const Running&)> under_way;
  std::chrono::seconds lasts;  // how long the work would keep the program if it ran on
  std::function<void(const Running&)> check_after = [](const Running&) {};
};

// The Claude Code install script: it says where it runs, sleeps ten minutes (in steps, so
// that it gives up once the test's HOME is gone) and would then install the command.
constexpr const char* kSleepingInstallScript = R"(#!/bin/bash
echo $$ > "$HOME/install-script.pid"
for second in $(seq 600); do
  sleep 1
  [ -d "$HOME" ] || exit 0
done
mkdir -p "$HOME/.local/bin"
printf '#!/bin/sh\necho 2.1.0\n' > "$HOME/.local/bin/claude"
)";

std::string path_of(const std::string& url) { return url.substr(url.find('/', url.find("//") + 2)); }

std::vector<InFlightWork> in_flight_works() {
  const Settings& settings = context().settings;
  return {
      {.name = "Codex browser sign-in waiting for the browser",
       .start =
           [](WindowDriver& driver) { driver.start("start_codex_oauth_login", json::Value::object(), {"onProgress"}); },
       .under_way =
           [](const Running& run) { return !run.driver.started(0)["records"].empty() && callback_port_taken(); },
       .lasts = 300s},
      {.name = "Codex install with its download held",
       .service_origin = settings.portal_production_origin,
       .serve =
           [origin = settings.portal_production_origin](BuiltInPortServer& service, std::atomic<int>&) {
             const json::Value manifest = {{"sources",
                                            {{"macos",
                                              {{"x64",
                                                {{"bundleShortVersion", "26.2.0"},
                                                 {"url", origin + "/releases/Codex-26.2.0.dmg"},
                                                 {"sha256", std::string(64, 'a')},
                                                 {"bundleName", "Codex"}}}}}}}};
             service.server().Get("/api/client/codex-distribution",
                                  [manifest](const httplib::Request&, httplib::Response& response) {
                                    response.set_content(manifest.dump(), "application/json");
                                  });
             service.serve_held_download("/releases/Codex-26.2.0.dmg");
           },
       .start =
           [](WindowDriver& driver) { driver.start("install_or_update_codex", json::Value::object(), {"onProgress"}); },
       .under_way = downloading,
       .lasts = 1800s},
      {.name = "Claude Desktop install with its download held",
       .service_origin = settings.claude_desktop_mirror_origin,
       // Without a manifest the mirror's own package address is fetched, with no limit at all.
       .serve = [](BuiltInPortServer& service, std::atomic<int>&) { service.serve_held_download("/latest/mac"); },
       .start =
           [](WindowDriver& driver) {
             driver.start("install_or_update_claude_desktop", json::Value::object(), {"onProgress"});
           },
       .under_way = downloading,
       .lasts = 3600s},
      {.name = "Claude Code install script sleeping",
       .service_origin = settings.web_app_service_origin,
       .serve =
           [path = path_of(settings.claude_code_install_script_url)](BuiltInPortServer& service, std::atomic<int>&) {
             service.server().Get(path, [](const httplib::Request&, httplib::Response& response) {
               response.set_content(kSleepingInstallScript, "text/x-shellscript");
             });
           },
       .start =
           [](WindowDriver& driver) {
             driver.start("install_or_update_claude", json::Value::object(), {"onProgress"});
           },
       .under_way = [](const Running& run) { return fs::exists(run.home / "install-script.pid"); },
       .lasts = 600s,
       .check_after =
           [](const Running& run) {
             const pid_t script = std::stoi(read_text(run.home / "install-script.pid"));
             EXPECT_TRUE(eventually([script] { return !group_running(script); }, 5s))
                 << "the install script's processes outlived the program";
           }},
      {.name = "three workbench calls queued behind a silent portal",
       .service_origin = settings.new_workbench_origin,
       .serve =
           [](BuiltInPortServer& service, std::atomic<int>& silenced) {
             const auto silent = [&hold = service.hold(), &silenced](const httplib::Request&, httplib::Response&) {
               ++silenced;
               hold.wait();
             };
             service.server().Get(".*", silent);
             service.server().Post(".*", silent);
           },
       .start =
           [](WindowDriver& driver) {
             for (int call = 0; call < 3; ++call)
               driver.start("new_workbench_request", {{"operation", "announcements"}});
           },
       .under_way = [](const Running& run) { return run.silenced > 0; },
       // Each call gives up after 20 seconds, one after the other.
       .lasts = 60s,
       .check_after =
           [](const Running& run) { EXPECT_EQ(run.silenced.load(), 1) << "a queued call went out after the close"; }},
  };
}

TEST(InFlightExitTest, ClosingTheWindowEndsTheProgramAtOnceWhateverIsInFlight) {
  for (const auto& work : in_flight_works()) {
    SCOPED_TRACE(work.name);
    ASSERT_GE(work.lasts, 4 * kPromptEnd) << "the work must last far longer than the program may take to end";
    TempDir home;
    TempDir temporary;
    std::atomic<int> silenced = 0;
    std::optional<BuiltInPortServer> service;
    if (!work.service_origin.empty()) {
      service.emplace(work.service_origin);
      work.serve(*service, silenced);
      service->start();
    }
    WindowDriver driver(home.path(), {"TMPDIR=" + temporary.path().string()});
    driver.wait_for_page();
    const Running running{driver, home.path(), temporary.path(), service ? &*service : nullptr, silenced};
    work.start(driver);
    ASSERT_TRUE(eventually([&] { return work.under_way(running); })) << driver.started(0).dump();

    const auto window = the_mapped_window();
    ASSERT_TRUE(window) << "no window titled " << window_title();
    const auto closed_at = Clock::now();
    ASSERT_TRUE(ask_to_close(*window));
    const auto status = driver.wait_for_exit(static_cast<int>(kPromptEnd.count()));
    if (status != 0) {
      ADD_FAILURE() << (status ? "the program ended with status " + std::to_string(*status)
                               : "the program still ran " + std::to_string(kPromptEnd.count()) + " s after the close");
      continue;
    }
    std::cout << work.name << ": ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed_at).count()
              << " ms after the close\n";

    EXPECT_FALSE(callback_port_taken()) << "the sign-in's callback port is still taken";
    work.check_after(running);
    const auto telemetry = telemetry_folder(home.path());
    EXPECT_FALSE(fs::exists(telemetry / telemetry::kPanicEventFile))
        << read_text(telemetry / telemetry::kPanicEventFile);
    EXPECT_TRUE(open_sessions(home.path()).empty()) << "the exit did not finish the telemetry session";
    // Nothing may land later either: look again after a while.
    for (const auto pause : {0s, 2s}) {
      std::this_thread::sleep_for(pause);
      EXPECT_EQ(listed(entries(home.path() / "Applications")), "[]") << "after " << pause.count() << " s";
      EXPECT_EQ(listed(entries(home.path() / ".local/bin")), "[]") << "after " << pause.count() << " s";
      EXPECT_EQ(listed(entries(temporary.path())), "[]") << "after " << pause.count() << " s";
    }
  }
}

// Closes the program's windows still shown when it goes, as their user would: a copy that
// a restart started is no child of the test's, and is never signalled.
class WindowsClosedAtTheEnd {
 public:
  WindowsClosedAtTheEnd() = default;
  ~WindowsClosedAtTheEnd() {
    for (const auto& window : windows_titled(window_title())) {
      if (window.mapped && ask_to_close(window))
        eventually([&window] { return !process_running(window.pid); }, kPromptEnd);
    }
  }
  WindowsClosedAtTheEnd(const WindowsClosedAtTheEnd&) = delete;
  WindowsClosedAtTheEnd& operator=(const WindowsClosedAtTheEnd&) = delete;
};

TEST(InFlightExitTest, ARestartDuringAHeldDownloadReplacesTheWindowAtOnce) {
  TempDir home;
  TempDir temporary;
  BuiltInPortServer mirror(context().settings.claude_desktop_mirror_origin);
  mirror.serve_held_download("/latest/mac");
  mirror.start();
  WindowDriver driver(home.path(), {"TMPDIR=" + temporary.path().string()});
  const WindowsClosedAtTheEnd closed_at_the_end;
  driver.wait_for_page();
  driver.start("install_or_update_claude_desktop", json::Value::object(), {"onProgress"});
  ASSERT_TRUE(eventually([&] {
    return mirror.held_downloads() > 0 && any_record_at(driver.started(0), "downloading");
  })) << driver.started(0).dump();
  const auto old_window = the_mapped_window();
  ASSERT_TRUE(old_window) << "no window titled " << window_title();
  const pid_t old_copy = old_window->pid;

  const auto requested_at = Clock::now();
  driver.post("plugin:process|restart");
  std::optional<TopLevelWindow> new_window;
  ASSERT_TRUE(eventually(
      [&] {
        new_window = mapped_window_of([old_copy](pid_t owner) { return owner != old_copy; });
        return new_window && !mapped_window_of([old_copy](pid_t owner) { return owner == old_copy; });
      },
      kPromptEnd))
      << "the old window is still shown, or no new copy came, " << kPromptEnd.count() << " s after the restart";
  std::cout << "the new copy's window was shown "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - requested_at).count()
            << " ms after the restart was asked\n";
  EXPECT_EQ(driver.wait_for_exit(static_cast<int>(kPromptEnd.count())), 0) << "the old copy did not end";

  // The new copy lives on without the old one, until its user closes it (which also ends
  // it here, on a clean exit that finishes its telemetry session).
  const pid_t new_copy = new_window->pid;
  EXPECT_TRUE(eventually([&] { return open_sessions(home.path()) == std::vector<pid_t>{new_copy}; }))
      << "the new copy's session did not start, or the old one's did not end";
  ASSERT_TRUE(process_running(new_copy)) << "the new copy ended with the old one";
  EXPECT_TRUE(ask_to_close(*new_window));
  EXPECT_TRUE(eventually([new_copy] { return !process_running(new_copy); }, kPromptEnd));
  EXPECT_TRUE(open_sessions(home.path()).empty()) << "the new copy was not closed but killed";
  EXPECT_FALSE(fs::exists(telemetry_folder(home.path()) / telemetry::kPanicEventFile));
  EXPECT_EQ(listed(entries(home.path() / "Applications")), "[]");
  EXPECT_EQ(listed(entries(temporary.path())), "[]");
}

}  // namespace
}  // namespace tavo::testing
