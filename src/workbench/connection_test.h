#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "configuration/saved_client_profile.h"
#include "platform/json.h"
#include "platform/result.h"

// Real model calls that prove a relay connection works: one short prompt, the first text
// of the model's answer shown back. Nothing is written.
namespace tavo::workbench {

struct ConnectionTest {
  bool success = true;
  std::string message;
  std::optional<std::string> model;
};

json::Ordered to_json(const ConnectionTest& test);

struct TestReplyFailure {
  enum class Kind { HttpStatus, Empty, EventStream, NotJson, Incomplete, NoText };
  Kind kind;
  std::uint16_t status = 0;  // HttpStatus only
  std::string detail;        // HttpStatus only
};

// The request body of the profile's shape.
json::Value text_test_body(const configuration::SavedClientProfile& profile, std::string_view prompt);

// The first usable text of a reply, or how the reply failed. `content_type` is already
// lower case (empty when absent).
std::expected<std::string, TestReplyFailure> parse_test_reply(std::uint16_t status, std::string_view content_type,
                                                              std::string_view body, configuration::ApiShape shape);

// White space runs folded to one blank, cut to 160 characters with "…" when longer.
std::string concise_model_reply(std::string_view reply);

// The text for a successful reply without usable text.
std::string response_text_error(const json::Value& reply);

// Sends the prompt (trimmed) through the profile and answers the shortened reply.
Result<ConnectionTest> test_profile(const configuration::SavedClientProfile& profile, std::string_view prompt);

// Tests the profile of the last applied configuration with a fixed prompt.
Result<ConnectionTest> test_connection(commands::AppState& state);

// Tests the connection that the client's own configuration file holds.
Result<ConnectionTest> test_saved_client(ClientKind kind, std::string_view prompt);

// test_connection and test_saved_client.
void register_connection_test_commands(commands::CommandTable& table);

}  // namespace tavo::workbench
