/*
 * Drives the benchmarked page through WebKit's async script calls and reports on standard output.
 * read_page first runs a script that collects the page's start-up marks, and marks_read prints
 * each one as a stamp. If the round asks for calls, marks_read then starts the round's script, and
 * round_answered prints its answer as a bridge line. A heap Watch carries the round from one
 * callback to the next; each callback takes it over, and marks_read hands it on to the round call.
 * program_probe and bare_bridge_round build the two rounds, and bridge_calls_argument reads their
 * size from the arguments.
 */
#include "page_probe.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "stamp.h"

namespace tavo::bench {
namespace {

// The page marks these (web/src/bootstrap/startupMarks.ts).
constexpr const char* kReadMarks = R"(
return ['page script evaluated', 'first view committed', 'first view painted']
  .map((name) => [name, performance.getEntriesByName(name, 'mark')[0]])
  .filter(([, mark]) => mark)
  .map(([name, mark]) => `${name}\t${performance.timeOrigin + mark.startTime}`)
  .join('\n')
)";

// Both rounds send every call at once and record the order the answers come back in.
constexpr const char* kProgramRound = R"(
const native = window.__TV_DESKTOP__.native
const answered = []
const started = performance.now()
await Promise.all(
  Array.from({ length: calls }, (_, index) => native.getProxy().then(() => { answered.push(index) })),
)
const ms = performance.now() - started
return `${ms}\t${answered.every((value, index) => value === index) ? 1 : 0}`
)";

// Each call keeps its resolver under its index until the native side answers through
// __benchAnswer. Answers resolve in the order they arrive, so the order flag is 1 only when every
// index lands at its own position.
constexpr const char* kBareRound = R"(
const handler = window.webkit.messageHandlers.bench
const pending = new Map()
window.__benchAnswer = (index) => {
  pending.get(index)()
  pending.delete(index)
}
const answered = []
const started = performance.now()
await Promise.all(
  Array.from({ length: calls }, (_, index) =>
    new Promise((resolve) => {
      pending.set(index, resolve)
      handler.postMessage(String(index))
    }).then(() => { answered.push(index) }),
  ),
)
const ms = performance.now() - started
return `${ms}\t${answered.every((value, index) => value === index) ? 1 : 0}`
)";

// Started without waiting; the empty callback discards any progress.
constexpr const char* kStartInstall = "window.__TV_DESKTOP__.native.install('claude', () => {})";
constexpr std::string_view kInstallFlag = "--install-in-flight";

struct Watch {
  BridgeRound round;
};

// Frees the error here. With no error, it prints "no answer".
void print_failure(GError* error) {
  std::printf("failed\t%s\n", error != nullptr ? error->message : "no answer");
  std::fflush(stdout);
  g_clear_error(&error);
}

// The script's answer as text, or none after printing why.
std::unique_ptr<char, decltype(&g_free)> answer_text(WebKitWebView* view, GAsyncResult* result) {
  GError* error = nullptr;
  // Null when the script threw or the call failed.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  if (value == nullptr) {
    print_failure(error);
    return {nullptr, g_free};
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
  g_object_unref(value);
  return text;
}

void round_answered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes the Watch back, so it is deleted on every return path.
  std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
  auto text = answer_text(WEBKIT_WEB_VIEW(source), result);
  if (!text) return;
  double ms = 0;
  int in_order = 0;
  // Parses "<ms>\t<flag>". For example, "812.5\t1" with 10000 calls prints
  // "bridge\t10000\t812.500\t1".
  std::istringstream(text.get()) >> ms >> in_order;
  std::printf("bridge\t%d\t%.3f\t%d\n", watch->round.calls, ms, in_order);
  std::fflush(stdout);
}

void marks_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  auto text = answer_text(view, result);
  if (!text) return;
  std::istringstream lines(text.get());
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    // Lines without a tab are skipped.
    if (tab == std::string::npos) continue;
    // The page gives milliseconds since the epoch (timeOrigin plus startTime). Multiplying by 1e6
    // gives wall-clock nanoseconds, comparable with print_stamp's own: 1000.5 ms becomes
    // 1,000,500,000 ns.
    print_stamp(std::string_view(line).substr(0, tab), static_cast<long long>(std::stod(line.substr(tab + 1)) * 1e6));
  }
  // With no calls asked for, the work ends here and the Watch is freed.
  if (watch->round.calls <= 0) return;
  // The count reaches the round's function body as its argument `calls`.
  GVariant* arguments = g_variant_new_parsed("{'calls': <%i>}", watch->round.calls);
  const std::string& script = watch->round.script;
  // release passes ownership of the Watch to round_answered.
  webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), arguments,
                                                 nullptr, nullptr, nullptr, &round_answered, watch.release());
}

}  // namespace

void read_page(WebKitWebView* view, BridgeRound round) {
  // A length of -1 marks a NUL-terminated script. The script reads only the page, so it takes no
  // arguments.
  webkit_web_view_call_async_javascript_function(view, kReadMarks, -1, nullptr, nullptr, nullptr, nullptr, &marks_read,
                                                 new Watch{std::move(round)});
}

BridgeRound bare_bridge_round(int calls) { return {kBareRound, calls}; }

// With the install flag, the install starts once the round's read has been requested, not after
// the round has answered.
shell::gtk::StartupProbe program_probe(const std::vector<std::string>& args) {
  return {
      .reached = [](std::string_view stage) { print_stamp(stage); },
      .first_view =
          [calls = bridge_calls_argument(args), install = std::ranges::find(args, kInstallFlag) != args.end()](
              WebKitWebView* view) {
            read_page(view, {kProgramRound, calls});
            if (install) {
              webkit_web_view_evaluate_javascript(view, kStartInstall, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
          },
  };
}

// The first matching argument wins. atoi gives 0 for text that is not a number, so
// "--bridge-calls=abc" asks for no round.
int bridge_calls_argument(const std::vector<std::string>& args) {
  constexpr std::string_view kFlag = "--bridge-calls=";
  for (const auto& arg : args) {
    if (arg.starts_with(kFlag)) return std::atoi(arg.c_str() + kFlag.size());
  }
  return 0;
}

}  // namespace tavo::bench
