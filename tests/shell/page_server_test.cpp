/*
 * Checks the PageServer over the embedded page assets: each path is looked up exactly,
 * decompressed and typed, and HTML answers carry the security policy with script hashes added.
 * header returns the first header with an exactly matching name, or an empty string when there is
 * none. csp_hash builds a policy source from a script's SHA-256 in base64, to compare with what
 * the server derives from a page's inline scripts.
 */
#include "shell/page_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "fakes/temp_home.h"
#include "shell/app_config.h"

namespace tavo::shell {
namespace {

const std::filesystem::path kFixture = std::filesystem::path(TAVO_SOURCE_DIR) / "tests/shell/fixtures/page";

std::string header(const PageResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}

std::string csp_hash(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // SHA-256 gives 32 bytes; their base64 is 44 characters plus a terminator, which fits in the
  // zeroed 64-byte buffer.
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

class PageServerTest : public ::testing::Test {
 protected:
  const std::string policy_ = content_security_policy(Settings::built_in());
  const PageServer server_{embedded_page_assets(), policy_};
};

TEST_F(PageServerTest, ServesEveryFileOfThePageDecompressedAndTyped) {
  struct Case {
    const char* path;
    const char* type;
    const char* content_type_header;
  };
  const Case cases[] = {
      {"/index.html", "text/html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript", "text/javascript; charset=utf-8"},
      {"/assets/app.css", "text/css", "text/css; charset=utf-8"},
      {"/brand-logo.png", "image/png", "image/png"},
  };
  for (const auto& [path, type, content_type_header] : cases) {
    const PageResponse response = server_.serve(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, type) << path;
    EXPECT_EQ(header(response, "Content-Type"), content_type_header) << path;
    // The body must equal the uncompressed fixture file, found by dropping the path's leading
    // slash.
    EXPECT_EQ(response.body, testing::read_text(kFixture / std::string(path).substr(1))) << path;
    // Only HTML carries the policy; other types have no such header, which header reports as an
    // empty string.
    EXPECT_EQ(header(response, "Content-Security-Policy"), std::string(type) == "text/html" ? policy_ : "") << path;
  }
  EXPECT_EQ(content_type_for("/a.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a.txt"), "text/plain");
}

TEST_F(PageServerTest, EqualFilesShareOneStream) {
  const EmbeddedAsset* logo = nullptr;
  const EmbeddedAsset* icon = nullptr;
  for (const auto& asset : embedded_page_assets()) {
    if (asset.path == "/brand-logo.png") logo = &asset;
    if (asset.path == "/assets/app-icon.png") icon = &asset;
  }
  ASSERT_TRUE(logo && icon);
  // Identical files point at the same compressed bytes, and both still serve the same body.
  EXPECT_EQ(logo->brotli.data(), icon->brotli.data());
  EXPECT_EQ(server_.serve("/brand-logo.png").body, server_.serve("/assets/app-icon.png").body);
}

TEST_F(PageServerTest, AnHtmlPagesInlineScriptsAndTheGlobalHashesJoinThePolicy) {
  // The inline script's hash follows 'self' in a script-src directive appended to the base policy.
  const std::string inline_hash = csp_hash("window.inlineRan = true;");
  EXPECT_EQ(header(server_.serve("/inline.html"), "Content-Security-Policy"),
            policy_ + "; script-src 'self' " + inline_hash);
  // Global hashes come before a page's own inline hashes; index.html has no inline script and gets
  // only the global one.
  const PageServer with_global(embedded_page_assets(), policy_, {"'sha256-global'"});
  EXPECT_EQ(header(with_global.serve("/index.html"), "Content-Security-Policy"),
            policy_ + "; script-src 'self' 'sha256-global'");
  EXPECT_EQ(header(with_global.serve("/inline.html"), "Content-Security-Policy"),
            policy_ + "; script-src 'self' 'sha256-global' " + inline_hash);
}

TEST_F(PageServerTest, UnknownPathsAreNotFound) {
  // Lookups are exact: no default page for the root, no case folding, no relative paths and no
  // resolving of "..".
  for (const char* path : {"/", "/missing.js", "/INDEX.HTML", "/assets/", "index.html", "/assets/../index.html"}) {
    EXPECT_EQ(server_.serve(path).status, 404) << path;
  }
}

}  // namespace
}  // namespace tavo::shell
