#include "workbench/request.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/json_fields.h"
#include "workbench/saved_key.h"
#include "workbench/session.h"
#include "workbench/state_folder.h"
#include "workbench/transport.h"

namespace tavo::workbench {
namespace {

json::Value local_key_state(const std::filesystem::path& folder) {
  const auto saved = configured_key_at(folder);
  if (!saved) return {{"configured", false}, {"models", json::Value::array()}};
  return {{"configured", true}, {"models", saved->models}};
}

// The session is dropped before the portal hears of it, so a sign-out holds even when
// the request never arrives.
Result<json::Value> log_out(const std::filesystem::path& folder, std::string_view origin, const Client& client,
                            const json::Value& body, const std::optional<Session>& stored) {
  TAVO_RETURN_IF_ERROR(private_write(session_file(folder), std::nullopt));
  if (stored) (void)send(client, origin, Operation::Logout, body, stored);
  return json::Value{{"ok", true}};
}

Result<json::Value> store_session(const std::filesystem::path& folder, json::Value reply) {
  const json::Value* token = json::member(reply, "token");
  if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().size() < 32) {
    return fail("登录响应未确认");
  }
  Session session{json::Value(), token->get<std::string>()};
  if (const json::Value* customer = json::member(reply, "customer")) session.customer = *customer;
  if (session.customer_id() == nullptr) return fail("账户响应未确认");
  TAVO_RETURN_IF_ERROR(private_write(session_file(folder), session));
  reply.erase("token");
  return reply;
}

// The model range the key was asked for: the body's `models`, every one a string.
std::optional<std::vector<std::string>> requested_models(const json::Value& body) {
  const json::Value* models = json::member(body, "models");
  if (models == nullptr) return std::nullopt;
  auto range = json::read_string_list(*models);
  if (!range) return std::nullopt;
  return std::move(*range);
}

Result<json::Value> store_key(const std::filesystem::path& folder, const json::Value& reply, const json::Value& body,
                              const std::optional<Session>& stored) {
  const json::Value* created = json::member(reply, "key");
  const json::Value* key = created != nullptr ? json::member(*created, "key") : nullptr;
  if (key == nullptr || !key->is_string()) return fail("Key 结果未确认，请查证");
  const auto range = requested_models(body);
  if (!range) return fail("模型范围无效");
  const std::string* customer_id = stored ? stored->customer_id() : nullptr;
  if (customer_id == nullptr) return fail("请先登录");
  TAVO_RETURN_IF_ERROR(private_write(key_file(folder), SavedKey{*customer_id, key->get<std::string>(), *range}));
  return json::Value{{"configuredKey", true}, {"models", *range}};
}

// The local bookkeeping after the portal has answered; a text here means the portal has
// done its part while the local record was not written.
Result<json::Value> settle_reply(const std::filesystem::path& folder, Operation operation, json::Value reply,
                                 const json::Value& body, const std::optional<Session>& stored) {
  switch (operation) {
    case Operation::ChangePassword:
    case Operation::ResetPassword:
      TAVO_RETURN_IF_ERROR(private_write(session_file(folder), std::nullopt));
      return reply;
    case Operation::Login: return store_session(folder, std::move(reply));
    case Operation::ManagedCreateKey:
    case Operation::CreateKey: return store_key(folder, reply, body, stored);
    default: return reply;
  }
}

// Signing in or out replaces the stored session, so a damaged one must not stand in
// their way: they go ahead as if signed out. A file that cannot be read at all still stops
// them, since it could not be replaced either.
bool ignores_damaged_session(Operation operation) {
  return operation == Operation::Login || operation == Operation::Logout;
}

}  // namespace

Result<json::Value> request_at(const std::filesystem::path& folder, std::string_view origin, Operation operation,
                               const json::Value& body) {
  auto read = read_session(session_file(folder));
  if (!read && !(read.error() == kDamagedSessionText && ignores_damaged_session(operation))) {
    return fail(std::move(read.error()));
  }
  const std::optional<Session> stored = read.value_or(std::nullopt);
  if (operation == Operation::LocalKey) return local_key_state(folder);
  if (operation == Operation::Session && !stored) return json::Value{{"customer", nullptr}};
  TAVO_ASSIGN_OR_RETURN(const Client portal_client, client());
  if (operation == Operation::Logout) return log_out(folder, origin, portal_client, body, stored);

  auto reply = send(portal_client, origin, operation, body, stored);
  if (!reply) {
    const bool expired = reply.error() == kSessionExpiredText;
    if (expired && operation != Operation::Login && operation != Operation::Register) {
      TAVO_RETURN_IF_ERROR(private_write(session_file(folder), std::nullopt));
    }
    return reply;
  }
  return settle_reply(folder, operation, std::move(*reply), body, stored);
}

}  // namespace tavo::workbench
