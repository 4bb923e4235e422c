/*
 * Loads the packages named in index.json and registers HTTPS GET handlers for manifests, disk
 * images, a registry answer and a shell install script built from them. load_packages reads each
 * package's version and bytes. A Distribution built from those packages and the mirror origins
 * computes manifests that carry the SHA-256 and size of the image bytes. Each mount_ call captures
 * its answer by value into the handler. Both mirrors use the same manifest path, so mounting both
 * on one server would register that path twice.
 */
#include "distribution.h"

#include <openssl/evp.h>

#include "platform/file_io.h"
#include "platform/sha256.h"

namespace tavo::standin {
namespace {

using nlohmann::json;

constexpr const char* kManifestPath = "/latest/manifest";
constexpr const char* kClaudeDesktopPackagePath = "/latest/mac";
constexpr const char* kClaudeCodePackage = "/@anthropic-ai/claude-code/latest";

// An entry must be an object with string "file" and "version". The file, relative to the folder,
// is read whole into bytes, and read errors are prefixed with its path.
Result<Package> read_package(const std::filesystem::path& folder, const json& entry) {
  if (!entry.is_object()) return fail("index.json: every package needs a file and a version");
  const json file = entry.value("file", json());
  const json version = entry.value("version", json());
  // A package name missing from the index reaches here as an empty object and fails this check.
  if (!file.is_string() || !version.is_string()) return fail("index.json: every package needs a file and a version");
  const auto path = folder / file.get<std::string>();
  auto bytes = platform::read_file(path);
  if (!bytes) return fail(path.string() + ": " + bytes.error().message);
  return Package{version.get<std::string>(), std::move(*bytes)};
}

// Base64 in lines of 76 characters, as base64(1) writes and reads it.
std::string base64_lines(const std::string& bytes) {
  // EVP_EncodeBlock emits 4 characters per 3-byte group, rounded up. For example, 5 bytes need
  // 4*((5+2)/3) = 8 characters. The returned length excludes the terminator, so the resize keeps
  // just the encoded text.
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  std::string lines;
  // For example, 120 bytes encode to 160 characters, giving lines of 76, 76 and 8, each ending in
  // a newline. Empty input gives an empty string.
  for (std::size_t at = 0; at < encoded.size(); at += 76) lines += encoded.substr(at, 76) + '\n';
  return lines;
}

void serve_package(httplib::Server& server, const std::string& path, const Package& package) {
  // The bytes are copied into the handler, so it keeps working after the Package is gone.
  server.Get(path, [bytes = package.bytes](const httplib::Request&, httplib::Response& response) {
    response.set_content(bytes, "application/octet-stream");
  });
}

void serve_json(httplib::Server& server, const std::string& path, json answer) {
  server.Get(path, [answer = std::move(answer)](const httplib::Request&, httplib::Response& response) {
    response.set_content(answer.dump(), "application/json");
  });
}

}  // namespace

Result<Packages> load_packages(const std::filesystem::path& folder) {
  auto index_text = platform::read_file(folder / "index.json");
  if (!index_text) return fail((folder / "index.json").string() + ": " + index_text.error().message);
  // Parsing does not throw: invalid JSON becomes a discarded value, which fails is_object.
  const json index = json::parse(*index_text, nullptr, false);
  if (!index.is_object()) return fail("index.json is not a JSON object");
  // A missing name yields an empty object, which read_package refuses.
  const auto entry = [&index](const char* name) { return index.value(name, json::object()); };
  Packages packages;
  TAVO_ASSIGN_OR_RETURN(packages.codex_image, read_package(folder, entry("codex")));
  TAVO_ASSIGN_OR_RETURN(packages.claude_desktop_image, read_package(folder, entry("claudeDesktop")));
  TAVO_ASSIGN_OR_RETURN(packages.claude_code, read_package(folder, entry("claudeCode")));
  // The bundle name falls back to "ChatGPT" when the codex entry has none.
  packages.codex_bundle_name = entry("codex").value("bundleName", "ChatGPT");
  return packages;
}

Distribution::Distribution(Packages packages, Origins origins)
    : packages_(std::move(packages)), origins_(std::move(origins)) {}

std::string Distribution::codex_image_path() const {
  // For example, bundle name ChatGPT and version 1.2 give "/releases/ChatGPT-1.2.dmg". The
  // manifest's url joins the mirror origin to this same path, which mount_codex_mirror serves.
  return "/releases/" + packages_.codex_bundle_name + "-" + packages_.codex_image.version + ".dmg";
}

// The portal and the mirror both serve this manifest, so they hand out identical sources. The hash
// is recomputed on each call.
json Distribution::codex_manifest() const {
  const Package& image = packages_.codex_image;
  return {{"sources",
           {{"macos",
             {{"x64",
               {{"bundleShortVersion", image.version},
                {"url", origins_.codex_mirror + codex_image_path()},
                {"sha256", platform::sha256_hex(image.bytes)},
                {"bundleName", packages_.codex_bundle_name}}}}}}}};
}

// contentLength is the image's byte count, and the url points at the fixed package path on the
// mirror origin.
json Distribution::claude_desktop_manifest() const {
  const Package& image = packages_.claude_desktop_image;
  return {{"version", image.version},
          {"sources",
           {{"macos",
             {{"universal",
               {{"url", origins_.claude_desktop_mirror + kClaudeDesktopPackagePath},
                {"contentLength", image.bytes.size()},
                {"sha256", platform::sha256_hex(image.bytes)}}}}}}}};
}

// Reports the same image's version and its byte count under "x64".
json Distribution::claude_mirror_answer() const {
  const Package& image = packages_.claude_desktop_image;
  return {{"version", image.version}, {"size", {{"x64", image.bytes.size()}}}};
}

// The script embeds the package as a base64 here-document. The quoted 'PACKAGE' delimiter stops
// the shell from expanding anything inside the data, and base64_lines ends every line with a
// newline, so the delimiter starts its own line. The file goes into a mktemp staging file, is made
// executable and is then moved into place. The EXIT trap deletes the staging file if any earlier
// step fails.
std::string Distribution::claude_code_install_script() const {
  const Package& claude = packages_.claude_code;
  return R"(#!/bin/bash
# Stand-in of the vendor's Claude Code install script: it puts the claude command into
# ~/.local/bin of the user who runs it, and writes nowhere else.
set -euo pipefail
case "${HOME:-}" in
  /*) ;;
  *) echo "Claude Code install: HOME must name the user's folder" >&2; exit 1 ;;
esac
target="$HOME/.local/bin"
mkdir -p "$target"
staging=$(mktemp "$target/.claude.XXXXXX")
trap 'rm -f "$staging"' EXIT
base64 -d > "$staging" <<'PACKAGE'
)" + base64_lines(claude.bytes) +
         R"(PACKAGE
chmod 755 "$staging"
mv -f "$staging" "$target/claude"
trap - EXIT
echo "Claude Code )" + claude.version +
         R"( installed to $target/claude"
)";
}

void Distribution::mount_portal(httplib::Server& server) const {
  serve_json(server, "/api/client/codex-distribution", codex_manifest());
}

void Distribution::mount_codex_mirror(httplib::Server& server) const {
  // Answers at kManifestPath on this server, together with the image at the path the manifest
  // names.
  serve_json(server, kManifestPath, codex_manifest());
  serve_package(server, codex_image_path(), packages_.codex_image);
}

void Distribution::mount_claude_desktop_mirror(httplib::Server& server) const {
  serve_json(server, kManifestPath, claude_desktop_manifest());
  serve_package(server, kClaudeDesktopPackagePath, packages_.claude_desktop_image);
}

void Distribution::mount_claude_code(httplib::Server& server, const std::string& registry_path,
                                     const std::string& script_path) const {
  // The path is registry_path followed by the fixed package suffix. An empty registry_path puts it
  // at the server root.
  serve_json(server, registry_path + kClaudeCodePackage,
             {{"name", "@anthropic-ai/claude-code"}, {"version", packages_.claude_code.version}});
  // The script is built once, at mount time, and copied into the handler.
  server.Get(script_path, [script = claude_code_install_script()](const httplib::Request&, httplib::Response& response) {
    response.set_content(script, "text/x-shellscript");
  });
}

}  // namespace tavo::standin
