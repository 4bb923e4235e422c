/*
 * Fetches the install script over HTTPS into memory under a size cap, then writes it to a private
 * temporary file. The file is owned by InstallScriptFile and unlinked when that object is
 * destroyed. Non-https addresses are refused before any network access. Answers whose head status
 * is not 2xx are stopped before their body is read. A body past the cap stops the transfer and is
 * rejected as a whole.
 */
#include "clients/claude_update/script_download.h"

#include <unistd.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "platform/file_io.h"
#include "platform/https.h"
#include "platform/os_error.h"

namespace tavo::clients::claude_update {
namespace {

namespace https = platform::https;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 15s;
constexpr auto kDownloadTimeout = 120s;

std::string write_failure_text(const IoError& error) { return "保存官方安装脚本失败：" + error.message; }

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string status_failure_text(long status) { return "下载官方安装脚本失败：HTTP " + std::to_string(status); }

Result<std::string> fetch(const std::string& url) {
  // Checked before any request, so a plain-http address never reaches the network.
  if (!url.starts_with("https://")) return fail("官方安装脚本地址必须是 HTTPS 地址：" + url);
  std::string body;
  bool too_large = false;
  https::Request request{.url = url,
                         .connect_timeout = kConnectTimeout,
                         .total_timeout = kDownloadTimeout,
                         .redirects = https::Redirects::HttpsOnly};
  // An error answer's body is never read, however large it is.
  request.on_head = [](const https::Response& head) { return is_success(head.status); };
  request.on_body = [&body, &too_large](std::string_view chunk) {
    // A body may reach exactly 1,048,576 bytes. With 1,048,000 bytes held, a chunk of 1,000 makes
    // 1,049,000, so that chunk is dropped and returning false stops the transfer.
    too_large = body.size() + chunk.size() > kInstallScriptSizeLimit;
    if (!too_large) body.append(chunk);
    return !too_large;
  };
  const auto response = https::perform(request);
  // Checked before the transfer's own failure, because stopping the transfer for size also makes
  // perform fail; the user should see the size text.
  if (too_large) {
    return fail("官方安装脚本超过 " + std::to_string(kInstallScriptSizeLimit) + " 字节，已拒绝执行");
  }
  // A refused head stops the transfer; its status comes back with the failure.
  if (!response && response.error().status != 0 && !is_success(response.error().status)) {
    return fail(status_failure_text(response.error().status));
  }
  // Failures without an HTTP status, such as DNS, TLS or timeouts, get the connection text with
  // the library's description.
  if (!response) return fail("无法连接官方安装脚本地址：" + response.error().description);
  // Covers a completed transfer whose status still falls outside 200 to 299.
  if (!is_success(response->status)) return fail(status_failure_text(response->status));
  return body;
}

}  // namespace

// The moved-from object is left with an empty path, so only one object ever unlinks the file.
InstallScriptFile::InstallScriptFile(InstallScriptFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

InstallScriptFile::~InstallScriptFile() {
  // An empty path marks a moved-from object; a failed unlink is ignored.
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<InstallScriptFile> download_install_script(const std::string& url) {
  TAVO_ASSIGN_OR_RETURN(const std::string script, fetch(url));
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  if (error) return fail("保存官方安装脚本失败：" + platform::os_error_text(error));
  auto made = platform::StreamFile::create_private(folder, "tavo-claude-install-", "");
  if (!made) return fail(write_failure_text(made.error()));
  // Ownership is taken right after creation, so a later write failure removes the partial file
  // when `file` is destroyed on return.
  InstallScriptFile file{std::move(made->path)};
  auto written = made->file.append(script);
  // The file is closed only after a successful append, and a failed close is reported like a
  // failed write.
  if (written) written = made->file.close();
  if (!written) return fail(write_failure_text(written.error()));
  return file;
}

}  // namespace tavo::clients::claude_update
