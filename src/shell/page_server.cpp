/*
 * Answers page requests from embedded assets held brotli-compressed in memory. The constructor
 * indexes the assets by path. serve() looks a path up exactly, decompresses the asset to its
 * recorded size, takes the MIME type from the extension and builds the headers: a charset for
 * textual types and, for HTML only, the content security policy from policy_for(). Unknown paths
 * give 404 and damaged assets give 500.
 */
#include "shell/page_server.h"

#include <brotli/decode.h>

namespace tavo::shell {
namespace {

PageResponse not_found() {
  return {404, "text/plain", {{"Content-Type", "text/plain; charset=utf-8"}}, "not found"};
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  // Only the last dot counts, so "app.min.js" gives ".js"; a path without a dot has no extension
  // and ends as application/octet-stream.
  const auto dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : path.substr(dot);
  // The comparisons are case-sensitive, so ".HTML" is served as application/octet-stream.
  if (extension == ".html") return "text/html";
  if (extension == ".js" || extension == ".mjs") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".txt") return "text/plain";
  if (extension == ".json") return "application/json";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".webp") return "image/webp";
  if (extension == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t size) {
  // The buffer is sized to the expected length before decoding. Brotli fails when the output needs
  // more room, and a shorter result is caught by the decoded != size check, so any size mismatch
  // is rejected.
  std::string bytes(size, '\0');
  std::size_t decoded = size;
  const auto result = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                              &decoded, reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return fail("a page asset is damaged");
  return bytes;
}

PageServer::PageServer(std::span<const EmbeddedAsset> assets, std::string content_security_policy,
                       std::vector<std::string> script_hashes)
    : policy_(std::move(content_security_policy)), script_hashes_(std::move(script_hashes)) {
  // The map keeps pointers into the assets span, so the assets must outlive the server. For a
  // duplicate path, emplace keeps the first asset.
  for (const auto& asset : assets) by_path_.emplace(asset.path, &asset);
}

std::string PageServer::policy_for(const EmbeddedAsset& asset) const {
  std::string sources;
  // Example: with policy "default-src 'self'", one global hash H and no inline hashes, the result
  // is "default-src 'self'; script-src 'self' H". With no hashes at all, the policy is returned
  // unchanged.
  for (const auto& hash : script_hashes_) sources += " " + hash;
  for (const auto& hash : asset.inline_script_hashes) sources += " " + std::string(hash);
  if (sources.empty()) return policy_;
  return policy_ + "; script-src 'self'" + sources;
}

PageResponse PageServer::serve(std::string_view path) const {
  const auto found = by_path_.find(path);
  if (found == by_path_.end()) return not_found();
  const EmbeddedAsset& asset = *found->second;
  auto body = brotli_decompress(asset.brotli, asset.size);
  if (!body) return {500, "text/plain", {{"Content-Type", "text/plain; charset=utf-8"}}, body.error()};
  PageResponse response;
  response.content_type = std::string(content_type_for(path));
  // SVG and JSON are text without a text/ prefix, so they are listed here to get the charset as
  // well.
  const bool text = response.content_type.starts_with("text/") || response.content_type == "image/svg+xml" ||
                    response.content_type == "application/json";
  response.headers.emplace_back("Content-Type", response.content_type + (text ? "; charset=utf-8" : ""));
  if (response.content_type == "text/html") {
    response.headers.emplace_back("Content-Security-Policy", policy_for(asset));
  }
  // Sent on every successful response, so the web view stores none of them in its cache.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = std::move(*body);
  return response;
}

}  // namespace tavo::shell
