/*
 * Registers the two main-thread commands that drive the calling window and open a web address.
 */
#include "commands/window_commands.h"

#include "commands/external_url.h"
#include "commands/window_control.h"

namespace tavo::commands {

void register_window_commands(CommandTable& table) {
  table.add({"window_control", RunsOn::Main, [](Invocation& call) -> Answer {
               TAVO_ASSIGN_OR_RETURN(const std::string action, call.args.text("action"));
               // The action is read first, so a missing or bad action argument is reported even
               // when there is no window.
               if (call.window == nullptr) return fail("窗口操作失败：no window");
               return null_or_error(window_control(*call.window, action));
             }});
  table.add({"open_external_url", RunsOn::Main, [](Invocation& call) -> Answer {
               TAVO_ASSIGN_OR_RETURN(const std::string url, call.args.text("url"));
               return null_or_error(open_in_browser(url, kGoodsLinkLabel));
             }});
}

}  // namespace tavo::commands
