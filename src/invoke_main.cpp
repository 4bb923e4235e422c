// tavo-invoke: runs commands headless through the real command table.
//
//   stdin:  one JSON object per line, {"cmd": "<name>", "args": {...}}
//   stdout: {"channel": "<arg name>", "record": <json>} for each progress record, then
//           {"ok": <value>} or {"err": "<text>"} for the answer.
//
// Each command runs exactly as in the window (same table, same AppState for the whole
// run, same threads); the next line is read once the previous call has answered.
// Test options: --settings <file.json> overrides settings, --tool <name>=<program> maps a
// system tool, --system-root <dir> roots the absolute system paths.

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/event_loop.h"
#include "context.h"
#include "platform/file_io.h"

namespace {

using namespace tavo;

void print_line(const json::Ordered& line) {
  std::cout << json::to_compact(line).value_or(R"({"err":"unprintable answer"})") << '\n' << std::flush;
}

// Prints each record on the main thread, so records and answers keep their order.
class PrintingChannel final : public commands::Channel {
 public:
  PrintingChannel(commands::MainThread& main, std::string key) : main_(main), key_(std::move(key)) {}
  bool send(const json::Ordered& record) override {
    main_.post([key = key_, record] { print_line(json::Ordered{{"channel", key}, {"record", record}}); });
    return true;
  }

 private:
  commands::MainThread& main_;
  std::string key_;
};

Result<Context> context_from_options(int argc, char** argv) {
  Context context;
  context.tools = platform::ToolTable::for_this_platform(executable_dir() / "standins");
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return fail("option " + option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--settings") {
      auto text = platform::read_file(value);
      if (!text) return fail(value + ": " + text.error().message);
      auto overrides = json::parse_strict(*text);
      if (!overrides) return fail(value + ": " + overrides.error());
      TAVO_RETURN_IF_ERROR(context.settings.apply_overrides(*overrides));
    } else if (option == "--tool") {
      const auto equals = value.find('=');
      if (equals == std::string::npos) return fail("--tool takes <name>=<program>");
      context.tools.set(value.substr(0, equals), value.substr(equals + 1));
    } else if (option == "--system-root") {
      context.system_root = value;
    } else {
      return fail("unknown option " + option);
    }
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  auto context = context_from_options(argc, argv);
  if (!context) {
    std::cerr << "tavo-invoke: " << context.error() << '\n';
    return 2;
  }
  install_context(std::move(*context));

  commands::EventLoop main_thread;
  commands::Runtime runtime(main_thread, std::max(2u, std::thread::hardware_concurrency()), 32);
  commands::AppState state;
  const commands::CommandTable table = commands::build_command_table();
  commands::Dispatcher dispatcher(table, state, runtime);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Read as the bridge reads the page's messages.
    auto request = json::parse_strict(line, {.replace_lone_surrogates = true});
    if (!request) {
      print_line(json::Ordered{{"err", "tavo-invoke: " + request.error()}});
      continue;
    }
    if (!request->is_object() || !(*request)["cmd"].is_string()) {
      print_line(json::Ordered{{"err", "tavo-invoke: expected {\"cmd\": \"<name>\", \"args\": {...}}"}});
      continue;
    }
    auto answered = std::make_shared<bool>(false);
    commands::IncomingCall call;
    call.name = (*request)["cmd"].get<std::string>();
    if (request->contains("args")) call.args = std::move((*request)["args"]);
    call.channels = [&main_thread](std::string_view key, const json::Value*) -> Result<commands::ChannelPtr> {
      return std::make_shared<PrintingChannel>(main_thread, std::string(key));
    };
    call.respond = [&main_thread, answered](commands::Answer answer) {
      main_thread.post([answered, answer = std::move(answer)] {
        print_line(answer ? json::Ordered{{"ok", *answer}} : json::Ordered{{"err", answer.error()}});
        *answered = true;
      });
    };
    main_thread.post([&dispatcher, call = std::move(call)]() mutable { dispatcher.dispatch(std::move(call)); });
    main_thread.run_until([&answered] { return *answered; });
  }
  runtime.shutdown();
  return 0;
}
