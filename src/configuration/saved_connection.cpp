/*
 * Keeps the last applied relay connection in an owner-only JSON file in the app state folder and
 * hands it out adjusted for a client. Reads go through load_stored_profile, which tells a missing
 * file apart from a damaged one. get_saved_connection rebuilds a missing file from the preferred
 * client's own configuration, and every read path runs normalize_persisted_profile and saves again
 * when that changed something. restore_saved_connection holds the client change lock while it
 * plans, applies and reads back a client's configuration. It puts a published key back when a step
 * fails and records the receipt only on success.
 */
#include "configuration/saved_connection.h"

#include <array>

#include "configuration/key_publication.h"
#include "configuration/read_back.h"
#include "configuration/saved_client_profile.h"
#include "configuration/workbench_gateway.h"
#include "context.h"
#include "core/base_url.h"
#include "core/change_lock.h"
#include "core/client_paths.h"
#include "customer_account/billing_context_file.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/json_fields.h"

namespace tavo::configuration {
namespace {

constexpr const char* kNothingSavedText = "尚未保存兑换后的连接资料。";

// None when the file does not exist: the one case get_saved_connection rebuilds from.
Result<std::optional<PersistedServiceProfile>> load_stored_profile() {
  TAVO_ASSIGN_OR_RETURN(const auto path, service_profile_path());
  // Besides an I/O error, the read has three outcomes: missing, quarantined (the unreadable file
  // was moved aside and its new path is reported), or a parsed value.
  auto outcome = atomic_file::read_json<PersistedServiceProfile>(path, read_persisted_service_profile,
                                                                 {.private_file = true});
  if (!outcome) return fail("读取连接资料失败：" + outcome.error().message);
  // A missing file is not an error here: load_service_profile turns it into the nothing-saved
  // message, and get_saved_connection turns it into a rebuild.
  if (outcome->missing()) return std::optional<PersistedServiceProfile>{};
  if (const auto* set_aside = outcome->quarantined()) {
    return fail("连接资料已损坏，原文件保留在 " + set_aside->string() + "，请重新兑换后再试。");
  }
  return std::optional<PersistedServiceProfile>(*outcome->value());
}

// The relay bases this system writes; only these are ever re-pointed.
bool is_own_relay_base(std::string_view base) {
  const Settings& settings = context().settings;
  // These four are matched exactly after the loop. The test portal's per-project bases only share
  // a prefix, so they are matched by prefix below.
  const std::array<std::string, 4> own = {settings.route_relay_api_base,
                                          std::string(workbench_gateway::kLoopbackOrigin) + "/v1",
                                          settings.portal_production_origin + "/v1",
                                          settings.portal_test_origin + "/v1"};
  for (const auto& candidate : own) {
    if (base == candidate) return true;
  }
  return base.starts_with(settings.portal_test_origin + "/api/customer/");
}

// Removes the ending as many times as it repeats. An empty ending returns the text unchanged,
// which also keeps the loop from spinning.
std::string_view strip_all(std::string_view text, std::string_view ending) {
  while (!ending.empty() && text.ends_with(ending)) text.remove_suffix(ending.size());
  return text;
}

// The API base a request address was built on.
std::string api_base_of(const SavedClientProfile& saved) {
  // Example: a Messages address '<base>/v1/messages' loses '/messages' and then '/v1', giving
  // '<base>'. A Responses address '<base>/v1/responses' keeps its '/v1', giving '<base>/v1'.
  const std::string_view base = strip_all(saved.request_url, request_ending(saved.shape));
  return std::string(saved.shape == ApiShape::Messages ? strip_all(base, "/v1") : base);
}

// The connection a client's own file holds, for the billing context's client; none when
// there is no context or the client holds no usable connection.
Result<std::optional<PersistedServiceProfile>> rebuild_from_client() {
  // Every failure before the save (no billing context, or the client refused or unreadable) yields
  // none rather than an error, so the command answers null. Only a failed save is reported.
  const auto billing = billing_context_or_inferred();
  if (!billing) return std::optional<PersistedServiceProfile>{};
  const auto saved = load_saved_client_profile(billing->preferred_client);
  if (!saved) return std::optional<PersistedServiceProfile>{};
  // The client file holds one model, so it becomes both the only listed model and the default.
  PersistedServiceProfile rebuilt{.api_base = api_base_of(*saved),
                                  .api_key = saved->api_key,
                                  .models = {saved->model},
                                  .default_model = saved->model,
                                  .project_slug = billing->project_slug,
                                  .portal_origin = billing->portal_origin};
  // Normalised for the preferred client and saved unconditionally, so the next read finds the file
  // and does not rebuild again.
  auto normalized = normalize_persisted_profile(std::move(rebuilt), billing->preferred_client);
  TAVO_RETURN_IF_ERROR(save_service_profile(normalized.profile));
  return std::optional<PersistedServiceProfile>(std::move(normalized.profile));
}

}  // namespace

Result<BillingContext> billing_context_or_inferred() {
  // The inference callback gives, for each client kind, the request address from that client's own
  // file. A client that cannot be read passes its error on.
  return customer_account::load_or_infer_billing_context([](ClientKind kind) -> Result<std::string> {
    TAVO_ASSIGN_OR_RETURN(const auto saved, load_saved_client_profile(kind));
    return saved.request_url;
  });
}

json::Ordered PersistedServiceProfile::connection_details() const {
  // The requestUrl key is filled from api_base, the base without a request ending.
  return {{"requestUrl", api_base},
          {"apiKey", api_key},
          {"model", default_model},
          {"projectSlug", project_slug},
          {"portalOrigin", portal_origin}};
}

json::Ordered to_json(const PersistedServiceProfile& profile) {
  return {{"apiBase", profile.api_base},         {"apiKey", profile.api_key},
          {"models", profile.models},            {"defaultModel", profile.default_model},
          {"projectSlug", profile.project_slug}, {"portalOrigin", profile.portal_origin}};
}

// Members are looked up by name, so reading a file back does not depend on the key order to_json
// writes.
Result<PersistedServiceProfile> read_persisted_service_profile(const json::Value& document) {
  PersistedServiceProfile profile;
  TAVO_ASSIGN_OR_RETURN(profile.api_base, json::required_field(document, "apiBase", json::read_string));
  TAVO_ASSIGN_OR_RETURN(profile.api_key, json::required_field(document, "apiKey", json::read_string));
  TAVO_ASSIGN_OR_RETURN(profile.models, json::required_field(document, "models", json::read_string_list));
  TAVO_ASSIGN_OR_RETURN(profile.default_model, json::required_field(document, "defaultModel", json::read_string));
  TAVO_ASSIGN_OR_RETURN(profile.project_slug, json::required_field(document, "projectSlug", json::read_string));
  TAVO_ASSIGN_OR_RETURN(profile.portal_origin, json::required_field(document, "portalOrigin", json::read_string));
  return profile;
}

Result<std::filesystem::path> service_profile_path() {
  TAVO_ASSIGN_OR_RETURN(const auto folder, platform::app_state_dir());
  return folder / "service-profile.json";
}

Result<PersistedServiceProfile> load_service_profile() {
  TAVO_ASSIGN_OR_RETURN(auto stored, load_stored_profile());
  if (!stored) return fail(kNothingSavedText);
  return std::move(*stored);
}

Status save_service_profile(const PersistedServiceProfile& profile) {
  TAVO_ASSIGN_OR_RETURN(const auto path, service_profile_path());
  // The relay key is kept in clear (a restore and the Codex launch need it): owner-only.
  auto written = atomic_file::write_json(path, to_json(profile), {.private_file = true});
  if (!written) return fail("保存连接资料失败：" + written.error().message);
  return {};
}

NormalizedProfile normalize_persisted_profile(PersistedServiceProfile profile, ClientKind kind) {
  NormalizedProfile result{std::move(profile)};
  PersistedServiceProfile& normalized = result.profile;
  // Example: a stored slug 'codex-8debbf98' becomes 'codex', and changed is set.
  if (const auto renamed = workbench_gateway::renamed_project_slug(normalized.project_slug);
      renamed && *renamed != normalized.project_slug) {
    normalized.project_slug = std::string(*renamed);
    result.changed = true;
  }
  // The base is rewritten separately because it can carry the legacy slug inside its path, as the
  // test portal's per-project bases do.
  if (auto base = workbench_gateway::replace_legacy_project_slug(normalized.api_base); base != normalized.api_base) {
    normalized.api_base = std::move(base);
    result.changed = true;
  }
  const std::string expected =
      workbench_gateway::api_base_for_client(normalized.portal_origin, kind, normalized.project_slug);
  // Trailing slashes are ignored in the comparison. A base that differs from the expected one only
  // by a trailing slash is left as stored and does not count as a change.
  const std::string compared = core::without_trailing_slashes(normalized.api_base);
  // Only bases this system writes are re-pointed. Example: for Claude Code with a
  // production-portal profile, a stored '<production origin>/v1' is one of the system's own bases
  // and differs from the expected route relay base, so it is replaced by that base.
  if (is_own_relay_base(compared) && compared != expected) {
    normalized.api_base = expected;
    result.changed = true;
  }
  return result;
}

Result<PersistedServiceProfile> load_service_profile_for_client(ClientKind kind) {
  TAVO_ASSIGN_OR_RETURN(auto stored, load_service_profile());
  auto normalized = normalize_persisted_profile(std::move(stored), kind);
  // Saving only on a change avoids rewriting the file on every read.
  if (normalized.changed) TAVO_RETURN_IF_ERROR(save_service_profile(normalized.profile));
  return std::move(normalized.profile);
}

Result<std::optional<PersistedServiceProfile>> get_saved_connection() {
  TAVO_ASSIGN_OR_RETURN(auto stored, load_stored_profile());
  if (!stored) return rebuild_from_client();
  const auto billing = billing_context_or_inferred();
  // Without a billing context, the stored profile is normalised as for Codex.
  const ClientKind kind = billing ? billing->preferred_client : ClientKind::Codex;
  auto normalized = normalize_persisted_profile(std::move(*stored), kind);
  if (normalized.changed) TAVO_RETURN_IF_ERROR(save_service_profile(normalized.profile));
  return std::optional<PersistedServiceProfile>(std::move(normalized.profile));
}

Result<ApplyResult> restore_saved_connection(ClientKind kind, commands::AppState& state) {
  // The lock is held until the function returns, across plan, apply, read-back and the state
  // updates, so no other client change can interleave.
  TAVO_ASSIGN_OR_RETURN(const auto lock, core::ClientChangeLock::acquire());
  TAVO_ASSIGN_OR_RETURN(const auto saved, load_service_profile_for_client(kind));
  // Only the four connection values go to the adapter. The project slug and portal origin stay in
  // the stored file.
  const core::ServiceProfile profile{saved.api_base, saved.api_key, saved.models, saved.default_model};
  TAVO_ASSIGN_OR_RETURN(const auto client, adapter(kind));
  auto plan = client->plan(profile);
  if (!plan) return fail("生成恢复方案失败：" + plan.error().display());

  std::optional<KeyPublication> published;
  // Only Codex reads the key from the session environment, so only its restore publishes the key
  // before the apply.
  if (kind == ClientKind::Codex) {
    TAVO_ASSIGN_OR_RETURN(published, KeyPublication::publish(profile.api_key));
  }
  // Each failure after publishing calls this, so the session does not keep a key whose
  // configuration was not applied.
  const auto put_key_back = [&published] {
    if (published) published->put_back();
  };
  auto receipt = client->apply(*plan);
  if (!receipt) {
    put_key_back();
    return fail("恢复 " + std::string(display_name(kind)) + " 配置失败：" + receipt.error().display());
  }
  if (auto verified = verify_read_back(*client, profile); !verified) {
    (void)client->rollback(*receipt);
    put_key_back();
    return fail("恢复后的配置回读验证失败：" + verified.error().display());
  }

  // State is updated only after a verified apply, and the receipt is appended to the list the
  // rollback records are kept in.
  TAVO_RETURN_IF_ERROR(state.receipts.with([&](std::vector<ApplyReceipt>& receipts) { receipts.push_back(*receipt); }));
  TAVO_RETURN_IF_ERROR(state.service_profile.set(profile));
  if (published) {
    // The key to put back stays the one from before the last apply; what the variable
    // now holds is this key, which a rollback must recognise as ours.
    TAVO_RETURN_IF_ERROR(state.previous_api_key.with([&](std::optional<SessionKeyChange>& change) {
      if (change) change->published = profile.api_key;
    }));
  }
  return ApplyResult{*receipt, "已从兑换记录恢复 TAVO 请求地址和 API Key。"};
}

void register_saved_connection_commands(commands::CommandTable& table) {
  // Answers the connection details, or JSON null when nothing is saved and nothing can be rebuilt.
  table.add({"get_saved_connection", commands::RunsOn::Main, [](commands::Invocation&) -> commands::Answer {
               TAVO_ASSIGN_OR_RETURN(const auto saved, get_saved_connection());
               return saved ? saved->connection_details() : json::Ordered(nullptr);
             }});
  table.add({"restore_saved_connection", commands::RunsOn::Main, [](commands::Invocation& call) -> commands::Answer {
               // The client kind comes from the clientId argument, so a bad value fails before the
               // lock or any file is touched.
               TAVO_ASSIGN_OR_RETURN(const ClientKind kind, call.args.client("clientId"));
               TAVO_ASSIGN_OR_RETURN(const auto restored, restore_saved_connection(kind, call.state));
               return restored.to_json();
             }});
}

}  // namespace tavo::configuration
