#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "configuration/service_profile.h"
#include "platform/json.h"
#include "platform/result.h"

// The relay workbench's checks before a client is configured: the signed-in customer's
// service access turned into a connection profile, and the project a redemption code
// belongs to.
namespace tavo::workbench {

struct ProjectResolution {
  std::string project_slug;
  std::string target_client;
};

json::Ordered to_json(const ProjectResolution& resolution);

// Builds the profile from the project's service access; the credential is only checked
// for length, never sent or stored.
Result<configuration::ServiceProfile> validate_credential(std::string_view credential, std::string_view project_slug,
                                                          std::string_view portal_origin);

// Asks the portal which project and client a redemption code is for. One attempt, no
// redirects followed.
Result<ProjectResolution> resolve_project(std::string_view credential, std::string_view portal_origin);

// The portal's reply to a resolution request, judged with its HTTP status.
Result<ProjectResolution> parse_project_resolution_response(std::string_view body, std::uint16_t status);

// validate_credential and resolve_project.
void register_credential_commands(commands::CommandTable& table);

}  // namespace tavo::workbench
