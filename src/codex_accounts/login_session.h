#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_io.h"
#include "platform/result.h"

// The browser half of one sign-in: the authorisation-code flow with a PKCE challenge and
// a redirect to a listener on 127.0.0.1, answered with a small page of our own.
namespace tavo::codex_accounts::codex_oauth {

inline constexpr std::uint16_t kCallbackPorts[] = {1455, 1457};
inline constexpr std::string_view kCallbackPath = "/auth/callback";
inline constexpr std::string_view kCancelPath = "/cancel";

class LoginSession {
 public:
  // Binds the first free callback port, then makes verifier, challenge and state.
  static Result<LoginSession> start();
  // The same on other ports (0: one the system chooses), for tests that must not take
  // the fixed ones.
  static Result<LoginSession> start_on(std::span<const std::uint16_t> ports);

  // Moving hands the listener on; dropping the session closes it.
  LoginSession(LoginSession&&) noexcept = default;
  LoginSession& operator=(LoginSession&&) noexcept = default;

  std::uint16_t port() const { return port_; }
  const std::string& code_verifier() const { return code_verifier_; }
  const std::string& code_challenge() const { return code_challenge_; }
  const std::string& state() const { return state_; }
  // "http://localhost:<port>/auth/callback"; the token exchange sends exactly this text.
  std::string redirect_uri() const;

  Result<std::string> authorize_url() const;
  // Serves the listener until the browser brings a code, the user cancels, the service
  // refuses or 300 seconds pass, reading a connection included. Blocks: run it where
  // blocking is allowed.
  Result<std::string> wait_for_code() const;

 private:
  LoginSession(platform::FileDescriptor listener, std::uint16_t port) : listener_(std::move(listener)), port_(port) {}

  platform::FileDescriptor listener_;
  std::uint16_t port_ = 0;
  std::string code_verifier_;
  std::string code_challenge_;
  std::string state_;
};

// What a request to the callback path decides: the page to answer with, and the code
// or the failure text.
struct CallbackDecision {
  std::string title;
  std::string message;
  Result<std::string> code;
};
CallbackDecision classify_callback(std::string_view query, std::string_view expected_state);

std::string html_escape(std::string_view text);
// One line of HTML: a dark, centred page with the title and the message.
std::string page(std::string_view title, std::string_view message);
// Writes one HTTP/1.1 answer that closes the connection; a write failure is ignored.
void respond(int connection, std::string_view status, std::string_view body);

}  // namespace tavo::codex_accounts::codex_oauth
