#pragma once

#include <string>

#include "platform/json.h"
#include "platform/result.h"

namespace tavo {

// Every outside address, key and identifier that the program is built with. One value
// is made at start-up from config/settings.json; tests build their own pointing at mocks.
struct Settings {
#define TAVO_SETTING(name, value) std::string name;
#include "tavo/settings_fields.inc"
#undef TAVO_SETTING

  static Settings built_in();

  // Replaces the fields named in a JSON object of texts (test runs only; the shipped
  // program never reads settings from anywhere).
  Status apply_overrides(const json::Value& overrides);
};

}  // namespace tavo
