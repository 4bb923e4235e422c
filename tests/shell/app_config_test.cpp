/*
 * Checks that the application configuration built from the built-in settings holds the expected
 * names, window sizes, security policy, icons and update endpoint. It also checks that a version
 * which does not parse makes the build return an error instead of a configuration.
 */
#include "shell/app_config.h"

#include <gtest/gtest.h>

namespace tavo::shell {
namespace {

TEST(AppConfigTest, HoldsTheBuiltInWindowPolicyAndUpdateSettings) {
  const auto config = build_app_config(Settings::built_in());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "CorvelSkiffwell");
  EXPECT_EQ(config->version, "0.1.197");
  EXPECT_EQ(config->package_name, "tavo-connect");
  EXPECT_EQ(config->window.label, "main");
  EXPECT_EQ(config->window.title, "CorvelSkiffwell");
  EXPECT_EQ(config->window.entry, "index.html");
  EXPECT_EQ(config->window.size.width, 860);
  EXPECT_EQ(config->window.size.height, 620);
  EXPECT_EQ(config->window.min_size.width, 720);
  EXPECT_EQ(config->window.min_size.height, 480);
  EXPECT_EQ(config->content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; font-src 'self' "
            "https://fonts.gstatic.com; img-src 'self' asset: https:; connect-src ipc: http://ipc.localhost https:");
  // Both the policy text and its length are pinned, so an added or dropped character fails on
  // either check.
  EXPECT_EQ(config->content_security_policy.size(), 200u);
  // 4096 bytes of RGBA are 1024 pixels at four bytes each, for example a 32 by 32 icon.
  EXPECT_EQ(config->window_icon_rgba.size(), 4096u);
  EXPECT_EQ(config->bundle_icons.size(), 4u);
  EXPECT_EQ(config->updater.endpoint, Settings::built_in().update_endpoint);
  EXPECT_TRUE(config->updater.endpoint.ends_with("/updates/latest.json"));
}

TEST(AppConfigTest, AVersionThatDoesNotParseStopsTheBuild) {
  Settings settings = Settings::built_in();
  // A version with only two parts is refused, and the error quotes it in backticks.
  settings.app_version = "0.1";
  EXPECT_EQ(build_app_config(settings).error(), "invalid version `0.1`");
}

}  // namespace
}  // namespace tavo::shell
