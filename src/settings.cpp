/*
 * Fills Settings from the field list in settings_fields.inc, which is expanded once to assign the
 * built-in defaults and once to match override keys against field names.
 */
#include "settings.h"

namespace tavo {

Settings Settings::built_in() {
  Settings settings;
#define TAVO_SETTING(name, value) settings.name = value;
#include "tavo/settings_fields.inc"
#undef TAVO_SETTING
  return settings;
}

Status Settings::apply_overrides(const json::Value& overrides) {
  if (!overrides.is_object()) return fail(json::invalid_type(overrides, "a map"));
  for (const auto& [key, value] : overrides.items()) {
    auto text = json::read_string(value);
    if (!text) return fail(key + ": " + text.error());
    bool known = false;
#define TAVO_SETTING(name, default_value) \
  if (key == #name) {                     \
    name = *text;                         \
    known = true;                         \
  }
#include "tavo/settings_fields.inc"
#undef TAVO_SETTING
    // An unknown key fails the call, but fields set by earlier keys keep their new values.
    if (!known) return fail("unknown setting `" + key + "`");
  }
  return {};
}

}  // namespace tavo
