/*
 * Implements shared command pieces: an ArgReader finds each key, runs the matching json reader and
 * wraps any failure in the full argument error text, while a Responder makes sure its call is
 * answered once, with the panic text when it is dropped unanswered.
 */
#include "commands/command.h"

namespace tavo::commands {

Answer null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return json::Ordered(nullptr);
}

Responder::~Responder() {
  // respond_ is null after operator() or a move, so only an unanswered responder sends this.
  if (respond_) respond_(fail(std::string("命令执行异常结束：") + kTaskPanicked));
}

void Responder::operator()(Answer answer) {
  // exchange empties respond_ before the call, so the destructor afterwards sends nothing.
  std::exchange(respond_, nullptr)(std::move(answer));
}

ArgReader::ArgReader(std::string_view command, const json::Value& args, ChannelFactory channels)
    : command_(command), args_(args), channels_(std::move(channels)) {}

std::string ArgReader::invalid(std::string_view key, std::string_view description) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(description);
}

Result<const json::Value*> ArgReader::required(std::string_view key) const {
  const json::Value* found = json::member(args_, key);
  if (found == nullptr) {
    // The description repeats the key, so a missing url reads: invalid args `url` for command
    // `open_external_url`: command open_external_url missing required key url.
    return fail(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  }
  return found;
}

template <class T>
Result<T> ArgReader::convert(std::string_view key, Result<T> converted) const {
  // A reader's failure gets the key and command prefix; a success passes through unchanged.
  if (!converted) return fail(invalid(key, converted.error()));
  return converted;
}

Result<std::string> ArgReader::text(std::string_view key) const {
  TAVO_ASSIGN_OR_RETURN(const auto* found, required(key));
  return convert(key, json::read_string(*found));
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  return convert(key, json::read_optional_string(json::member(args_, key)));
}

Result<bool> ArgReader::boolean(std::string_view key) const {
  TAVO_ASSIGN_OR_RETURN(const auto* found, required(key));
  return convert(key, json::read_bool(*found));
}

Result<ClientKind> ArgReader::client(std::string_view key) const {
  TAVO_ASSIGN_OR_RETURN(const auto* found, required(key));
  return convert(key, read_client_kind(*found));
}

Result<std::vector<ClientKind>> ArgReader::clients(std::string_view key) const {
  TAVO_ASSIGN_OR_RETURN(const auto* found, required(key));
  return convert(key, read_client_kind_list(*found));
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
  TAVO_ASSIGN_OR_RETURN(const auto* found, required(key));
  return convert(key, json::read_string_list(*found));
}

Result<json::Value> ArgReader::value(std::string_view key) const {
  TAVO_ASSIGN_OR_RETURN(const auto* found, required(key));
  return *found;
}

Result<std::optional<json::Value>> ArgReader::optional_value(std::string_view key) const {
  const json::Value* found = json::member(args_, key);
  // A present JSON null counts as an absent key.
  if (found == nullptr || found->is_null()) return std::optional<json::Value>{};
  return std::optional<json::Value>(*found);
}

Result<ChannelPtr> ArgReader::channel(std::string_view key) const {
  // With no factory the call reads as a missing key; otherwise the factory gets the member, null
  // when it is absent, for transports that supply channels themselves.
  if (!channels_) return fail(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
  return convert(key, channels_(key, json::member(args_, key)));
}

}  // namespace tavo::commands
