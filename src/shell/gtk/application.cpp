#include "shell/gtk/application.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "context.h"
#include "platform/folders.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/builtins.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/web_window.h"
#include "shell/page_server.h"
#include "shell/restart.h"

namespace tavo::shell::gtk {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
constexpr int kConfigFailedStatus = 101;
constexpr unsigned kBlockingWorkers = 32;
// How long the exit lets the work in flight unwind after telling it to stop. Every wait
// watches the stop signal, so this is only reached by a task stuck where it cannot see
// it; the process then ends without it.
constexpr std::chrono::milliseconds kExitGrace{1000};

// Start-up stops the way a fault does: the panic hook sees it.
[[noreturn]] void stop_startup(const std::string& text) { throw std::runtime_error(text); }

void call(const std::function<void()>& hook) {
  if (hook) hook();
}

// Builds the configuration on its own thread with an 8 MiB stack and waits for it.
Result<AppConfig> build_config_on_big_stack() {
  struct Job {
    Result<AppConfig> result = fail("not built");
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigThreadStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        try {
          job->result = build_app_config(context().settings);
        } catch (const std::exception& error) {
          job->result = fail(error.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) stop_startup("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

std::optional<std::filesystem::path> web_view_data_folder() {
  auto state_dir = platform::app_state_dir();
  if (!state_dir) return std::nullopt;
  const auto folder = *state_dir / "WebView";
  if (!prepare_private_folder(folder)) return std::nullopt;
  return folder;
}

// The executable as it is now; an update replaces the file at this path.
std::filesystem::path running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

// Ends the process while some task still runs: no destructor runs under it. A step that
// must not be cut (a bundle swap under way) is let finish first.
[[noreturn]] void end_without_waiting() {
  context().stopping().wait_for_steps();
  std::fflush(nullptr);  // std::cout writes through stdio's buffers
  std::_Exit(0);
}

}  // namespace

int run(const StartupHooks& hooks, const ShellOptions& options) {
  call(hooks.install_panic_hook);

  auto config = build_config_on_big_stack();
  if (!config) {
    std::cerr << "tavo-connect: the built-in configuration failed during creation: " << config.error() << '\n';
    return kConfigFailedStatus;
  }
  options.probe.stage("settings loaded");
  if (options.automation) {
    // The driver started us: end with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    stop_startup(config->product_name + "启动失败: cannot open a display");
  }
  options.probe.stage("GTK ready");

  // The page starts loading as soon as the window exists. What answers it is made while it
  // loads: its first message, like its first view, can only come once the loop runs.
  const PageServer pages(options.assets, config->content_security_policy);
  Bridge* bridge = nullptr;
  std::function<void()> setup_step;
  auto window = std::make_unique<WebWindow>(WebWindow::Options{
      .config = *config,
      .pages = pages,
      .data_folder = web_view_data_folder(),
      .automation = options.automation,
      .on_message = [&bridge](const char* uri, const char* text,
                              commands::WindowControl* control) { bridge->receive(uri, text, control); },
      .on_destroyed = [] { gtk_main_quit(); },
      .on_first_view = [&setup_step] { setup_step(); },
      .probe = options.probe,
  });
  window->show();

  GtkMainThread main_thread;
  commands::Runtime runtime(main_thread, std::max(2u, std::thread::hardware_concurrency()), kBlockingWorkers);
  const auto executable = running_executable();
  // A restart takes the window away at once; the exit below then ends the work in flight.
  RestartService restart(executable, options.args, [&window] {
    if (window) window->hide();
    gtk_main_quit();
  });
  Updater updater(config->updater, config->version, executable);
  commands::AppState state;
  const commands::CommandTable table = commands::build_command_table();
  commands::Dispatcher dispatcher(table, state, runtime);
  ShellBuiltins builtins(config->version, updater, restart, runtime);
  Bridge page_bridge(
      main_thread,
      [&window](const std::string& script) {
        if (window) window->evaluate(script);
      },
      [&](commands::IncomingCall call) {
        if (ShellBuiltins::addresses_shell(call.name)) return builtins.handle(std::move(call));
        dispatcher.dispatch(std::move(call));
      });
  bridge = &page_bridge;

  // The setup step, once: when the page's first view is painted, so that nothing of it
  // delays that view, or when the loop ends before it.
  bool set_up = false;
  setup_step = [&] {
    if (std::exchange(set_up, true)) return;
    try {
      call(hooks.start_session);
      if (hooks.flush_pending) runtime.spawn(hooks.flush_pending);
    } catch (...) {
      commands::report_task_panic();
    }
  };

  gtk_main();
  setup_step();

  // The exit event. The window goes before anything is waited for.
  window.reset();
  gdk_display_flush(gdk_display_get_default());
  try {
    call(hooks.finish_session);
  } catch (...) {
    commands::report_task_panic();
  }
  const bool settled = runtime.stop_within(kExitGrace);
  if (restart.requested()) {
    if (auto relaunched = restart.relaunch(); !relaunched) std::cerr << "tavo-connect: " << relaunched.error() << '\n';
  }
  if (!settled) end_without_waiting();
  return 0;
}

}  // namespace tavo::shell::gtk
