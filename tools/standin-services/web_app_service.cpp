/*
 * An in-memory JSON web service for a page: accounts, sessions, e-mail codes, one-time redeem
 * codes and events all live in one State. Every route handler reaches that State through route(),
 * which holds mutex_ during the call. route() also turns a thrown Refusal or a JSON error into a
 * status and {"error": text}. mount registers the page-origin CORS handling, the /app-api routes
 * and the update manifest. Times come from options_.now() and are formatted in UTC. Nothing is
 * written to disk, so all state ends with the process.
 */
#include "web_app_service.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <regex>
#include <string_view>

namespace tavo::standin {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// Credited at registration. The invite bonus is credited to both the new account and its inviter.
constexpr int kSignupBonus = 2;
constexpr int kInviteBonus = 5;
// The check-in reward for streak day n (1 to 7) is kCheckinCycle[n-1].
constexpr std::array<int, 7> kCheckinCycle{1, 1, 2, 2, 3, 3, 5};
// Only reported in the ops answer.
constexpr double kPlusAt = 200;
constexpr auto kEmailCodeLifetime = std::chrono::minutes(10);

// A refused request: the status and the text the page shows.
struct Refusal {
  int status;
  std::string text;
};

struct LedgerEntry {
  std::string id, text, date;
  // The signed change to points.
  double delta;
};

struct Order {
  std::string id, plan_id, method;
  double points, amount;
  std::string date;
};

// The password is kept as given and compared exactly at login. Ledger and orders stay newest first
// because new items are inserted at the front.
struct Account {
  std::string id, nickname, email, password, since;
  double points = 0;
  double total_paid = 0;
  int streak = 0;
  std::string last_checkin;  // yyyy-mm-dd
  std::string invite_code, sub_plan, sub_expire, api_key;
  std::vector<LedgerEntry> ledger;  // newest first
  std::vector<Order> orders;        // newest first
  std::vector<std::string> rewarded_tools;
};

struct EmailCode {
  std::string code;
  Clock::time_point expires;
};

// amount is added to total_paid and bonus is credited as points. Only the "card" kind sets a
// subscription, lasting `days`.
struct Grant {
  std::string kind, plan_id;
  double amount, bonus;
  int days;
};

std::string random_text(std::size_t length, std::string_view alphabet) {
  // One generator per thread, seeded once from random_device.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string text;
  for (std::size_t index = 0; index < length; ++index) text += alphabet[generator() % alphabet.size()];
  return text;
}

std::string random_hex(std::size_t length) { return random_text(length, "0123456789abcdef"); }

// gmtime_r gives UTC, so day boundaries follow UTC, not local time.
std::string format_time(Clock::time_point time, const char* pattern) {
  const std::time_t seconds = Clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, pattern, &parts);
  return text;
}

std::string day_of(Clock::time_point time) { return format_time(time, "%Y-%m-%d"); }

bool valid_email(const std::string& email) {
  static const std::regex pattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]{2,}$)");
  return std::regex_match(email, pattern);
}

// A missing or non-string field gives "", so handlers test for an empty value instead of for
// presence.
std::string text_field(const json& body, const char* name) {
  const auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string relay_origin(const std::string& api_base) {
  const auto end = api_base.rfind("/v1");
  return end != std::string::npos && end + 3 == api_base.size() ? api_base.substr(0, end) : api_base;
}

json announcements() {
  return json::array({
      {{"id", "welcome"}, {"updatedAt", "2026-12-01"}, {"tone", "promo"}, {"title", "新用户注册即送积分"},
       {"body", "注册后在主界面选一个工具，点「启动」即可使用。\n积分按实际用量扣。"}},
      {{"id", "maintenance"}, {"updatedAt", "2026-12-10"}, {"tone", "info"}, {"title", "中转线路例行维护已完成"}},
  });
}

// Prices sit under "usd" with short keys, and the service only passes them through.
json price_rows() {
  const auto row = [](const char* model, const char* segment, json usd) {
    return json{{"model", model}, {"segment", segment}, {"usd", std::move(usd)}};
  };
  json rows = json::array();
  rows.push_back(row("deepseek-v4.1-flash", "全部", {{"p", 0.3}, {"c", 1.2}, {"cr", 0.3}}));
  rows.push_back(row("gpt-5.6-luna", "≤ 272K", {{"p", 2.2}, {"c", 10}, {"cr", 0.2}, {"cc", 2.2}}));
  rows.push_back(row("gpt-5.6-luna", "> 272K", {{"p", 4.4}, {"c", 15}, {"cr", 0.4}, {"cc", 4.4}}));
  for (const char* model : {"gpt-6-luna", "gpt-6-sol", "gpt-6.1-sol"}) {
    rows.push_back(row(model, "≤ 272K", {{"p", 2.2}, {"c", 10}, {"cr", 0.2}}));
    rows.push_back(row(model, "> 272K", {{"p", 4.4}, {"c", 15}, {"cr", 0.4}}));
  }
  rows.push_back(row("gpt-5.6-terra", "≤ 272K", {{"p", 2.5}, {"c", 15}, {"cr", 2.5}, {"cc", 3.125}}));
  rows.push_back(row("gpt-5.6-terra", "> 272K", {{"p", 5}, {"c", 22.5}, {"cr", 5}, {"cc", 6.25}}));
  rows.push_back(row("gpt-5.6-sol", "≤ 272K", {{"p", 5}, {"c", 30}, {"cr", 5}, {"cc", 6.25}}));
  rows.push_back(row("gpt-5.6-sol", "> 272K", {{"p", 10}, {"c", 45}, {"cr", 10}, {"cc", 12.5}}));
  rows.push_back(row("gpt-6-astra", "≤ 272K", {{"p", 10}, {"c", 50}, {"cr", 1}, {"cc", 12.5}}));
  rows.push_back(row("gpt-6-astra", "> 272K", {{"p", 20}, {"c", 75}, {"cr", 2}, {"cc", 25}}));
  for (const char* model : {"gpt-image-2", "gpt-image-2.5-flare", "gpt-image-2.5-sunburst"}) {
    rows.push_back(row(model, "全部", {{"p", 5}, {"c", 30}, {"cr", 1.25}, {"img", 8}, {"img_cr", 2}}));
  }
  return rows;
}

// The model a client is configured with: the whole-family entries stand for a concrete
// model, and a customer who never paid runs the free model.
std::string served_model(const std::string& client, const std::string& requested, const Account& account) {
  // An empty request, or one containing the whole-family marker, becomes the per-client default.
  // An account with total_paid of 0 or less then gets the free model, unless the name starts with
  // "claude-". For example, codex with nothing requested gives gpt-6-sol for a paying account and
  // deepseek-v4.1-flash for an unpaid one.
  std::string model = requested;
  if (model.empty() || model.find("全模型") != std::string::npos) {
    model = client == "codex" ? "gpt-6-sol" : client == "claude" ? "claude-sonnet-4-6" : "deepseek-v4.1-flash";
  }
  if (account.total_paid <= 0 && model.rfind("claude-", 0) != 0) return "deepseek-v4.1-flash";
  return model;
}

}  // namespace

struct WebAppService::State {
  std::vector<Account> accounts;
  // Sessions never expire; only a logout erases one.
  std::map<std::string, std::string> sessions;  // token -> account id
  std::map<std::string, Grant> redeem_codes;    // unused codes
  std::map<std::string, EmailCode> email_codes; // e-mail -> the code last sent there
  std::vector<json> events;

  // A linear scan with an exact comparison, so e-mails differing in letter case are different
  // accounts.
  Account* find_by_email(const std::string& email) {
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const Account& account) { return account.email == email; });
    return found == accounts.end() ? nullptr : &*found;
  }

  // Only an exact "Bearer " prefix counts, and the token is the rest of the header. A token whose
  // account is gone also gives nullptr.
  Account* signed_in(const httplib::Request& request) {
    const std::string header = request.get_header_value("authorization");
    if (header.rfind("Bearer ", 0) != 0) return nullptr;
    const auto session = sessions.find(header.substr(7));
    if (session == sessions.end()) return nullptr;
    for (auto& account : accounts) {
      if (account.id == session->second) return &account;
    }
    return nullptr;
  }

  // The 401 Refusal thrown here is what route() turns into the response.
  Account& require_account(const httplib::Request& request) {
    Account* account = signed_in(request);
    if (account == nullptr) throw Refusal{401, "请先登录"};
    return *account;
  }

  std::string open_session(const Account& account) {
    const std::string token = "tv_" + random_hex(40);
    sessions[token] = account.id;
    return token;
  }

  // The nickname is the part before '@'. The invite code is "TV" plus 6 hex digits, uppercased.
  Account& create(const std::string& email, const std::string& password, Clock::time_point now) {
    Account account;
    account.id = "u-" + random_hex(8);
    account.email = email;
    account.password = password;
    account.nickname = email.substr(0, email.find('@'));
    account.since = day_of(now);
    account.invite_code = "TV" + random_hex(6);
    std::transform(account.invite_code.begin(), account.invite_code.end(), account.invite_code.begin(), ::toupper);
    account.api_key = "sk-tavo-" + random_hex(32);
    accounts.push_back(std::move(account));
    return accounts.back();
  }
};

namespace {

// Adds delta to points and prepends the ledger entry, stamped to the minute.
void credit(Account& account, double delta, const std::string& text, Clock::time_point now) {
  account.points += delta;
  account.ledger.insert(account.ledger.begin(), LedgerEntry{"l-" + random_hex(8), text, format_time(now, "%Y-%m-%d %H:%M"), delta});
}

// checkedToday compares the last check-in with today's UTC day. apiBase is the relay base without
// a trailing "/v1".
json account_json(const Account& account, Clock::time_point now, const std::string& relay_api_base) {
  return {
      {"id", account.id},
      {"nickname", account.nickname},
      {"email", account.email},
      {"since", account.since},
      {"points", account.points},
      {"totalPaid", account.total_paid},
      {"streak", account.streak},
      {"checkedToday", account.last_checkin == day_of(now)},
      {"inviteCode", account.invite_code},
      {"subPlan", account.sub_plan},
      {"subExpire", account.sub_expire},
      {"apiKey", account.api_key},
      {"apiBase", relay_origin(relay_api_base)},
      {"gatewayError", ""},
  };
}

}  // namespace

// Only requests whose Origin header equals `origin` exactly get CORS headers. Their preflight gets
// 204 with the allowed methods and headers, cacheable for 600 seconds, and every other preflight
// gets 403. The post-routing handler adds Allow-Origin to each response for that origin.
void allow_page_origin(httplib::Server& server, const std::string& origin) {
  // Others get no permission.
  server.Options(R"(/app-api/.*)", [origin](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("origin") != origin) {
      response.status = 403;
      return;
    }
    response.status = 204;
    response.set_header("Access-Control-Allow-Methods", "GET, POST");
    response.set_header("Access-Control-Allow-Headers", "content-type, authorization, x-tv-client, x-tv-version");
    response.set_header("Access-Control-Max-Age", "600");
  });
  server.set_post_routing_handler([origin](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("origin") == origin) {
      response.set_header("Access-Control-Allow-Origin", origin);
      response.set_header("Vary", "Origin");
    }
  });
}

// The demo account gets its 20 points through credit, so its ledger starts with one entry. Each
// redeem code maps to {kind, plan_id, amount, bonus, days}.
WebAppService::WebAppService(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
  const auto now = options_.now();
  Account& demo = state_->create(kDemoEmail, kDemoPassword, now);
  demo.nickname = "体验用户";
  credit(demo, 20, "注册赠送", now);
  state_->redeem_codes = {
      {"TV-DEMO-TOPUP-0050", {"topup", "topup", 50, 50, 0}},
      {"TV-DEMO-PRO5X-0001", {"card", "pro5x", 249, 300, 30}},
      {"TV-DEMO-TRIAL-0001", {"card", "deepseek", 1.9, 5, 7}},
  };
}

WebAppService::~WebAppService() = default;

// Every handler runs under mutex_, so concurrent server threads see State one request at a time. A
// Refusal yields its status, and a json::exception (parse or type error) yields 400; the JSON
// answer is set in each of these cases. Any method string other than "GET" registers a POST route.
void WebAppService::route(httplib::Server& server, const std::string& method, const std::string& path, Handler handler) {
  auto serve = [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    json answer;
    try {
      const std::lock_guard lock(mutex_);
      answer = handler(request, response, *state_);
    } catch (const Refusal& refusal) {
      response.status = refusal.status;
      answer = {{"error", refusal.text}};
    } catch (const json::exception&) {
      response.status = 400;
      answer = {{"error", "请求格式不正确"}};
    }
    response.set_content(answer.dump(), "application/json; charset=utf-8");
  };
  if (method == "GET") server.Get(path, serve);
  else server.Post(path, serve);
}

void WebAppService::mount(httplib::Server& server) {
  const std::string relay = options_.relay_api_base;
  // These lambdas capture this, so the service must outlive the server it is mounted on.
  const auto now = [this] { return options_.now(); };
  const auto body_of = [](const httplib::Request& request) {
    // An empty body is treated as {}. Malformed text throws json::exception, which route() maps to
    // 400.
    json body = json::parse(request.body.empty() ? "{}" : request.body);
    if (!body.is_object()) throw Refusal{400, "请求格式不正确"};
    return body;
  };

  allow_page_origin(server, options_.allowed_origin);

  route(server, "GET", "/app-api/announcements", [](auto&, auto&, State&) { return json{{"items", announcements()}}; });

  // Any object is stored as it is; no shown route reads the events back.
  route(server, "POST", "/app-api/events", [body_of](const httplib::Request& request, auto&, State& state) {
    state.events.push_back(body_of(request));
    return json::object();
  });

  // Without a valid session this answers account null rather than 401.
  route(server, "GET", "/app-api/auth", [now, relay](const httplib::Request& request, auto&, State& state) {
    const Account* account = state.signed_in(request);
    return json{{"account", account ? account_json(*account, now(), relay) : json(nullptr)}};
  });

  // Logout needs no valid session and always succeeds. Register checks, in order: the e-mail form,
  // a password of at least 8 characters, no existing account (409), a matching unexpired code, and
  // an existing invite code.
  route(server, "POST", "/app-api/auth", [now, relay, body_of](const httplib::Request& request, auto&, State& state) {
    const json body = body_of(request);
    const std::string action = text_field(body, "action");
    if (action == "logout") {
      const std::string header = request.get_header_value("authorization");
      if (header.rfind("Bearer ", 0) == 0) state.sessions.erase(header.substr(7));
      return json::object();
    }
    const std::string email = text_field(body, "email");
    const std::string password = text_field(body, "password");
    if (action == "login") {
      Account* account = state.find_by_email(email);
      if (account == nullptr || account->password != password) throw Refusal{400, "邮箱或密码错误"};
      return json{{"account", account_json(*account, now(), relay)}, {"token", state.open_session(*account)}};
    }
    if (action != "register") throw Refusal{400, "不支持的操作"};
    if (!valid_email(email)) throw Refusal{400, "请输入有效的邮箱地址"};
    if (password.size() < 8) throw Refusal{400, "密码至少 8 位"};
    if (state.find_by_email(email) != nullptr) throw Refusal{409, "该邮箱已注册，请直接登录"};
    const auto sent = state.email_codes.find(email);
    // A code stops being valid at the exact instant it expires.
    if (sent == state.email_codes.end() || sent->second.code != text_field(body, "code") || sent->second.expires <= now()) {
      throw Refusal{400, "邮箱验证码不正确或已过期"};
    }
    const std::string invite = text_field(body, "invite");
    Account* inviter = nullptr;
    for (auto& candidate : state.accounts) {
      if (!invite.empty() && candidate.invite_code == invite) inviter = &candidate;
    }
    if (!invite.empty() && inviter == nullptr) throw Refusal{400, "邀请码不存在"};
    // The code is consumed only after every check passes, so a rejected attempt leaves it usable
    // until it expires.
    state.email_codes.erase(sent);
    Account& account = state.create(email, password, now());
    // A new account gets 2 points. With a valid invite, it and the inviter each gain 5 more, so
    // the new account starts with 7.
    credit(account, kSignupBonus, "注册赠送", now());
    if (inviter != nullptr) {
      credit(account, kInviteBonus, "邀请注册奖励", now());
      credit(*inviter, kInviteBonus, "邀请好友奖励", now());
    }
    return json{{"account", account_json(account, now(), relay)}, {"token", state.open_session(account)}};
  });

  route(server, "POST", "/app-api/checkin", [now, relay](const httplib::Request& request, auto&, State& state) {
    Account& account = state.require_account(request);
    const std::string today = day_of(now());
    if (account.last_checkin == today) throw Refusal{400, "今天已经签到过了"};
    const std::string yesterday = day_of(now() - std::chrono::hours(24));
    // For example, a last check-in yesterday with streak 3 gives 4. Streak 7 wraps to 7%7+1 = 1,
    // and any longer gap resets to 1.
    account.streak = account.last_checkin == yesterday ? account.streak % 7 + 1 : 1;
    account.last_checkin = today;
    // The streak is always 1 to 7 here, so the index is 0 to 6: day 4 gains kCheckinCycle[3] = 2.
    const int gain = kCheckinCycle[static_cast<std::size_t>(account.streak - 1)];
    credit(account, gain, "每日签到", now());
    return json{{"account", account_json(account, now(), relay)}, {"gain", gain}, {"day", account.streak}};
  });

  route(server, "GET", "/app-api/ledger", [](const httplib::Request& request, auto&, State& state) {
    const Account& account = state.require_account(request);
    json entries = json::array();
    for (const auto& entry : account.ledger) {
      entries.push_back({{"id", entry.id}, {"text", entry.text}, {"date", entry.date}, {"delta", entry.delta}});
    }
    json orders = json::array();
    for (const auto& order : account.orders) {
      orders.push_back({{"id", order.id}, {"planId", order.plan_id}, {"method", order.method},
                        {"points", order.points}, {"amount", order.amount}, {"date", order.date}});
    }
    return json{{"entries", entries}, {"orders", orders}};
  });

  // groupRatio and usdCny are fixed; updatedAt is the current time.
  route(server, "GET", "/app-api/pricing", [now](auto&, auto&, State&) {
    return json{{"rows", price_rows()}, {"groupRatio", 0.2}, {"usdCny", 7.3}, {"updatedAt", format_time(now(), "%Y-%m-%dT%H:%M:%SZ")}};
  });

  // The desktop release is copied into the handler at mount time.
  route(server, "GET", "/app-api/ops", [desktop = options_.desktop_release](auto&, auto&, State&) {
    return json{
        {"signupBonus", kSignupBonus},
        {"inviteBonus", kInviteBonus},
        {"inviteRebate", 15},
        {"zhBonus", 1},
        {"tools", {{"codex", true}, {"claude", true}, {"workbuddy", true}, {"customApi", true}}},
        {"checkinCycle", kCheckinCycle},
        {"plusAt", kPlusAt},
        {"desktop", desktop},
    };
  });

  route(server, "GET", "/app-api/claude-mirror", [mirror = options_.claude_mirror](auto&, auto&, State&) { return mirror; });

  // Always reports that an e-mail code is required.
  route(server, "GET", "/app-api/email-code", [](auto&, auto&, State&) { return json{{"required", true}}; });

  // A new request for the same address replaces the earlier code and restarts its 10 minutes.
  // Delivery is skipped when no callback was given.
  route(server, "POST", "/app-api/email-code", [deliver = options_.deliver_email_code, now, body_of](const httplib::Request& request, auto&, State& state) {
    const std::string email = text_field(body_of(request), "email");
    if (!valid_email(email)) throw Refusal{400, "请输入有效的邮箱地址"};
    if (state.find_by_email(email) != nullptr) throw Refusal{409, "该邮箱已注册，请直接登录"};
    const std::string code = random_text(6, "0123456789");
    state.email_codes[email] = {code, now() + kEmailCodeLifetime};
    if (deliver) deliver(email, code);
    return json::object();
  });

  // Grants 1 point once per tool name per account, and an empty name counts as a tool too. Later
  // calls return granted 0.
  route(server, "POST", "/app-api/reward", [now, relay, body_of](const httplib::Request& request, auto&, State& state) {
    Account& account = state.require_account(request);
    const std::string tool = text_field(body_of(request), "tool");
    int granted = 0;
    if (std::find(account.rewarded_tools.begin(), account.rewarded_tools.end(), tool) == account.rewarded_tools.end()) {
      account.rewarded_tools.push_back(tool);
      granted = 1;
      credit(account, granted, "汉化奖励", now());
    }
    return json{{"granted", granted}, {"account", account_json(account, now(), relay)}};
  });

  // The stand-in sends nothing outside: it judges the address by its form only.
  route(server, "POST", "/app-api/test-endpoint", [body_of](const httplib::Request& request, auto&, State& state) {
    // Called only for its 401 when no one is signed in.
    state.require_account(request);
    const json body = body_of(request);
    const std::string url = text_field(body, "url");
    if (url.rfind("https://", 0) != 0) return json{{"ok", false}, {"error", "API 地址需要以 https:// 开头"}};
    if (text_field(body, "key").empty()) return json{{"ok", false}, {"error", "缺少 API Key"}};
    const std::string model = text_field(body, "model");
    // ms is computed from the URL's length: a 30-character URL gives 80 + 30 = 110.
    return json{{"ok", true}, {"ms", 80 + static_cast<int>(url.size() % 50)}, {"modelFound", !model.empty()}};
  });

  // Only clients named as query parameters appear, and each parameter's value is the requested
  // model.
  route(server, "GET", "/app-api/client-config", [relay](const httplib::Request& request, auto&, State& state) {
    const Account& account = state.require_account(request);
    json tools = json::object();
    for (const char* client : {"codex", "claude", "workbuddy", "claude-code"}) {
      if (!request.has_param(client)) continue;
      tools[client] = {{"baseUrl", relay}, {"model", served_model(client, request.get_param_value(client), account)}};
    }
    return json{{"apiKey", account.api_key}, {"tools", tools}};
  });

  // The code is erased before anything is credited, so each one works once. For example,
  // TV-DEMO-PRO5X-0001 adds 249 to totalPaid, prepends an order with 0 points, credits 300 and
  // sets plan pro5x expiring 720 hours later.
  route(server, "POST", "/app-api/redeem", [now, body_of](const httplib::Request& request, auto&, State& state) {
    Account& account = state.require_account(request);
    const auto code = state.redeem_codes.find(text_field(body_of(request), "code"));
    if (code == state.redeem_codes.end()) throw Refusal{400, "兑换码无效或已使用"};
    const Grant grant = code->second;
    state.redeem_codes.erase(code);
    // A positive total_paid also lifts the free-model rule in served_model.
    account.total_paid += grant.amount;
    account.orders.insert(account.orders.begin(), Order{"o-" + random_hex(8), grant.plan_id, "card", 0, grant.amount,
                                                        format_time(now(), "%Y-%m-%d %H:%M")});
    credit(account, grant.bonus, grant.kind == "card" ? "订阅卡赠送" : "积分充值", now());
    if (grant.kind == "card") {
      account.sub_plan = grant.plan_id;
      account.sub_expire = format_time(now() + std::chrono::hours(24 * grant.days), "%Y-%m-%dT%H:%M:%SZ");
    }
    return json{{"grant", {{"kind", grant.kind}, {"planId", grant.plan_id}, {"amount", grant.amount}, {"bonus", grant.bonus}}}};
  });

  // Without a manifest this answers 204 with no body; otherwise the text is served as given. It
  // reads only its captured copy, so it takes no lock.
  server.Get("/updates/latest.json", [manifest = options_.update_manifest](const httplib::Request&, httplib::Response& response) {
    if (!manifest) {
      response.status = 204;
      return;
    }
    response.set_content(*manifest, "application/json");
  });
}

}  // namespace tavo::standin
