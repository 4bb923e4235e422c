// tavo-close-bench [runs]: the time from closing the window to the process's end while a
// Claude Desktop download is in flight and held open by its mirror, against the same close
// with nothing in flight, as a ratio of medians.
//
// Needs a display: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/tavo-close-bench
//
// Each run starts the program with a fresh HOME, waits for its first view (and, with the
// download, until the mirror has the request), and closes the window as a window manager
// does when its user clicks the close button (WM_DELETE_WINDOW). The mirror is served on its
// built-in port, so runs take turns with the tests that serve there.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "context.h"
#include "statistics.h"
#include "window/builtin_port_server.h"
#include "window_run.h"

namespace {

using namespace tavo::bench;

// The exit may take this long whatever is in flight.
constexpr double kGoalMs = 2000;

struct Closes {
  std::vector<double> ms;
  int not_ended = 0;
};

void add(Closes& closes, const WindowRun& run) {
  if (run.close_ms) {
    closes.ms.push_back(*run.close_ms);
  } else {
    ++closes.not_ended;
  }
}

void print(const char* what, const Closes& closes) {
  if (closes.ms.empty()) {
    std::printf("  %-28s %10s", what, "-");
  } else {
    std::printf("  %-28s %10.1f", what, median(closes.ms));
  }
  if (closes.not_ended > 0) {
    std::printf("   (%d runs had not ended %d s after the close)", closes.not_ended, kCloseLimitS);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto program = tavo::executable_dir() / "tavo-connect-bench";
  tavo::testing::BuiltInPortServer mirror(tavo::context().settings.claude_desktop_mirror_origin);
  mirror.serve_held_download("/latest/mac");
  mirror.start();

  Closes idle;
  Closes held;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool with_download = (run + turn) % 2 == 1;
      const int asked_before = mirror.held_downloads();
      WindowRunRequest request{.ready_to_close = [] { return true; }};
      if (with_download) {
        request.args = {"--install-in-flight"};
        request.ready_to_close = [&mirror, asked_before] { return mirror.held_downloads() > asked_before; };
      }
      auto measured = run_window(program, request);
      if (!measured) {
        std::fprintf(stderr, "tavo-close-bench: %s\n", measured.error().c_str());
        return 1;
      }
      add(with_download ? held : idle, *measured);
    }
  }

  std::printf("close to process end, ms (medians of %d runs)\n", runs);
  print("nothing in flight", idle);
  print("download held open", held);
  const bool all_ended = idle.not_ended == 0 && held.not_ended == 0;
  if (!all_ended || idle.ms.empty()) {
    std::printf("close with a download held: did not end in every run (goal: within %.0f ms, %s)\n", kGoalMs,
                verdict(false));
    return 0;
  }
  const double held_ms = median(held.ms);
  std::printf(
      "close with a download held: %.1f ms, ratio %.2fx the close with nothing in flight (goal: within %.0f ms, %s)\n",
      held_ms, held_ms / median(idle.ms), kGoalMs, verdict(held_ms <= kGoalMs));
  return 0;
}
