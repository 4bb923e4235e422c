/*
 * Exposes the catalogue queries as commands run on the pool. Each handler reads its text arguments
 * from the call, runs the query and turns the Result into an Answer. list_answer maps each item
 * through to_json into an array, value_answer wraps a single value, and an error passes through
 * with its original content.
 */
#include "workbench/catalogue/commands.h"

#include "workbench/catalogue/client_catalogue.h"
#include "workbench/catalogue/marketplace.h"

namespace tavo::workbench::catalogue {
namespace {

template <class T>
commands::Answer list_answer(Result<std::vector<T>> answered) {
  // The error is moved out unchanged, so the caller sees the query's own message.
  if (!answered) return fail(std::move(answered.error()));
  json::Ordered list = json::Ordered::array();
  for (const T& item : *answered) list.push_back(to_json(item));
  return list;
}

template <class T>
commands::Answer value_answer(Result<T> answered) {
  if (!answered) return fail(std::move(answered.error()));
  return json::Ordered(std::move(*answered));
}

commands::Answer marketplace(commands::Invocation& call) {
  // A missing or non-text argument stops the command before any request is made.
  TAVO_ASSIGN_OR_RETURN(const std::string project_slug, call.args.text("projectSlug"));
  TAVO_ASSIGN_OR_RETURN(const std::string portal_origin, call.args.text("portalOrigin"));
  return list_answer(query_marketplace(project_slug, portal_origin));
}

// The client catalogue queries take the portal origin alone.
template <class Query, class Answer>
commands::CommandDefinition by_origin(std::string name, Query query, Answer answer) {
  // The query and answer builder are captured by value, so the definition does not depend on the
  // arguments of by_origin once it returns.
  return {std::move(name), commands::RunsOn::Pool, [query, answer](commands::Invocation& call) -> commands::Answer {
            TAVO_ASSIGN_OR_RETURN(const std::string portal_origin, call.args.text("portalOrigin"));
            return answer(query(portal_origin));
          }};
}

}  // namespace

// These names are the command names callers use; each must be added once to the table.
void register_catalogue_commands(commands::CommandTable& table) {
  table.add({"query_marketplace", commands::RunsOn::Pool, marketplace});
  table.add(by_origin("query_client_ticker", query_client_ticker, value_answer<std::string>));
  table.add(by_origin("query_registration_reward", query_registration_reward, value_answer<std::uint64_t>));
  table.add(by_origin("query_client_support", query_client_support, list_answer<ClientSupportGroup>));
  table.add(by_origin("query_client_entries", query_client_entries, commands::record_answer<ClientEntriesSettings>));
}

}  // namespace tavo::workbench::catalogue
