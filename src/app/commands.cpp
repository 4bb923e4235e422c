#include "app/command_table.h"
#include "telemetry/client_health.h"

namespace tavo::app {

CommandTable build_command_table() {
  CommandTable table;
  telemetry::register_telemetry_commands(table);
  return table;
}

}  // namespace tavo::app
