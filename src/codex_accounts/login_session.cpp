/*
 * Runs the local end of one browser sign-in. start_on binds a loopback listener on the first port
 * that accepts, then makes the random verifier, its SHA-256 challenge and the state, and
 * authorize_url puts these into the sign-in address. wait_for_code polls the non-blocking listener
 * and passes each accepted connection to serve, which reads the request head, parses its target
 * with libcurl and either ends the wait or lets the loop take the next connection. The callback
 * query is judged by classify_callback, and each answered connection gets a page built by page and
 * written by respond. One Deadline, made when the wait starts, bounds both accepting and reading.
 */
#include "codex_accounts/login_session.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "codex_accounts/token_client.h"
#include "context.h"
#include "platform/base64.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace tavo::codex_accounts::codex_oauth {
namespace {

using namespace std::chrono_literals;

// Counts from the start of wait_for_code and covers reading connections too, not just waiting for
// them.
constexpr auto kWaitLimit = 300s;
// Pause between non-blocking accept attempts; it sets how soon a stop request or the deadline is
// noticed.
constexpr auto kIdlePause = 100ms;
// Longest single poll for request bytes, and also each accepted connection's SO_RCVTIMEO and
// SO_SNDTIMEO; a client that stays silent this long loses its connection.
constexpr auto kConnectionTimeout = 5s;
constexpr std::size_t kReadChunk = 512;
// The check runs after each append, so with 512-byte reads a head still lacking its blank line can
// grow to 16384 + 512 bytes before it is dropped.
constexpr std::size_t kLargestHead = 16384;
constexpr const char* kProductTitle = "CorvelSkiffwell";
// Title of every page that reports a sign-in that did not finish.
constexpr const char* kNotDone = "登录没有完成";
constexpr const char* kScope = "openid profile email offline_access api.connectors.read api.connectors.invoke";

// Binds 127.0.0.1:<port>; answers the listening socket and the port it really got.
Result<std::pair<platform::FileDescriptor, std::uint16_t>> bind_loopback(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the listener out of any program this process executes.
  platform::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = listener.get();
  if (fd < 0) return fail(platform::last_os_error_text());
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Loopback only, so nothing off this machine can reach the callback.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    return fail(platform::last_os_error_text());
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // With port 0 the kernel picks the port and getsockname reports it; if getsockname fails, the
  // requested port is reported instead.
  const std::uint16_t real_port =
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 ? ntohs(bound.sin_port) : port;
  return std::pair{std::move(listener), real_port};
}

// Fills the given number of bytes from OpenSSL's generator and returns them as URL-safe base64; on
// failure it returns the text of the earliest queued OpenSSL error.
Result<std::string> random_text(std::size_t bytes) {
  std::string buffer(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(buffer.data()), static_cast<int>(bytes)) != 1) {
    char description[256];
    ERR_error_string_n(ERR_get_error(), description, sizeof description);
    return fail(description);
  }
  return platform::encode_base64_url(buffer);
}

// Compares without stopping at the first differing byte, so that the time taken tells a
// guessing client nothing of the state.
bool same_secret(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies one part of a parsed URL into a std::string and frees libcurl's buffer; a part that
// libcurl lacks or cannot give comes back as nullopt.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// Value of one hexadecimal digit in either case, or -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: '+' becomes a space and a percent sign followed by two hex digits becomes
// that byte, so "a+b%2Fc" gives "a b/c". A percent sign followed by non-hex characters, as in
// "%zz", stays as written, and the result goes through text::decode_lossy.
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      bytes += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return text::decode_lossy(bytes);
}

// Splits on '&' into decoded pairs, keeping order and duplicates. Empty pieces are skipped, a
// piece without '=' gets an empty value, and only the first '=' splits, so "a=1&&b&c=x=y" gives
// (a,1), (b,""), (c,"x=y").
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const auto equals = piece.find('=');
      pairs.emplace_back(form_decode(piece.substr(0, equals)),
                         equals == std::string_view::npos ? std::string() : form_decode(piece.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

// The wait's end by the context's clock.
class Deadline {
 public:
  // The end is fixed once, at construction, from the clock's steady time, so every user of this
  // object shares one limit.
  explicit Deadline(const platform::Clock& clock) : clock_(clock), end_(clock.steady_now() + kWaitLimit) {}
  bool passed() const { return left() <= std::chrono::nanoseconds::zero(); }
  std::chrono::nanoseconds left() const { return end_ - clock_.steady_now(); }

 private:
  const platform::Clock& clock_;
  std::chrono::steady_clock::time_point end_;
};

// Waits until the connection has bytes: at most the connection time-out, and never past
// the deadline, so that a client trickling bytes cannot hold the wait beyond it.
bool readable_in_time(int connection, const Deadline& deadline) {
  for (;;) {
    const auto left = deadline.left();
    if (left <= std::chrono::nanoseconds::zero()) return false;
    const auto wait = std::min<std::chrono::nanoseconds>(left, kConnectionTimeout);
    // Rounded up, so that a wait below a millisecond does not spin.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    // The stop descriptor is polled alongside the connection, so a raised stop ends the wait for
    // bytes at once.
    pollfd watched[2] = {{connection, POLLIN, 0}, {context().stopping().descriptor(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(milliseconds));
    if (ready < 0 && errno == EINTR) continue;
    // False on a time-out, on a poll error other than EINTR, or whenever the stop descriptor is
    // readable, even if bytes arrived as well.
    return ready > 0 && watched[1].revents == 0;
  }
}

// The request head, or none when the connection is to be dropped unanswered.
std::optional<std::string> read_head(int connection, const Deadline& deadline) {
  std::string head;
  head.reserve(1024);
  char chunk[kReadChunk];
  for (;;) {
    if (!readable_in_time(connection, deadline)) return std::nullopt;
    const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
    // A receive error, including SO_RCVTIMEO running out, drops the connection.
    if (got < 0) return std::nullopt;
    // If the peer closes early, whatever arrived is returned even without the blank line, and
    // serve still parses it.
    if (got == 0) return head;
    head.append(chunk, static_cast<std::size_t>(got));
    // The whole buffer is searched each time, so a terminator split across two reads is still
    // found.
    if (head.size() >= 4 && head.find("\r\n\r\n") != std::string::npos) return head;
    if (head.size() > kLargestHead) return std::nullopt;
  }
}

// The second word of the first line; "/" when there is none.
std::string request_target(std::string_view head) {
  // Only the first line matters: "GET /auth/callback?code=x HTTP/1.1" splits into three words and
  // gives "/auth/callback?code=x".
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  for (std::size_t offset = 0; offset < line.size();) {
    const std::size_t at = offset;
    // next_scalar moves offset past one decoded character, so at and offset bracket it; any
    // Unicode whitespace separates words, and a run of it yields no empty word.
    if (text::is_unicode_whitespace(text::next_scalar(line, offset))) {
      if (at > word_start) words.push_back(line.substr(word_start, at - word_start));
      word_start = offset;
    }
  }
  if (line.size() > word_start) words.push_back(line.substr(word_start));
  return words.size() >= 2 ? std::string(words[1]) : std::string("/");
}

// Clears O_NONBLOCK so recv and send block, each bounded by the five-second socket time-outs set
// below.
void prepare_connection(int connection) {
  const int flags = ::fcntl(connection, F_GETFL);
  if (flags >= 0) ::fcntl(connection, F_SETFL, flags & ~O_NONBLOCK);
  const timeval timeout{kConnectionTimeout.count(), 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// What one connection ends in: nothing (serve the next one) or the outcome of the wait.
std::optional<Result<std::string>> serve(int connection, std::string_view state, const Deadline& deadline) {
  const auto head = read_head(connection, deadline);
  // An unread or non-UTF-8 head is dropped without an answer, and the wait goes on.
  if (!head || !text::is_valid_utf8(*head)) return std::nullopt;
  UrlHandle url(curl_url(), curl_url_cleanup);
  // The target holds only a path and query, so a fixed origin is put in front to let libcurl parse
  // it.
  const std::string address = "http://localhost" + request_target(*head);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    respond(connection, "200 OK", page(kNotDone, "登录回调的地址无法解析。"));
    return Result<std::string>(fail("登录回调的地址无法解析。"));
  }
  const std::string path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  // Cancel, the callback and an unparseable target end the wait; any other path gets a 404 and the
  // loop serves the next connection.
  if (path == kCancelPath) {
    respond(connection, "200 OK", page(kProductTitle, "已取消登录。"));
    return Result<std::string>(fail("已取消登录。"));
  }
  if (path == kCallbackPath) {
    // The decision ends the wait whatever it is, a state mismatch included.
    auto decision = classify_callback(url_part(url.get(), CURLUPART_QUERY).value_or(""), state);
    respond(connection, "200 OK", page(decision.title, decision.message));
    return std::move(decision.code);
  }
  respond(connection, "404 Not Found", page(kProductTitle, "这里不是登录回调地址。"));
  return std::nullopt;
}

}  // namespace

Result<LoginSession> LoginSession::start() { return start_on(kCallbackPorts); }

Result<LoginSession> LoginSession::start_on(std::span<const std::uint16_t> ports) {
  std::string last_failure;
  std::optional<LoginSession> session;
  // Ports are tried in order and the first successful bind wins; only the last port's error is
  // kept for the message.
  for (const std::uint16_t port : ports) {
    auto bound = bind_loopback(port);
    if (bound) {
      session.emplace(LoginSession(std::move(bound->first), bound->second));
      break;
    }
    last_failure = "127.0.0.1:" + std::to_string(port) + " 被占用（" + bound.error() + "）";
  }
  if (!session) return fail("登录回调端口起不来：" + last_failure + "。请关掉正在登录的其它 Codex 窗口后重试。");

  // The challenge is the URL-safe base64 of the verifier's SHA-256, which matches the S256 method
  // named in authorize_url.
  auto verifier = random_text(64);
  if (!verifier) return fail("生成登录随机数失败：" + verifier.error());
  session->code_verifier_ = std::move(*verifier);
  session->code_challenge_ = platform::encode_base64_url(platform::sha256_digest(session->code_verifier_));
  // classify_callback compares the returned state against this value.
  auto state = random_text(32);
  if (!state) return fail("生成登录随机数失败：" + state.error());
  session->state_ = std::move(*state);
  return std::move(*session);
}

std::string LoginSession::redirect_uri() const {
  return "http://localhost:" + std::to_string(port_) + std::string(kCallbackPath);
}

Result<std::string> LoginSession::authorize_url() const {
  // libcurl parses only the origin and path; the query is built by hand below and appended to
  // libcurl's output.
  const std::string base = context().settings.codex_sign_in_origin + "/oauth/authorize";
  UrlHandle url(curl_url(), curl_url_cleanup);
  if (!url) return fail("拼装登录地址失败：out of memory");
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); code != CURLUE_OK) {
    return fail(std::string("拼装登录地址失败：") + curl_url_strerror(code));
  }
  const auto& settings = context().settings;
  const std::string redirect = redirect_uri();
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"response_type", "code"},
      {"client_id", settings.codex_sign_in_client_id},
      {"redirect_uri", redirect},
      {"code_challenge", code_challenge_},
      {"code_challenge_method", "S256"},
      {"state", state_},
      {"scope", kScope},
      {"id_token_add_organizations", "true"},
      {"codex_cli_simplified_flow", "true"},
      {"originator", "codex_cli_rs"},
  };
  std::string query;
  for (const auto& [key, value] : pairs) {
    query += query.empty() ? "" : "&";
    query += form_encode(key) + "=" + form_encode(value);
  }
  // If libcurl cannot give the URL back, the unparsed base is used.
  return url_part(url.get(), CURLUPART_URL).value_or(base) + "?" + query;
}

Result<std::string> LoginSession::wait_for_code() const {
  // A non-blocking listener makes accept4 return at once, so the loop can check the stop flag and
  // the deadline between attempts.
  const int flags = ::fcntl(listener_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail("初始化登录回调监听失败：" + platform::last_os_error_text());
  }
  const auto& clock = context().time();
  // One deadline covers the whole wait; serve reads under the same one.
  const Deadline deadline(clock);
  for (;;) {
    // The exit ends the wait at once, so that the port is free for the next copy.
    if (context().stopping().raised()) return platform::fail_stopped();
    if (deadline.passed()) return fail("等待登录超时，请重新点击登录。");
    const platform::FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      // When no connection is pending or the call was interrupted, the loop sleeps 100 ms and
      // retries; any other accept error ends the wait.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        clock.sleep_for(kIdlePause);
        continue;
      }
      return fail("监听登录回调失败：" + platform::last_os_error_text());
    }
    prepare_connection(connection.get());
    // When serve returns nothing the connection is dropped or skipped, and the loop accepts again.
    if (auto outcome = serve(connection.get(), state_, deadline)) return std::move(*outcome);
  }
}

// Later duplicates of a key overwrite earlier ones, so "state=a&state=b" is judged by b. The state
// is checked first, so an error from the service that carries a wrong or missing state is reported
// as a mismatch.
CallbackDecision classify_callback(std::string_view query, std::string_view expected_state) {
  std::optional<std::string> code, state, error, description;
  for (auto& [key, value] : form_pairs(query)) {
    if (key == "code") code = std::move(value);
    else if (key == "state") state = std::move(value);
    else if (key == "error") error = std::move(value);
    else if (key == "error_description") description = std::move(value);
  }
  if (!state || !same_secret(*state, expected_state)) {
    const std::string text = "登录回调的校验码对不上，已中止（可能有别的程序也在等这个端口）。";
    return {kNotDone, text, fail(text)};
  }
  if (error) {
    // For example, error "access_denied" with a description joins the two with a full-width colon;
    // without a description only the error shows.
    const std::string detail = description ? *error + "：" + *description : *error;
    return {kNotDone, detail, fail("授权未通过：" + detail)};
  }
  // A code that is present but empty is refused like a missing one.
  if (!code || code->empty()) {
    const std::string text = "登录回调里没有授权码，请重新登录。";
    return {kNotDone, text, fail(text)};
  }
  return {"已收到登录信息", "正在完成登录，请回到客户端查看结果。这个页面可以关掉了。", std::move(*code)};
}

// Replaces the five HTML-special characters with entities; every other byte, non-ASCII included,
// passes through unchanged.
std::string html_escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string page(std::string_view title, std::string_view message) {
  // The title is escaped once and used for both <title> and <h1>; the message is escaped too,
  // because it can carry text from the callback query.
  const std::string safe_title = html_escape(title);
  return "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + safe_title +
         "</title></head><body style=\"margin:0;min-height:100vh;display:flex;align-items:center;"
         "justify-content:center;background:#0b1020;color:#e8ecff;font-family:system-ui,'Microsoft YaHei',"
         "sans-serif\"><div style=\"text-align:center;line-height:1.9;padding:40px;max-width:520px\">"
         "<h1 style=\"font-size:20px;margin:0 0 12px\">" +
         safe_title + "</h1><p style=\"margin:0;color:#a8b3d8\">" + html_escape(message) + "</p></div></body></html>";
}

void respond(int connection, std::string_view status, std::string_view body) {
  std::string answer = "HTTP/1.1 " + std::string(status) +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
  answer += body;
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE; after a short
    // write, sending resumes from where it stopped.
    const ssize_t wrote = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

}  // namespace tavo::codex_accounts::codex_oauth
