#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "shell/embedded_page.h"

namespace tavo::shell {

struct PageResponse {
  int status = 200;
  std::string content_type;  // the bare MIME type
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Serves the embedded page from memory: each request's path is looked up exactly, its
// stream decompressed and typed by extension; HTML carries the content security policy.
class PageServer {
 public:
  // `script_hashes` apply to every HTML page beside each page's own inline-script hashes.
  PageServer(std::span<const EmbeddedAsset> assets, std::string content_security_policy,
             std::vector<std::string> script_hashes = {});

  PageResponse serve(std::string_view path) const;
  // The policy as an HTML asset is served with it.
  std::string policy_for(const EmbeddedAsset& asset) const;

 private:
  std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
  std::string policy_;
  std::vector<std::string> script_hashes_;
};

// The MIME type of a path by its extension.
std::string_view content_type_for(std::string_view path);

// Decompresses one brotli stream of known size.
Result<std::string> brotli_decompress(std::string_view compressed, std::size_t size);

}  // namespace tavo::shell
