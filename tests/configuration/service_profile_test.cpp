/*
 * Checks that a service profile reads the same from a keyed object or a ten-element positional
 * array, ignores unknown keys, and writes back all ten keys in one fixed order. Malformed input is
 * expected to fail with the reader's own error text. The client-config input reader is checked the
 * same way, including its nested config record.
 */
#include "configuration/service_profile.h"

#include <gtest/gtest.h>

namespace tavo::testing {
namespace {

// Holds every profile field plus one extra key, "unknown", which the reader must skip: the
// expected output has no such key.
const json::Value kProfileObject = {{"apiKey", "sk"},        {"apiBase", "https://r.test"}, {"models", {"m"}},
                                    {"model", "m"},          {"status", "active"},          {"remainingCredits", 12},
                                    {"projectSlug", "codex"}, {"portalOrigin", "https://p.test"},
                                    {"targetClient", "codex"}, {"unknown", true}};

TEST(ServiceProfileTest, ObjectAndArrayFormsReadAlikeAndWriteEveryKey) {
  // Positions follow the written key order, so the nullptr in the sixth slot is expiresAt.
  const json::Value array_form = {"sk", "https://r.test", {"m"}, "m", "active", nullptr, 12, "codex", "https://p.test", "codex"};
  for (const auto& form : {kProfileObject, array_form}) {
    auto profile = configuration::read_service_profile(form);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->remaining_credits, 12.0);
    EXPECT_EQ(profile->expires_at, std::nullopt);
    // expiresAt is written as null even when absent, and the integer 12 comes back as the float
    // 12.0.
    EXPECT_EQ(json::to_compact(to_json(*profile)).value(),
              R"({"apiKey":"sk","apiBase":"https://r.test","models":["m"],"model":"m","status":"active","expiresAt":null,)"
              R"("remainingCredits":12.0,"projectSlug":"codex","portalOrigin":"https://p.test","targetClient":"codex"})");
    // core() keeps only base, key, models and model, in that constructor order.
    EXPECT_EQ(profile->core(), (core::ServiceProfile{"https://r.test", "sk", {"m"}, "m"}));
  }
}

TEST(ServiceProfileTest, MalformedRecordsGetTheReadersDescription) {
  json::Value no_status = kProfileObject;
  no_status.erase("status");
  json::Value text_credits = kProfileObject;
  text_credits["remainingCredits"] = "12";
  // A missing key, a string where a number belongs, a one-element array and a bare string each
  // produce a different message; the length error names the expected count of 10.
  const std::pair<json::Value, std::string> cases[] = {
      {no_status, "missing field `status`"},
      {text_credits, "invalid type: string, expected f64"},
      {json::Value::array({"sk"}), "invalid length 1, expected struct ServiceProfile with 10 elements"},
      {"profile", "invalid type: string, expected struct ServiceProfile"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(configuration::read_service_profile(value).error(), expected) << value;
}

TEST(ServiceProfileTest, ClientConfigInputReadsNestedRecordsInEitherForm) {
  const json::Value object_form = {{"apiKey", "sk"}, {"tool", "workbuddy"}, {"config", {{"baseUrl", "https://r"}, {"model", "m"}}}};
  const json::Value array_form = {"sk", "workbuddy", {"https://r", "m"}};
  for (const auto& form : {object_form, array_form}) {
    auto input = configuration::read_client_config_input(form);
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(input->tool, ClientKind::WorkBuddy);
    EXPECT_EQ(input->config.base_url, "https://r");
    EXPECT_EQ(input->config.model, "m");
  }
  // A nested config without model fails the whole input with the same missing-field wording as a
  // top-level field.
  EXPECT_EQ(configuration::read_client_config_input(
                {{"apiKey", "sk"}, {"tool", "codex"}, {"config", {{"baseUrl", "https://r"}}}})
                .error(),
            "missing field `model`");
}

}  // namespace
}  // namespace tavo::testing
