/*
 * Builds one row per client for the page. It asks the client's adapter for detection and
 * inspection, resolves the installation, and picks a detail text from the installed and configured
 * flags. Codex is handled differently: a found installed version also counts as installed, and
 * configured means either connected to the relay provider or signed in with the official account.
 * detect_clients runs the three detections on the blocking pool, and the whole list fails if any
 * one of them fails.
 */
#include "configuration/detection.h"

#include "clients/codex_update.h"
#include "codex_accounts/login.h"
#include "configuration/session_key.h"
#include "core/client_paths.h"
#include "platform/text.h"

namespace tavo::configuration {
namespace {

constexpr const char* kConnected = "已检测到客户端，当前已接入 TAVO";
constexpr const char* kWrittenNotInstalled = "配置已写入，但未检测到客户端，请先下载安装";

std::string detail_for(ClientKind kind, bool installed, bool configured) {
  // For Codex, configured here can only mean an official login, hence the different text.
  if (installed && configured) return kind == ClientKind::Codex ? "已检测到客户端，当前使用官方账号登录" : kConnected;
  if (installed) return "已检测到客户端，尚未接入 TAVO";
  if (configured) return kWrittenNotInstalled;
  return "未检测到客户端，可先配置，随后下载安装";
}

bool connected_to_relay(const Inspection& inspection) {
  // A relay connection requires a managed config, provider tavo_route, wire API responses and a
  // non-blank base.
  return inspection.managed && inspection.provider == "tavo_route" && inspection.wire_api == "responses" &&
         inspection.api_base && !text::trim(*inspection.api_base).empty();
}

json::Ordered optional_text(const std::optional<std::string>& value) {
  return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

Result<DetectedClient> detect_client(ClientKind kind) {
  TAVO_ASSIGN_OR_RETURN(const auto client, adapter(kind));
  const Detection detection = client->detect();
  // Detection cannot fail, but an inspection failure fails this row and therefore the whole list.
  auto inspected = client->inspect();
  if (!inspected) return fail(inspected.error().display());
  const Inspection& inspection = *inspected;

  DetectedClient row{kind};
  row.config_path = detection.config_path;
  row.executable_path = resolve_client_installation(kind, detection);
  // A client counts as installed if detection says so or an executable was resolved.
  row.installed = detection.installed || row.executable_path.has_value();
  row.configured = inspection.managed;
  row.key_hint = inspection.key_hint;
  row.provider = inspection.provider;
  row.api_base = inspection.api_base;
  row.models = inspection.models;

  if (kind == ClientKind::Codex) {
    // Only whether a version comes back counts.
    const bool version_found = clients::codex_update::installed_version().has_value();
    row.installed = row.installed || version_found;
    const bool official = codex_accounts::codex_official_login();
    // A relay connection takes precedence. The key hint comes from the masked session key in the
    // user environment rather than from the config; a missing variable gives no hint, and a read
    // failure fails the row.
    if (connected_to_relay(inspection)) {
      row.configured = true;
      row.detail = row.installed ? kConnected : kWrittenNotInstalled;
      TAVO_ASSIGN_OR_RETURN(const auto key, read_user_environment(kSessionKeyName));
      row.key_hint = key ? std::optional<std::string>(mask_key(*key)) : std::nullopt;
      return row;
    }
    // Otherwise, configured is just whether an official login exists, which replaces
    // inspection.managed.
    row.configured = official;
  }
  row.detail = detail_for(kind, row.installed, row.configured);
  return row;
}

}  // namespace

json::Ordered DetectedClient::to_json() const {
  json::Ordered models_json = json::Ordered::array();
  for (const auto& model : models) models_json.push_back(model);
  return {{"id", client_id(kind)},
          {"name", display_name(kind)},
          {"installed", installed},
          {"configured", configured},
          {"configPath", config_path.string()},
          {"executablePath", executable_path ? json::Ordered(executable_path->string()) : json::Ordered(nullptr)},
          {"startMenuEntry", nullptr},
          {"detail", detail},
          {"provider", optional_text(provider)},
          {"apiBase", optional_text(api_base)},
          {"keyHint", optional_text(key_hint)},
          {"models", std::move(models_json)}};
}

Result<std::vector<DetectedClient>> detect_clients_blocking() {
  std::vector<DetectedClient> rows;
  // Clients are detected in a fixed order, and the first failure stops the rest.
  for (const ClientKind kind : {ClientKind::Codex, ClientKind::WorkBuddy, ClientKind::Claude}) {
    TAVO_ASSIGN_OR_RETURN(auto row, detect_client(kind));
    rows.push_back(std::move(row));
  }
  return rows;
}

void register_detection_commands(commands::CommandTable& table) {
  table.add({"detect_clients", commands::RunsOn::PoolBlocking, [](commands::Invocation& call) -> commands::Answer {
               auto detected = call.runtime.run_blocking(detect_clients_blocking);
               // The outer error means the pool task itself ended abnormally; the inner one is a
               // detection failure.
               if (!detected) return fail("客户端检测任务异常结束：" + detected.error());
               TAVO_ASSIGN_OR_RETURN(const auto rows, std::move(*detected));
               json::Ordered answer = json::Ordered::array();
               for (const auto& row : rows) answer.push_back(row.to_json());
               return answer;
             }});
}

}  // namespace tavo::configuration
