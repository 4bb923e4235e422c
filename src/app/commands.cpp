#include "app/command_table.h"
#include "app/shell_commands.h"

namespace tavo::app {

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  return table;
}

}  // namespace tavo::app
