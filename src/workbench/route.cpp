/*
 * Maps each operation to its portal path, its HTTP method and whether it carries the stored token.
 * The three check operations take a request id from the body, and the account listing takes a page
 * number. Both are validated before they are joined into the path, so only checked text reaches
 * the URL. LocalKey has no route at all.
 */
#include "workbench/route.h"

#include <cctype>

namespace tavo::workbench {
namespace {

// Pages run from 1 up to and including this value.
constexpr std::uint64_t kLastAccountPage = 100'000;

// A missing page means page 1. A present page must read as an unsigned number from 1 to
// kLastAccountPage, so 0 and 100001 both fail.
Result<std::uint64_t> account_page(const json::Value& body) {
  const json::Value* page = json::member(body, "page");
  if (page == nullptr) return 1;
  const auto number = json::read_u64(*page);
  if (!number || *number < 1 || *number > kLastAccountPage) return fail("消费记录页码无效");
  return *number;
}

// A 36-byte hexadecimal id with hyphens at the usual four places, in either case.
bool is_request_id(std::string_view id) {
  // 36 bytes is 32 hex digits plus 4 hyphens, in groups of 8, 4, 4, 4 and 12.
  if (id.size() != 36) return false;
  for (std::size_t at = 0; at < id.size(); ++at) {
    const bool hyphen_place = at == 8 || at == 13 || at == 18 || at == 23;
    // The cast keeps bytes above 127 from reaching isxdigit as negative values.
    const bool fits = hyphen_place ? id[at] == '-' : std::isxdigit(static_cast<unsigned char>(id[at])) != 0;
    if (!fits) return false;
  }
  return true;
}

// A missing or non-string requestId fails with one text, and a string of the wrong shape fails
// with another.
Result<std::string> request_id(const json::Value& body) {
  const json::Value* id = json::member(body, "requestId");
  if (id == nullptr || !id->is_string()) return fail("请选择 Key 记录");
  const auto& text = id->get_ref<const std::string&>();
  if (!is_request_id(text)) return fail("Key 记录标识无效");
  // Only hex digits and hyphens pass, so the id can go into a path segment without escaping.
  return text;
}

// get and post are shorthands that fill in the method for the switch below.
Route get(std::string path, bool needs_token) { return {std::move(path), Method::Get, needs_token}; }
Route post(std::string path, bool needs_token) { return {std::move(path), Method::Post, needs_token}; }

}  // namespace

Result<Route> route(Operation operation, const json::Value& body) {
  // These names make the last argument of each case readable as token or open.
  constexpr bool kToken = true;
  constexpr bool kOpen = false;
  switch (operation) {
    case Operation::Session: return get("/api/me", kToken);
    // LocalKey is answered from the local files before any route is needed, so asking for its
    // route is an error.
    case Operation::LocalKey: return fail("仅支持本机 Key 状态读取");
    case Operation::ChangePassword: return post("/api/auth/change-password", kToken);
    case Operation::Login: return post("/api/auth/login", kOpen);
    case Operation::Register: return post("/api/auth/register", kOpen);
    case Operation::EmailCode: return post("/api/auth/email-code", kOpen);
    case Operation::ResetPassword: return post("/api/auth/reset-password", kOpen);
    case Operation::ModelAccount: return get("/api/model-account", kToken);
    case Operation::InitializeModelAccount: return post("/api/model-account/initialize", kToken);
    case Operation::CheckModelAccount: return post("/api/model-account/check", kToken);
    case Operation::ModelCatalog: return get("/api/model-account/catalog", kToken);
    case Operation::ManagedCreateKey: return post("/api/model-account/api-keys", kToken);
    // The id is checked before the path is built, and a bad id stops the request with its own
    // text.
    case Operation::ManagedCheckKey: {
      TAVO_ASSIGN_OR_RETURN(const std::string id, request_id(body));
      return post("/api/model-account/api-key-requests/" + id + "/check", kToken);
    }
    // Reading the billing preference is sent as a POST, even though it only reads.
    case Operation::BillingPreference: return post("/api/billing-preference/read", kToken);
    case Operation::SetBillingPreference: return post("/api/billing-preference", kToken);
    case Operation::ManagedBillingPreference: return get("/api/model-account/billing-preference", kToken);
    case Operation::ManagedSetBillingPreference: return post("/api/model-account/billing-preference", kToken);
    case Operation::Logout: return post("/api/auth/logout", kToken);
    case Operation::Catalog: return get("/api/catalog", kOpen);
    case Operation::WalletCatalog: return get("/api/wallet-catalog", kOpen);
    case Operation::Announcements: return get("/api/announcements", kOpen);
    case Operation::ClientSettings: return get("/api/client/settings", kOpen);
    case Operation::Account: {
      TAVO_ASSIGN_OR_RETURN(const std::uint64_t page, account_page(body));
      // The page size is fixed at 50; for example, page 3 gives /api/account?page=3&page_size=50.
      return get("/api/account?page=" + std::to_string(page) + "&page_size=50", kToken);
    }
    case Operation::Orders: return get("/api/orders", kToken);
    case Operation::Redeem: return post("/api/redeem", kToken);
    case Operation::CheckWalletOrder: {
      TAVO_ASSIGN_OR_RETURN(const std::string id, request_id(body));
      return post("/api/wallet-orders/" + id + "/check", kToken);
    }
    case Operation::Link: return post("/api/new-api-link", kToken);
    case Operation::CreateKey: return post("/api/api-key", kToken);
    case Operation::KeyRequests: return get("/api/api-key-requests", kToken);
    case Operation::CheckKey: {
      TAVO_ASSIGN_OR_RETURN(const std::string id, request_id(body));
      return post("/api/api-key-requests/" + id + "/check", kToken);
    }
    // An error report goes out without a token, so it can be sent while signed out.
    case Operation::Report: return post("/api/client-errors", kOpen);
    case Operation::Cases: return get("/api/support-cases", kToken);
    case Operation::CreateCase: return post("/api/support-cases", kToken);
  }
  return fail("仅支持本机 Key 状态读取");  // unreachable: every operation is listed
}

}  // namespace tavo::workbench
