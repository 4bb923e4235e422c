/*
 * Drives the program in its window through a WebDriver server spawned on a free loopback port. The
 * constructor writes PATH doubles and a wrapper script into a temporary folder, builds the child's
 * environment and opens a session whose browser binary is that wrapper, so the driver launches the
 * program. Every other method goes through request(), which answers the WebDriver "value" or
 * throws. Element actions go through act_on, which retries until a deadline. Bridge calls are
 * scripts that hook the page's IPC answer function: invoke waits for its own id, post fires after
 * the script has returned, and start collects answers and channel records in window.__started. The
 * wrapper writes the program's exit status to a file that wait_for_exit polls.
 */
#include "window/window_driver.h"

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back; the socket is
// closed so that the WebDriver server can bind that port itself.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The variables the program gets from the driver instead: its home, and the tools first on
// its PATH. The XDG folders are left out so that they default to the temporary home.
bool overridden(std::string_view variable) {
  // Each name carries its '=' so that it matches only that variable: "HOMEDIR=/x" does not start
  // with "HOME=" and is passed through.
  for (std::string_view name : {"HOME=", "PATH=", "USERPROFILE=", "LOCALAPPDATA=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                "XDG_DATA_HOME=", "XDG_STATE_HOME="}) {
    if (variable.starts_with(name)) return true;
  }
  return false;
}

void write_script(const std::filesystem::path& path, const std::string& text) {
  write_text(path, text);
  // The scripts must be executable, because they are run as programs from PATH or as the browser
  // binary.
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// Calls a bridge command from inside the page, answering through the page's own
// __TAVO_IPC__ with ids far above the page's.
constexpr const char* kInvokeScript = R"(
const [command, args, done] = arguments;
const ipc = window.__TAVO_IPC__;
const id = 2000000000 + Math.floor(Math.random() * 1000000);
const answer = ipc.answer;
ipc.answer = function (answered, ok, payload) {
  if (answered !== id) return answer.apply(this, arguments);
  ipc.answer = answer;
  done({ ok, payload });
};
window.webkit.messageHandlers.tavo.postMessage(JSON.stringify({ id, cmd: command, args }));
)";

// Starts a call numbered in window.__started, whose answer and channel records are kept
// there. Its id (and its channels' id) lie far above the page's and invoke()'s.
constexpr const char* kStartScript = R"(
const [command, args, channels] = arguments;
const ipc = window.__TAVO_IPC__;
const base = 1800000000;
if (!window.__started) {
  window.__started = [];
  const { answer, record } = ipc;
  ipc.answer = function (id, ok, payload) {
    const call = window.__started[id - base];
    if (!call) return answer.apply(this, arguments);
    call.answer = { ok, payload };
  };
  ipc.record = function (channel, value) {
    const call = window.__started[channel - base];
    if (!call) return record.apply(this, arguments);
    call.records.push(value);
  };
}
const number = window.__started.length;
window.__started.push({ records: [], answer: null });
for (const name of channels) args[name] = { __tavoChannel: base + number };
window.webkit.messageHandlers.tavo.postMessage(JSON.stringify({ id: base + number, cmd: command, args }));
return number;
)";

}  // namespace

// The bin folder is put first on PATH, so the program finds these doubles before the system's
// tools.
WindowDriver::WindowDriver(const std::filesystem::path& home, const std::vector<std::string>& environment) {
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  // Each argument goes on its own line of the "opened" file, which opened_addresses reads.
  write_script(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_.path() / "opened").string() + "'\n");
  // Exit status 1 is pgrep's "nothing matched".
  write_script(bin / "pgrep", "#!/bin/sh\nexit 1\n");
  write_script(bin / "pkill", "#!/bin/sh\nexit 1\n");
  const std::string program = std::string(TAVO_BUILD_DIR) + "/tavo-connect-automation";
  // The wrapper runs the program with the driver's arguments, then writes its exit status into
  // exit-status.
  write_script(dir_.path() / "tavo-connect",
               "#!/bin/sh\n'" + program + "' \"$@\"\necho $? > '" + (dir_.path() / "exit-status").string() + "'\n");

  // Chosen before the spawn, because the same port goes into --port and into every request.
  port_ = free_loopback_port();
  const std::string port_option = "--port=" + std::to_string(port_);
  const std::string home_variable = "HOME=" + home.string();
  // When PATH is unset, the doubles are put in front of /usr/bin:/bin instead.
  const std::string path_variable = "PATH=" + bin.string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  std::vector<std::string> variables = {home_variable, path_variable};
  variables.insert(variables.end(), environment.begin(), environment.end());
  // Matches by the name with its '=', so a given "TMPDIR=/x" keeps out the inherited
  // "TMPDIR=/tmp".
  const auto given_here = [&environment](std::string_view variable) {
    return std::ranges::any_of(environment, [variable](const std::string& ours) {
      return variable.starts_with(ours.substr(0, ours.find('=') + 1));
    });
  };
  // Inherited variables come last, and only when neither the driver nor the caller set them.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (!overridden(variable) && !given_here(variable)) variables.emplace_back(variable);
  }
  std::vector<char*> envp;
  // envp points into the strings in `variables`, which must stay unchanged until the spawn has
  // copied them.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char driver_name[] = "WebKitWebDriver";
  // posix_spawnp takes mutable char pointers, so the name lives in a local array and the option's
  // buffer is cast.
  char* argv[] = {driver_name, const_cast<char*>(port_option.c_str()), nullptr};
  if (::posix_spawnp(&driver_, "WebKitWebDriver", nullptr, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("WebKitWebDriver could not start");
  }

  const json::Value capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", (dir_.path() / "tavo-connect").string()}, {"args", json::Value::array({"--automation"})}}},
          {"timeouts", {{"pageLoad", 10000}, {"implicit", 5000}, {"script", 15000}}}}}}}};
  // The server takes a moment to listen, and until then the request throws; up to 100 tries 50 ms
  // apart, plus the time of each request.
  for (int attempt = 0; attempt < 100 && session_.empty(); ++attempt) {
    try {
      session_ = request("POST", "/session", &capabilities)["sessionId"].get<std::string>();
    } catch (const std::exception&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  if (session_.empty()) throw std::runtime_error("no WebDriver session");
}

// The session is deleted first, which closes the program, and then the server is terminated and
// reaped.
WindowDriver::~WindowDriver() {
  if (!session_.empty()) {
    try {
      request("DELETE", "/session/" + session_);
    } catch (const std::exception&) {
      // The program may have ended already.
    }
  }
  if (driver_ > 0) {
    ::kill(driver_, SIGTERM);
    ::waitpid(driver_, nullptr, 0);
  }
}

json::Value WindowDriver::request(const std::string& method, const std::string& path, const json::Value* body) {
  // A new client per call, with a 2 s connection timeout and a 30 s read timeout, so a hung server
  // fails the call instead of the test run.
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(2);
  client.set_read_timeout(30);
  // POST requests without a body still send the empty JSON object "{}".
  const std::string payload = body != nullptr ? body->dump() : "{}";
  httplib::Result result = method == "GET"      ? client.Get(path.c_str())
                           : method == "DELETE" ? client.Delete(path.c_str())
                                                : client.Post(path.c_str(), payload, "application/json");
  if (!result) throw std::runtime_error("WebDriver did not answer " + method + " " + path);
  // The body is parsed before the status is checked, so an error answer that is not JSON throws
  // from the parse.
  auto answer = json::Value::parse(result->body);
  if (result->status != 200) throw std::runtime_error(method + " " + path + ": " + result->body);
  return answer["value"];
}

void WindowDriver::wait_for_page() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto ready = execute(
        "return document.readyState === 'complete' && !!window.__TAVO_IPC__ && "
        "document.getElementById('root') !== null && document.getElementById('root').childElementCount > 0");
    // Comparing with true treats any non-boolean result as not ready; 200 tries 50 ms apart, plus
    // each script's time.
    if (ready == true) return;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("the page did not render");
}

std::string WindowDriver::title() { return request("GET", "/session/" + session_ + "/title").get<std::string>(); }

WindowRect WindowDriver::rect() {
  const auto value = request("GET", "/session/" + session_ + "/window/rect");
  return {value["x"].get<int>(), value["y"].get<int>(), value["width"].get<int>(), value["height"].get<int>()};
}

void WindowDriver::set_rect(int width, int height) {
  const json::Value body = {{"width", width}, {"height", height}};
  request("POST", "/session/" + session_ + "/window/rect", &body);
}

WindowRect WindowDriver::settled_rect(int width, int height, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  WindowRect seen = rect();
  // The rectangle is read at least once even with a zero deadline; the caller compares the size
  // that comes back.
  while ((seen.width != width || seen.height != height) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    seen = rect();
  }
  return seen;
}

json::Value WindowDriver::execute(const std::string& script, json::Value args) {
  const json::Value body = {{"script", script}, {"args", std::move(args)}};
  try {
    return request("POST", "/session/" + session_ + "/execute/sync", &body);
  } catch (const std::runtime_error& error) {
    // The script is appended so that a failing test shows which script failed.
    throw std::runtime_error(std::string(error.what()) + " running: " + script);
  }
}

json::Value WindowDriver::execute_async(const std::string& script, json::Value args) {
  const json::Value body = {{"script", script}, {"args", std::move(args)}};
  return request("POST", "/session/" + session_ + "/execute/async", &body);
}

json::Value WindowDriver::invoke(const std::string& command, json::Value args) {
  // The driver appends its callback after [command, args], so the script receives it as its third
  // argument, `done`.
  return execute_async(kInvokeScript, json::Value::array({command, std::move(args)}));
}

bool WindowDriver::wait_until(const std::string& expression, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    // Wrapping in !!() turns any truthy value into true; the expression is evaluated once more
    // before the deadline is checked, so a zero deadline still tries once.
    if (execute("return !!(" + expression + ")") == true) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

void WindowDriver::act_on(const std::string& xpath, std::chrono::milliseconds deadline,
                          const std::function<void(const std::string& element)>& action) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  const json::Value locator = {{"using", "xpath"}, {"value", xpath}};
  std::string last_error = "it did not appear";
  while (std::chrono::steady_clock::now() < until) {
    try {
      const auto found = request("POST", "/session/" + session_ + "/element", &locator);
      // The lookup answers an element reference object with one member whose value is the id, so
      // the first member's value is taken.
      const std::string element = "/session/" + session_ + "/element/" + found.begin().value().get<std::string>();
      if (request("GET", element + "/enabled") == true) {
        action(element);
        return;
      }
      // A disabled element is found again on the next round, since a re-render may enable a new
      // one.
      last_error = "it stayed disabled";
    } catch (const std::runtime_error& error) {
      // Not rendered yet, or re-rendered under us: find it again.
      last_error = error.what();
    }
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("could not reach " + xpath + ": " + last_error);
}

void WindowDriver::click(const std::string& xpath, std::chrono::milliseconds deadline) {
  act_on(xpath, deadline, [this](const std::string& element) { request("POST", element + "/click"); });
}

void WindowDriver::type(const std::string& xpath, const std::string& text, std::chrono::milliseconds deadline) {
  const json::Value keys = {{"text", text}};
  // Sends the text as the element's key input, which WebDriver types key by key.
  act_on(xpath, deadline, [&](const std::string& element) { request("POST", element + "/value", &keys); });
}

void WindowDriver::post(const std::string& command, json::Value args) {
  // Posted after the script has returned: the call may end the program.
  execute("const message = JSON.stringify({id: 1999999999, cmd: arguments[0], args: arguments[1]}); "
          "setTimeout(() => window.webkit.messageHandlers.tavo.postMessage(message), 100);",
          json::Value::array({command, std::move(args)}));
}

int WindowDriver::start(const std::string& command, json::Value args, const std::vector<std::string>& channels) {
  // Answers the call's index n; the call's id and its channels' ids are 1800000000 + n, so its
  // records land in window.__started[n].
  return execute(kStartScript, json::Value::array({command, std::move(args), channels})).get<int>();
}

json::Value WindowDriver::started(int call) { return execute("return window.__started[arguments[0]]", {call}); }

// Decodes standard base64: each character gives 6 bits and a byte is emitted once 8 are held, so 4
// characters give 24 bits, three bytes. Padding '=' and any other character are skipped, so "xx=="
// gives 12 bits, one byte, and drops the 4 left over.
std::string WindowDriver::screenshot_png() {
  const std::string encoded = request("GET", "/session/" + session_ + "/screenshot").get<std::string>();
  std::string decoded;
  int buffer = 0;
  int bits = 0;
  for (char c : encoded) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (value < 0) continue;
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return decoded;
}

std::optional<int> WindowDriver::wait_for_exit(int seconds) {
  const auto status_file = dir_.path() / "exit-status";
  // seconds * 20 polls, 50 ms apart, make up the wait.
  for (int attempt = 0; attempt < seconds * 20; ++attempt) {
    if (std::filesystem::exists(status_file)) {
      // The shell's redirection creates the file before echo writes into it, so a short pause lets
      // the status land before it is read.
      std::this_thread::sleep_for(50ms);
      return std::stoi(read_text(status_file));
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::string WindowDriver::opened_addresses() const {
  const auto log = dir_.path() / "opened";
  // Empty when the double was never run.
  return std::filesystem::exists(log) ? read_text(log) : "";
}

}  // namespace tavo::testing
