/*
 * Registers the customer portal account's named commands in a command table and supplies a handler
 * for each. Every handler reads its arguments from the invocation by name, calls one account
 * operation with them, and turns that operation's result into an answer. Operations that return
 * data go through record_answer, while logout and the billing preference, which return only a
 * status, go through null_or_error. All handlers except read_session and query_account begin with
 * portal_arguments, so portalOrigin and projectSlug are read before any other argument.
 * Registration and password reset share with_code_and_password and differ only in the operation it
 * is handed.
 */
#include "customer_account/account_commands.h"

#include "customer_account/account_overview.h"
#include "customer_account/account_summary.h"
#include "customer_account/billing_preference.h"
#include "customer_account/key_link.h"
#include "customer_account/points_recharge.h"
#include "customer_account/service_access.h"
#include "customer_account/sign_in.h"
#include "customer_account/sign_up.h"

namespace tavo::customer_account {
namespace {

// Every account command but the stored-session read names its portal and project first.
struct Portal {
  std::string origin;
  std::string slug;
};

// Reads portalOrigin, then projectSlug, as text; the first read that fails is returned as the
// error, so a caller never gets a Portal with one field unread.
Result<Portal> portal_arguments(const commands::ArgReader& args) {
  Portal portal;
  TAVO_ASSIGN_OR_RETURN(portal.origin, args.text("portalOrigin"));
  TAVO_ASSIGN_OR_RETURN(portal.slug, args.text("projectSlug"));
  return portal;
}

// email is required while purpose may be absent; the optional is passed on unchanged for
// request_customer_email_code to interpret.
commands::Answer request_email_code(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  TAVO_ASSIGN_OR_RETURN(const std::string email, call.args.text("email"));
  TAVO_ASSIGN_OR_RETURN(const auto purpose, call.args.optional_text("purpose"));
  return commands::record_answer(request_customer_email_code(portal.origin, portal.slug, email, purpose));
}

// Registration and reset take the same arguments.
template <class Operation>
commands::Answer with_code_and_password(commands::Invocation& call, Operation&& operation) {
  // Arguments are read as portal, email, code and password in that order, so when several are
  // missing the error names the first of them.
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  TAVO_ASSIGN_OR_RETURN(const std::string email, call.args.text("email"));
  TAVO_ASSIGN_OR_RETURN(const std::string code, call.args.text("code"));
  TAVO_ASSIGN_OR_RETURN(const std::string password, call.args.text("password"));
  return commands::record_answer(operation(portal.origin, portal.slug, email, code, password));
}

commands::Answer login(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  TAVO_ASSIGN_OR_RETURN(const std::string email, call.args.text("email"));
  TAVO_ASSIGN_OR_RETURN(const std::string password, call.args.text("password"));
  return commands::record_answer(login_customer_account(portal.origin, portal.slug, email, password));
}

// Logout yields no data: null_or_error turns a successful status into a null answer.
commands::Answer logout(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  return commands::null_or_error(logout_customer_account(portal.origin, portal.slug));
}

// Takes no arguments and reads only the stored session file; a signed-out state answers null
// rather than failing.
commands::Answer read_session(commands::Invocation&) {
  TAVO_ASSIGN_OR_RETURN(const auto stored, load_customer_session());
  return stored ? to_json(*stored) : json::Ordered(nullptr);
}

commands::Answer query_overview(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  // The cursor is not checked here; query_customer_account rejects one that is not 36 characters
  // of hex digits or dashes.
  TAVO_ASSIGN_OR_RETURN(const auto cursor, call.args.optional_text("walletCursor"));
  return commands::record_answer(query_customer_account(portal.origin, portal.slug, cursor));
}

commands::Answer query_access(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  // The same operation as configure_access, called with no selection.
  return commands::record_answer(customer_service_access(portal.origin, portal.slug, std::nullopt));
}

commands::Answer configure_access(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  // selection is taken as a raw JSON value and moved into the call, with no check of its shape
  // here.
  TAVO_ASSIGN_OR_RETURN(json::Value selection, call.args.value("selection"));
  return commands::record_answer(customer_service_access(portal.origin, portal.slug, std::move(selection)));
}

commands::Answer set_billing_preference(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  // usageMode is checked against the accepted modes by set_customer_billing_preference, not here;
  // allowPointsFallback must be a boolean argument.
  TAVO_ASSIGN_OR_RETURN(const std::string usage_mode, call.args.text("usageMode"));
  TAVO_ASSIGN_OR_RETURN(const bool allow_points_fallback, call.args.boolean("allowPointsFallback"));
  return commands::null_or_error(
      set_customer_billing_preference(portal.origin, portal.slug, usage_mode, allow_points_fallback));
}

commands::Answer recharge_points(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  TAVO_ASSIGN_OR_RETURN(const std::string code, call.args.text("code"));
  return commands::record_answer(recharge_customer_account_points(portal.origin, portal.slug, code));
}

commands::Answer link_key(commands::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const Portal portal, portal_arguments(call.args));
  TAVO_ASSIGN_OR_RETURN(const std::string customer_key, call.args.text("customerKey"));
  return commands::record_answer(link_customer_account_key(portal.origin, portal.slug, customer_key));
}

}  // namespace

void register_customer_account_commands(commands::CommandTable& table) {
  using commands::RunsOn;
  table.add({"request_customer_email_code", RunsOn::Pool, request_email_code});
  table.add({"register_customer_account", RunsOn::Pool,
             [](commands::Invocation& call) { return with_code_and_password(call, register_customer_account); }});
  table.add({"reset_customer_account_password", RunsOn::Pool,
             [](commands::Invocation& call) { return with_code_and_password(call, reset_customer_account_password); }});
  table.add({"login_customer_account", RunsOn::Pool, login});
  table.add({"logout_customer_account", RunsOn::Pool, logout});
  // The stored-session read is the one command marked RunsOn::Main; every other command here is
  // registered with RunsOn::Pool.
  table.add({"read_customer_session", RunsOn::Main, read_session});
  table.add({"query_customer_account", RunsOn::Pool, query_overview});
  table.add({"query_customer_account_access", RunsOn::Pool, query_access});
  table.add({"configure_customer_service_access", RunsOn::Pool, configure_access});
  table.add({"set_customer_billing_preference", RunsOn::Pool, set_billing_preference});
  table.add({"recharge_customer_account_points", RunsOn::Pool, recharge_points});
  table.add({"link_customer_account_key", RunsOn::Pool, link_key});
  // query_account takes no portal arguments: it finds portal and project from the saved or
  // inferred billing context.
  table.add(
      {"query_account", RunsOn::Pool, [](commands::Invocation&) { return commands::record_answer(query_account()); }});
}

}  // namespace tavo::customer_account
