#include "app/command_table.h"
#include "codex_proxy.h"

namespace tavo::app {

CommandTable build_command_table() {
  CommandTable table;
  register_codex_proxy_commands(table);
  return table;
}

}  // namespace tavo::app
