/*
 * Stores command definitions in buckets indexed by name length and checks each one as it is added.
 */
#include "commands/command_table.h"

#include <stdexcept>

namespace tavo::commands {

void CommandTable::add(CommandDefinition command) {
  const auto length = command.name.size();
  // find runs before the push, so a second definition with the same name throws instead of
  // shadowing the first.
  if (length < kShortestName || length > kLongestName || find(command.name) != nullptr) {
    throw std::logic_error("bad command name: " + command.name);
  }
  // Exactly one of work and answers_later must be set: both set or both empty throws.
  if (!command.work == !command.answers_later) throw std::logic_error("one kind of work needed: " + command.name);
  by_length_[length].push_back(std::move(command));
}

const CommandDefinition* CommandTable::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& command : by_length_[name.size()]) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::size_t CommandTable::size() const {
  std::size_t count = 0;
  for (const auto& group : by_length_) count += group.size();
  return count;
}

}  // namespace tavo::commands
