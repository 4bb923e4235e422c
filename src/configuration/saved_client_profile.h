#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/client_kind.h"
#include "platform/result.h"

// The connection a client is configured with, read back from its own configuration file.
namespace tavo::configuration {

// The request style of a relay address.
enum class ApiShape : std::uint8_t { Responses = 0, ChatCompletions = 1, Messages = 2 };

// "/responses", "/chat/completions", "/messages": what a request address of the shape
// ends in.
std::string_view request_ending(ApiShape shape);

struct SavedClientProfile {
  std::string api_key;
  std::string request_url;  // the full address model requests go to
  std::string model;
  ApiShape shape = ApiShape::Responses;
};

// Reads only; Claude Desktop is always refused (it is configured through its gateway).
Result<SavedClientProfile> load_saved_client_profile(ClientKind kind);

}  // namespace tavo::configuration
