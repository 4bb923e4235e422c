/*
 * Registers query_marketplace, which reads two text arguments and answers the query's items as a
 * JSON array, running on the pool.
 */
#include "catalogue/catalogue_commands.h"

#include "catalogue/marketplace.h"

namespace tavo::catalogue {
namespace {

template <class T>
app::Answer list_answer(Result<std::vector<T>> answered) {
  // A failed query passes its error through; an empty result gives an empty array.
  if (!answered) return fail(std::move(answered.error()));
  json::Ordered list = json::Ordered::array();
  for (const T& item : *answered) list.push_back(to_json(item));
  return list;
}

app::Answer marketplace(app::Invocation& call) {
  TAVO_ASSIGN_OR_RETURN(const std::string project_slug, call.args.text("projectSlug"));
  TAVO_ASSIGN_OR_RETURN(const std::string portal_origin, call.args.text("portalOrigin"));
  return list_answer(query_marketplace(project_slug, portal_origin));
}

}  // namespace

void register_catalogue_commands(app::CommandTable& table) {
  table.add({"query_marketplace", app::RunsOn::Pool, marketplace});
}

}  // namespace tavo::catalogue
