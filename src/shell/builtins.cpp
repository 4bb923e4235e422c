/*
 * Answers the page's "plugin:" calls: the version held since construction, the update check and
 * the download-and-install as tasks on the runtime, and a restart request; any other such name
 * gets the not-found failure.
 */
#include "shell/builtins.h"

#include <memory>

#include "commands/command.h"

namespace tavo::shell {
namespace {

constexpr std::string_view kVersion = "plugin:app|version";
constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kDownloadAndInstall = "plugin:updater|download_and_install";
constexpr std::string_view kRestart = "plugin:process|restart";

}  // namespace

ShellBuiltins::ShellBuiltins(std::string version, Updater& updater, RestartService& restart, commands::Runtime& runtime)
    : version_(std::move(version)), updater_(updater), restart_(restart), runtime_(runtime) {}

bool ShellBuiltins::addresses_shell(std::string_view name) { return name.starts_with("plugin:"); }

void ShellBuiltins::handle(commands::IncomingCall call) {
  if (call.name == kVersion) {
    call.respond(json::Ordered(version_));
  } else if (call.name == kCheck) {
    // The call moves into a shared pointer so the task, which runs after handle returns, owns it
    // and answers from the runtime.
    auto moved = std::make_shared<commands::IncomingCall>(std::move(call));
    runtime_.spawn([this, moved] {
      auto offer = updater_.check();
      // A failed check answers with its error; a check that finds no offer answers null.
      if (!offer) return moved->respond(fail(offer.error()));
      moved->respond(*offer ? (*offer)->to_json() : json::Ordered(nullptr));
    });
  } else if (call.name == kDownloadAndInstall) {
    commands::ArgReader args(call.name, call.args, call.channels);
    // The channel is read here, before any task starts, so a missing or unusable "onEvent"
    // argument is answered at once.
    auto channel = args.channel("onEvent");
    if (!channel) return call.respond(fail(channel.error()));
    auto moved = std::make_shared<commands::IncomingCall>(std::move(call));
    runtime_.spawn([this, moved, channel = *channel] {
      // Each download event goes to the page over the channel; the final result answers as null or
      // as the error.
      moved->respond(commands::null_or_error(
          updater_.download_and_install([&](const DownloadEvent& event) { channel->send(event.to_json()); })));
    });
  } else if (call.name == kRestart) {
    // A restart that works is never answered: the page goes away with the process.
    if (auto requested = restart_.request(); !requested) call.respond(fail(requested.error()));
  } else {
    call.respond(fail(commands::command_not_found(call.name)));
  }
}

}  // namespace tavo::shell
