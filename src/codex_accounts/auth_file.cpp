/*
 * Reads the Codex login file strictly. parse_auth_file builds a CodexAuthFile from the top-level
 * object and its optional "tokens" object. read_auth_file wraps this with the file read: a missing
 * file, or one whose tokens are all empty, becomes none, and every other failure becomes a
 * prefixed message.
 */
#include "codex_accounts/auth_file.h"

#include "platform/file_io.h"
#include "platform/json.h"

namespace tavo::codex_accounts {
namespace {

// A member that must be a string when present.
Status read_text_member(const json::Value& object, std::string_view key, std::optional<std::string>& target) {
  // An absent key leaves target as it was. A present value goes through read_string, whose error
  // is returned when it refuses the value.
  const json::Value* value = json::member(object, key);
  if (value == nullptr) return {};
  TAVO_ASSIGN_OR_RETURN(target, json::read_string(*value));
  return {};
}

Status read_token(const json::Value& tokens, std::string_view key, std::string& target) {
  std::optional<std::string> value;
  TAVO_RETURN_IF_ERROR(read_text_member(tokens, key, value));
  // An absent token is stored as "", so a missing token and an explicitly empty one read the same.
  target = value.value_or("");
  return {};
}

}  // namespace

Result<CodexTokens> read_tokens(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct CodexTokens"));
  CodexTokens tokens;
  TAVO_RETURN_IF_ERROR(read_token(value, "access_token", tokens.access_token));
  TAVO_RETURN_IF_ERROR(read_token(value, "account_id", tokens.account_id));
  TAVO_RETURN_IF_ERROR(read_token(value, "id_token", tokens.id_token));
  TAVO_RETURN_IF_ERROR(read_token(value, "refresh_token", tokens.refresh_token));
  return tokens;
}

json::Ordered to_json(const CodexTokens& tokens) {
  return {{"access_token", tokens.access_token},
          {"account_id", tokens.account_id},
          {"id_token", tokens.id_token},
          {"refresh_token", tokens.refresh_token}};
}

Result<CodexAuthFile> parse_auth_file(std::string_view bytes) {
  TAVO_ASSIGN_OR_RETURN(const auto document, json::parse_strict(bytes));
  if (!document.is_object()) return fail(json::invalid_type(document, "struct CodexAuthFile"));
  CodexAuthFile file;
  // Read through read_optional_string, unlike the other members, so the header's rule that null
  // reads as none applies to this key alone.
  TAVO_ASSIGN_OR_RETURN(file.openai_api_key, json::read_optional_string(json::member(document, "OPENAI_API_KEY")));
  TAVO_RETURN_IF_ERROR(read_text_member(document, "auth_mode", file.auth_mode));
  TAVO_RETURN_IF_ERROR(read_text_member(document, "last_refresh", file.last_refresh));
  // Without a "tokens" key the tokens stay all empty, and read_auth_file then treats the file as
  // having no login.
  if (const json::Value* tokens = json::member(document, "tokens")) {
    TAVO_ASSIGN_OR_RETURN(file.tokens, read_tokens(*tokens));
  }
  return file;
}

Result<std::optional<CodexAuthFile>> read_auth_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    // Only a missing file counts as none. Any other read error, such as a denied permission,
    // fails.
    if (bytes.error().not_found()) return std::optional<CodexAuthFile>{};
    return fail("读取 Codex 登录态失败：" + bytes.error().message);
  }
  auto file = parse_auth_file(*bytes);
  if (!file) return fail("Codex 登录态格式无法识别：" + file.error());
  // A file that parses but carries no token, for example only an API key, reads as no login.
  if (file->tokens.all_empty()) return std::optional<CodexAuthFile>{};
  return std::optional<CodexAuthFile>(std::move(*file));
}

}  // namespace tavo::codex_accounts
