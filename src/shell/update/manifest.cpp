#include "shell/update/manifest.h"

#include "platform/json.h"
#include "shell/update/semver.h"

namespace tavo::shell {
namespace {

Result<std::string> required_text(const json::Value& object, std::string_view key) {
  const json::Value* found = json::member(object, key);
  // A missing key and a non-string value give different messages; only the type error is prefixed
  // with the key.
  if (found == nullptr) return fail(json::missing_field(key));
  auto text = json::read_string(*found);
  if (!text) return fail(std::string(key) + ": " + text.error());
  return text;
}

}  // namespace

Result<UpdateManifest> UpdateManifest::parse(std::string_view text) {
  auto document = json::parse_strict(text);
  if (!document) return fail(document.error());
  if (!document->is_object()) return fail(json::invalid_type(*document, "a map"));
  UpdateManifest manifest;
  TAVO_ASSIGN_OR_RETURN(manifest.version, required_text(*document, "version"));
  TAVO_RETURN_IF_ERROR(SemVer::parse(manifest.version));
  TAVO_ASSIGN_OR_RETURN(manifest.url, required_text(*document, "url"));
  if (!manifest.url.starts_with("https://")) return fail("url: the package must be served over HTTPS");
  TAVO_ASSIGN_OR_RETURN(manifest.signature, required_text(*document, "signature"));
  TAVO_ASSIGN_OR_RETURN(auto notes, json::read_optional_string(json::member(*document, "notes")));
  // An absent notes field becomes "", while date stays empty so the offer can write it as JSON
  // null.
  manifest.notes = notes.value_or("");
  TAVO_ASSIGN_OR_RETURN(manifest.date, json::read_optional_string(json::member(*document, "date")));
  return manifest;
}

}  // namespace tavo::shell
