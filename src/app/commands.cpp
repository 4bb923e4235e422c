#include "app/command_table.h"

namespace tavo::app {

CommandTable build_command_table() {
  CommandTable table;
  return table;
}

}  // namespace tavo::app
