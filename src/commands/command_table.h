#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "commands/command.h"

namespace tavo::commands {

// The named commands, kept grouped by name length so that finding one costs a length
// test and a few comparisons, allocates nothing and never looks at the arguments.
class CommandTable {
 public:
  static constexpr std::size_t kShortestName = 11;
  static constexpr std::size_t kLongestName = 33;

  // Names are 11 to 33 bytes and unique.
  void add(CommandDefinition command);
  // Exact byte comparison: case, blanks and every character count.
  const CommandDefinition* find(std::string_view name) const;
  std::size_t size() const;

 private:
  std::array<std::vector<CommandDefinition>, kLongestName + 1> by_length_;
};

// Every command of this build, registered by the modules that do the work.
CommandTable build_command_table();

}  // namespace tavo::commands
