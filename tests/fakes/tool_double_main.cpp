// A recording test double for a system tool. Installed as a link named after the tool in
// a doubles folder; each call appends {"tool","args","env"} to <folder>/calls.jsonl (env:
// the TAVO_* variables it was started with) and then behaves as <folder>/<tool>.json says:
//   {"responses": [{"exit": 0, "stdout": "", "stderr": "", "sleep_ms": 0,
//                   "signal": null, "exec": null, "wait_for": null}, ...]}
// The n-th call takes the n-th response (the last one repeats); no file means exit 0.
// "exec" hands the call on to another program (a stand-in) after recording it;
// "wait_for" holds the call, once recorded, until a file of that path exists, so that a
// test can look at the caller while it waits for the tool.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Serialises the bookkeeping of concurrent calls.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) : fd_(::open((folder / ".lock").c_str(), O_CREAT | O_RDWR, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::absolute(argv[0]);
  const fs::path folder = self.parent_path();
  const std::string tool = self.filename().string();

  Json call{{"tool", tool}, {"args", Json::array()}, {"env", Json::object()}};
  for (int i = 1; i < argc; ++i) call["args"].push_back(argv[i]);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string line = *entry;
    const auto equals = line.find('=');
    if (line.starts_with("TAVO_") && equals != std::string::npos) call["env"][line.substr(0, equals)] = line.substr(equals + 1);
  }

  Json response = Json::object();
  {
    FolderLock lock(folder);
    std::ofstream(folder / "calls.jsonl", std::ios::app) << call.dump() << '\n';
    const fs::path counter = folder / (tool + ".count");
    const int index = fs::exists(counter) ? std::stoi(slurp(counter)) : 0;
    std::ofstream(counter, std::ios::trunc) << index + 1;
    const fs::path behaviour = folder / (tool + ".json");
    if (fs::exists(behaviour)) {
      const auto responses = Json::parse(slurp(behaviour)).value("responses", Json::array());
      if (!responses.empty()) response = responses[std::min<std::size_t>(index, responses.size() - 1)];
    }
  }

  if (response.contains("wait_for") && response["wait_for"].is_string()) {
    const fs::path release = response["wait_for"].get<std::string>();
    while (!fs::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (auto sleep = response.value("sleep_ms", 0); sleep > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
  std::cout << response.value("stdout", "") << std::flush;
  std::cerr << response.value("stderr", "") << std::flush;
  if (response.contains("signal") && response["signal"].is_number()) {
    ::signal(response["signal"].get<int>(), SIG_DFL);
    ::raise(response["signal"].get<int>());
  }
  if (response.contains("exec") && response["exec"].is_string()) {
    const std::string program = response["exec"].get<std::string>();
    argv[0] = const_cast<char*>(program.c_str());
    ::execv(program.c_str(), argv);
    return 127;
  }
  return response.value("exit", 0);
}
