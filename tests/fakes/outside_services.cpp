/*
 * Points every outside address in a fresh Context at one test server and adds the test certificate
 * as an extra CA file, so the code under test reaches only that server.
 */
#include "fakes/outside_services.h"

#include "fakes/mock_server.h"

namespace tavo::testing {

Context outside_services_at(const std::string& origin) {
  Context context;
  Settings& settings = context.settings;
  settings.extra_ca_file = test_certificate().cert_file.string();
  for (std::string* address : {&settings.portal_production_origin, &settings.new_workbench_origin,
                               &settings.codex_mirror_origin, &settings.claude_desktop_mirror_origin,
                               &settings.claude_code_registry_origin, &settings.codex_sign_in_origin}) {
    *address = origin;
  }
  settings.portal_test_origin = "https://localhost:" + origin.substr(origin.rfind(':') + 1);
  // The install script is served from the /install.sh path on the same server.
  settings.claude_code_install_script_url = origin + "/install.sh";
  return context;
}

}  // namespace tavo::testing
