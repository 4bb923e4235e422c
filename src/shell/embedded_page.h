#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tavo::shell {

// One file of the page, compressed at build time (one brotli stream, 22-bit window).
// Paths begin with "/"; files with equal bytes share one stream.
struct EmbeddedAsset {
  std::string_view path;
  std::string_view brotli;
  std::size_t size = 0;  // decompressed
  // For an HTML file: the CSP source form ("'sha256-…'") of each inline script's hash.
  std::span<const std::string_view> inline_script_hashes;
};

// The generated table of the page's files (tools/embed_page writes its definition).
std::span<const EmbeddedAsset> embedded_page_assets();

}  // namespace tavo::shell
