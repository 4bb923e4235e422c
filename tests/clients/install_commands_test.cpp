/*
 * Exercises the client install commands end to end against two local HTTPS mock servers, one for
 * the distribution portal and one for the package mirror. Each test first scripts what a path
 * answers through answer(), then runs a command either as a separate invocation through run(),
 * which returns its printed answers and progress records, or inside this process through
 * run_in_process(), which can make HTTPS client creation fail or raise the stop signal midway.
 * Checks then read the progress records, the installed bundle under the temporary HOME, the files
 * left in the temporary folder and the queued telemetry events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "fakes/bundles.h"
#include "fakes/in_process_commands.h"
#include "fakes/invoke_runner.h"
#include "fakes/mock_server.h"
#include "platform/https.h"
#include "platform/sha256.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

namespace fs = std::filesystem;
using testing::command;

// The portal (Codex manifest) and one mirror (Codex package, Claude Desktop manifest and
// package) on 127.0.0.1; the system tools are recording doubles that hand every call on
// to the stand-ins; temporary files go to a folder under the temporary HOME.
class InstallCommandTest : public TelemetryTest {
 protected:
  // What one path answers. A path never given to answer() gets the default, a 404 with an empty
  // body, because answers_[path] default-constructs it.
  struct Served {
    int status = 404;
    std::string body;
    std::size_t chunk = 0;     // 0: all at once
    std::size_t together = 0;  // answered once this many requests for the path came (or a while passed)
  };

  InstallCommandTest() {
    // The folder must exist before any run: TMPDIR points the commands at it, and
    // temporary_files() iterates it, which throws on a missing directory.
    fs::create_directories(temporary_dir());
    serve(portal_, "/api/client/codex-distribution");
    // Handlers are registered before the servers start, and each path answers 404 until a test
    // sets it.
    for (const char* path : {"/latest/manifest", "/latest/mac", "/codex.dmg"}) serve(mirror_, path);
    portal_.start();
    mirror_.start();
    // The disk-image, copy, signing and property-list tools hand each call on to the real test
    // executables. Images are really mounted and bundles really copied and checked, while every
    // call is still recorded.
    for (const std::string tool : {"hdiutil", "ditto", "codesign", "PlistBuddy", "defaults"}) {
      tools_.script(tool, json::Value::array({{{"exec", testing::standin(tool).string()}}}));
    }
    // pgrep exits 1, so no client is found running and installs go ahead without stopping one.
    tools_.script("pgrep", json::Value::array({{{"exit", 1}}}));
    settings_ = {{"extra_ca_file", testing::test_certificate().cert_file.string()},
                 {"portal_production_origin", portal_.origin()},
                 {"codex_mirror_origin", mirror_.origin()},
                 {"claude_desktop_mirror_origin", mirror_.origin()}};
    testing::write_text(settings_file_.path() / "settings.json", settings_.dump());
  }

  void serve(testing::MockServer& server, const std::string& path) {
    server.server().Get(path, [this, path](const httplib::Request&, httplib::Response& response) {
      Served served;
      {
        // This runs on a server thread. The lock guards answers_ and asked_, which the test thread
        // writes through answer().
        std::unique_lock lock(mutex_);
        // The answer is copied under the lock, so a later answer() for the same path does not
        // change a response already under way.
        served = answers_[path];
        ++asked_[path];
        // Waking the other waiters lets a request already parked on this path see the count this
        // one just raised. With together 2, the first request waits; the second raises the count
        // to 2 and wakes it, and both are answered together. With together 0 the predicate holds
        // at once.
        asked_changed_.notify_all();
        asked_changed_.wait_for(lock, std::chrono::seconds(5), [&] { return asked_[path] >= served.together; });
      }
      response.status = served.status;
      // Chunk 0 sends the whole body in one response.
      if (served.chunk == 0) return response.set_content(served.body, "application/octet-stream");
      // Otherwise cpp-httplib pulls the body through this provider, given the body size as the
      // content length, calling it again with each new offset until all bytes are sent.
      response.set_content_provider(served.body.size(), "application/octet-stream",
                                    [served](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // Each call sleeps 100 ms, so 300 bytes in chunks of 100
                                      // take three calls and about 0.3 s.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      // The last chunk is cut to what remains: with 250 bytes and
                                      // chunk 100, the calls send 100, 100 and 50.
                                      const auto length = std::min(served.chunk, served.body.size() - offset);
                                      return sink.write(served.body.data() + offset, length);
                                    });
    });
  }

  void answer(const std::string& path, int status, std::string body, std::size_t chunk = 0, std::size_t together = 0) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body), chunk, together};
    // Resetting the request count makes together apply afresh to the requests of the next run.
    asked_[path] = 0;
  }

  // A disk image holding one signed bundle.
  std::string image_bytes(const std::string& name, const std::string& identifier) {
    // The image is built under work_, apart from HOME and its temporary folder, so nothing here
    // shows up in temporary_files().
    const fs::path root = work_.path() / name;
    testing::write_bundle(root / (name + ".app"), identifier, "9.9");
    testing::sign_bundle(root / (name + ".app"));
    testing::write_disk_image(work_.path() / (name + ".dmg"), root);
    return testing::read_text(work_.path() / (name + ".dmg"));
  }

  // The default arguments ask for progress records; the command table test passes an empty object
  // to get none.
  testing::InvokeRun run(const std::string& name, json::Value call_args = {{"onProgress", 1}}) {
    auto args = tools_.invoke_args();
    args.insert(args.end(), {"--settings", (settings_file_.path() / "settings.json").string()});
    auto result = testing::run_invoke({command(name, std::move(call_args))},
                                      {.home = home_.path(), .env = {{"TMPDIR", temporary_dir().string()}}, .args = args});
    // The run exits 0 even when the command answers an error, so this checks the process only, not
    // the answer.
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    return result;
  }

  // The same call in this process, where a test can take the HTTPS client away, or stop
  // it as the exit does: once a progress record says `stop_at`, the stop signal is raised.
  commands::Answer run_in_process(const std::string& name, std::optional<std::string> stop_at = std::nullopt) {
    // Settings are applied to a fresh base context, as --settings does for run(), before it
    // becomes the scoped context that the dispatched command reads.
    Context configured = base_context();
    EXPECT_TRUE(configured.settings.apply_overrides(settings_));
    ScopedContext scoped(std::move(configured));
    testing::ScopedEnv temporary("TMPDIR", temporary_dir().string());
    testing::InProcessCommands in_process;
    std::optional<commands::Answer> answer;
    in_process.dispatch(name, {{"onProgress", 1}}, [&](commands::Answer given) { answer = std::move(given); });
    // The predicate also stops on an answer, so a command that ends before reaching stop_at does
    // not keep this loop waiting for a stage that will not come.
    if (stop_at) {
      in_process.run_until([&] {
        const auto& sent = in_process.records();
        return answer || std::any_of(sent.begin(), sent.end(), [&](const auto& record) { return record["stage"] == *stop_at; });
      });
      // The signal is raised only once the stage is seen, so the stop lands during that stage.
      context().stopping().raise();
    }
    // The answer is awaited on both paths, so *answer below always holds a value.
    in_process.run_until([&] { return answer.has_value(); });
    return std::move(*answer);
  }

  // Output lines carrying a record key are the progress records; answers are read separately
  // through answers().
  static std::vector<json::Value> records(const testing::InvokeRun& run) {
    std::vector<json::Value> found;
    for (const auto& line : run.lines) {
      if (line.contains("record")) found.push_back(line["record"]);
    }
    return found;
  }
  // Stage names of the progress records, in the order they were printed.
  static std::vector<std::string> stages(const testing::InvokeRun& run) {
    std::vector<std::string> found;
    for (const auto& record : records(run)) found.push_back(record["stage"]);
    return found;
  }

  fs::path temporary_dir() const { return home_.path() / "tmp"; }
  // Names of everything left in the temporary folder, in directory order, which is unspecified;
  // the tests compare it only with an empty or one-entry list.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary_dir())) names.push_back(entry.path().filename().string());
    return names;
  }

  // Shared by the test thread and the server threads. asked_changed_ is notified whenever a count
  // in asked_ rises.
  std::mutex mutex_;
  std::map<std::string, Served> answers_;
  std::map<std::string, std::size_t> asked_;
  std::condition_variable asked_changed_;
  testing::MockServer portal_, mirror_;
  json::Value settings_;
  testing::TempDir settings_file_, work_;
};

// Builds a portal answer with one macOS x64 source. With no digest given, the sha256 key is left
// out, while an empty string still writes the key.
json::Value codex_manifest(const std::string& url, std::optional<std::string> sha256, std::string version = "1.2.3") {
  json::Value x64 = {{"bundleShortVersion", version}, {"url", url}, {"bundleName", "Codex"}};
  if (sha256) x64["sha256"] = *sha256;
  return {{"sources", {{"macos", {{"x64", x64}}}}}};
}

TEST_F(InstallCommandTest, TheCodexCheckAnswersThroughTheCommandTable) {
  // The digest ab is never checked here, as this command downloads nothing.
  answer("/api/client/codex-distribution", 200, codex_manifest("https://cdn.example/C.dmg", "ab").dump());
  // An empty argument object asks for no progress, so no records are printed.
  const auto result = run("check_codex_update", json::Value::object());
  const auto answer = result.answers().at(0);
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(answer["ok"]["latestVersion"], "1.2.3");
  EXPECT_EQ(answer["ok"]["downloadUrl"], "https://cdn.example/C.dmg");
  // The manifest's digest is not part of the answer.
  EXPECT_FALSE(answer["ok"].contains("manifest_sha256"));
  EXPECT_TRUE(records(result).empty());
}

TEST_F(InstallCommandTest, CodexIsDownloadedVerifiedAndInstalled) {
  const std::string package = image_bytes("Codex", "com.openai.codex");
  // The manifest's digest is compared without regard to case.
  std::string digest = platform::sha256_hex(package);
  // The hex digest is upper-cased before it goes into the manifest, so a successful install shows
  // the comparison ignores case.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  answer("/api/client/codex-distribution", 200, codex_manifest(mirror_.origin() + "/codex.dmg", digest).dump());
  answer("/codex.dmg", 200, package);

  const auto result = run("install_or_update_codex");
  ASSERT_EQ(result.answers().at(0), json::Value({{"ok", nullptr}}));
  const auto sent = records(result);
  // The minimum is six records: preparing, downloading at 0% and at 100%, verifying, installing
  // and complete. Any further download percentages fall between them.
  ASSERT_GE(sent.size(), 6u);
  const std::string target = (home_.path() / "Applications/Codex.app").string();
  const auto size = package.size();
  EXPECT_EQ(sent.front(), json::Value({{"stage", "preparing"}, {"percent", nullptr}, {"detail", "正在检查 Codex 最新版本…"},
                                       {"downloadedBytes", 0}, {"totalBytes", nullptr}, {"installPath", nullptr},
                                       {"installMethod", nullptr}}));
  EXPECT_EQ(sent[1]["detail"], "正在下载 Codex：0%");
  EXPECT_EQ(sent[1]["totalBytes"], size);
  // Counting from the end, the last download record is fourth from last, followed by verifying,
  // installing and complete.
  EXPECT_EQ(sent[sent.size() - 4]["detail"], "正在下载 Codex：100%");
  EXPECT_EQ(sent[sent.size() - 3], json::Value({{"stage", "verifying"}, {"percent", nullptr},
                                                 {"detail", "下载完成，正在校验安装包…"}, {"downloadedBytes", size},
                                                 {"totalBytes", size}, {"installPath", nullptr}, {"installMethod", nullptr}}));
  // The installing record restarts its byte count at 0 with no total, and is the first to carry
  // the install method.
  EXPECT_EQ(sent[sent.size() - 2], json::Value({{"stage", "installing"}, {"percent", nullptr},
                                                 {"detail", "正在打开 Codex 安装包…"}, {"downloadedBytes", 0},
                                                 {"totalBytes", nullptr}, {"installPath", nullptr}, {"installMethod", "dmg"}}));
  EXPECT_EQ(sent.back(), json::Value({{"stage", "complete"}, {"percent", 100}, {"detail", "Codex 安装完成：" + target},
                                      {"downloadedBytes", size}, {"totalBytes", size}, {"installPath", target},
                                      {"installMethod", "dmg"}}));
  EXPECT_TRUE(fs::exists(fs::path(target) / "Contents/Info.plist"));
  // The downloaded package is deleted after a successful install.
  EXPECT_TRUE(temporary_files().empty());
  const auto events = queued();
  // Telemetry queues exactly two events: started, then the outcome carrying the operation, the
  // method and no error code.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].outcome, "started");
  EXPECT_EQ(events[1].operation, "codex.install");
  EXPECT_EQ(events[1].outcome, "succeeded");
  EXPECT_EQ(events[1].install_method, "dmg");
  EXPECT_EQ(events[1].error_code, std::nullopt);
}

TEST_F(InstallCommandTest, CodexFailuresDeleteThePackageAndCarryTheirCause) {
  // Text that is not a disk image: it passes only where no digest is given, and then fails at
  // mounting.
  const std::string package = "not really an image";
  struct Case {
    const char* name;
    json::Value manifest;
    int package_status;
    std::string error;
    const char* code;
  };
  const std::string url = mirror_.origin() + "/codex.dmg";
  // The cases fail at different steps: the digest check, the download, the URL check and mounting.
  // The error code on the last telemetry event names that step; an empty digest can never match
  // the package's full hex digest.
  const Case cases[] = {
      {"digest of another length", codex_manifest(url, ""), 200, "Codex 安装包 SHA-256 校验失败，已拒绝安装", "sha_256"},
      // The package is still written into the temporary folder, under a name without the separators.
      {"version with separators", codex_manifest(url, "", "1/../../x"), 200, "Codex 安装包 SHA-256 校验失败，已拒绝安装",
       "sha_256"},
      {"package 404", codex_manifest(url, std::nullopt), 404,
       "下载 Codex 失败：应用内下载状态失败（HTTP status client error (404 Not Found) for url (" + url + ")）",
       "download_failed"},
      {"plain http", codex_manifest("http://127.0.0.1:1/x.dmg", std::nullopt), 200,
       "Codex 清单没有提供当前架构的官方下载地址", "download_failed"},
      {"not an image", codex_manifest(url, std::nullopt), 200, "挂载 Codex 安装包失败，请检查磁盘工具权限",
       "install_failed"},
  };
  // The same fixture serves every case; answer() replaces both paths and resets their counts
  // before each run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("/api/client/codex-distribution", 200, c.manifest.dump());
    answer("/codex.dmg", c.package_status, package);
    const auto result = run("install_or_update_codex");
    EXPECT_EQ(result.answers().at(0), json::Value({{"err", c.error}}));
    // Whatever the step, the run does not report complete and the package is gone from the
    // temporary folder.
    EXPECT_NE(stages(result).back(), "complete");
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_EQ(queued().back().error_code, c.code);
  }
}

TEST_F(InstallCommandTest, TheCodexPackageNeverGoesThroughALinkPlantedAtItsName) {
  const std::string package = image_bytes("Codex", "com.openai.codex");
  answer("/api/client/codex-distribution", 200, codex_manifest(mirror_.origin() + "/codex.dmg", std::nullopt).dump());
  answer("/codex.dmg", 200, package);
  const fs::path victim = work_.path() / "victim";
  testing::write_text(victim, "not yours");
  // The link is planted at the exact name the install writes its package under, derived from the
  // manifest version 1.2.3.
  fs::create_symlink(victim, temporary_dir() / "TAVO-Codex-1.2.3.dmg");

  const auto result = run("install_or_update_codex");
  ASSERT_EQ(result.answers().at(0), json::Value({{"ok", nullptr}}));
  // The install succeeds yet writes nothing through the link into its target.
  EXPECT_EQ(testing::read_text(victim), "not yours");
  // The planted link is not ours to remove; the package was, and is gone.
  EXPECT_EQ(temporary_files(), std::vector<std::string>{"TAVO-Codex-1.2.3.dmg"});
}

TEST_F(InstallCommandTest, ARunningCodexThatWillNotStopEndsTheInstallAtOnce) {
  // pgrep now always exits 0, so the client still looks to be running after the pkill attempt.
  tools_.script("pgrep", json::Value::array({{{"exit", 0}}}));
  const auto result = run("install_or_update_codex");
  ASSERT_TRUE(result.answers().at(0).contains("err"));
  // The install ends before its first progress record and before the started telemetry event is
  // queued.
  EXPECT_TRUE(records(result).empty());
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(tools_.calls_of("pkill").empty());
}

TEST_F(InstallCommandTest, WithoutAClientForThePackageEachInstallAnswersItsOwnText) {
  answer("/api/client/codex-distribution", 200, codex_manifest(mirror_.origin() + "/codex.dmg", std::nullopt).dump());
  // Only clients for the mirror origin fail to be created, so the manifest from the portal origin
  // is still fetched. The failure is scoped to this process, hence run_in_process.
  const platform::https::ScopedClientCreationFailure no_client("out of memory", mirror_.origin());
  const std::pair<const char*, std::string> cases[] = {
      {"install_or_update_codex", "下载 Codex 失败：创建 Codex 下载器失败：out of memory"},
      {"install_or_update_claude_desktop", "创建下载器失败：out of memory"},
  };
  for (const auto& [name, text] : cases) {
    // Each command wraps the same creation error in its own text, and the failed attempt leaves no
    // file behind.
    EXPECT_EQ(testing::shown(run_in_process(name)), "error: " + text) << name;
    EXPECT_TRUE(temporary_files().empty()) << name;
  }
  // The network error code is checked on the last queued event, the one from the second command.
  EXPECT_EQ(queued().back().error_code, "install.network");
}

// Declared here for the stop test and defined after it.
json::Value desktop_manifest(std::uint64_t size, const std::string& digest);

// Closing the window mid-download: the transfer ends at once, the package goes, nothing
// is installed and, the session being finished, no outcome is recorded.
TEST_F(InstallCommandTest, AnInstallTheExitStopsLeavesNothingAndRecordsNoOutcome) {
  // 100 bytes every 100 ms: the download alone would take over an hour.
  const std::string package(4'000'000, 'p');
  answer("/api/client/codex-distribution", 200, codex_manifest(mirror_.origin() + "/codex.dmg", std::nullopt).dump());
  // Both packages are served slowly, so each install is still downloading when the stop is raised.
  answer("/codex.dmg", 200, package, 100);
  answer("/latest/manifest", 200, desktop_manifest(package.size(), platform::sha256_hex(package)).dump());
  answer("/latest/mac", 200, package, 100);

  for (const char* name : {"install_or_update_codex", "install_or_update_claude_desktop"}) {
    SCOPED_TRACE(name);
    const std::size_t queued_before = queued().size();
    // The stop is raised at the first downloading record.
    const auto answered = run_in_process(name, "downloading");
    // The stopped command's answer tests false.
    EXPECT_FALSE(answered);
    EXPECT_TRUE(temporary_files().empty()) << "the package is not kept, not even Claude Desktop's";
    EXPECT_FALSE(fs::exists(home_.path() / "Applications"));
    const auto events = queued();
    // Only the started event is added for this command, with no outcome after it.
    ASSERT_EQ(events.size(), queued_before + 1);
    EXPECT_EQ(events.back().outcome, "started");
  }
}

json::Value desktop_manifest(std::uint64_t size, const std::string& digest) {
  return {{"version", "0.14.10"},
          {"sources", {{"macos", {{"universal", {{"url", "https://127.0.0.1/latest/mac"}, {"contentLength", size},
                                                 {"sha256", digest}}}}}}}};
}

TEST_F(InstallCommandTest, ClaudeDesktopIsDownloadedVerifiedAndInstalled) {
  const std::string package = image_bytes("Claude", "com.anthropic.claudefordesktop");
  // The digest and length both match the real image bytes, so the install passes verification.
  answer("/latest/manifest", 200, desktop_manifest(package.size(), platform::sha256_hex(package)).dump());
  answer("/latest/mac", 200, package);

  const auto result = run("install_or_update_claude_desktop");
  ASSERT_EQ(result.answers().at(0), json::Value({{"ok", nullptr}}));
  const auto sent = records(result);
  // The minimum is five records: preparing, downloading at 0%, verifying, installing and complete.
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0]["detail"], "正在获取 Claude Desktop 最新版本信息…");
  EXPECT_EQ(sent[1]["detail"], "正在下载 Claude Desktop：0%");
  EXPECT_EQ(sent[sent.size() - 3]["detail"], "下载完成，正在校验安装包 v0.14.10…");
  EXPECT_EQ(sent[sent.size() - 2]["stage"], "installing");
  // This complete record has no install method key, and its install path is null.
  EXPECT_EQ(sent.back(), json::Value({{"stage", "complete"}, {"percent", 100},
                                      {"detail", "Claude Desktop v0.14.10 安装完成"}, {"downloadedBytes", package.size()},
                                      {"totalBytes", package.size()}, {"installPath", nullptr}}));
  EXPECT_TRUE(fs::exists(home_.path() / "Applications/Claude.app/Contents/Info.plist"));
  EXPECT_TRUE(temporary_files().empty());
  const auto events = queued();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].operation, "claude_desktop.install");
  EXPECT_EQ(events[1].install_method, "dmg");
}

TEST_F(InstallCommandTest, ClaudeDesktopReportsPercentChangesAndKeepsAPackageThatWouldNotInstall) {
  const std::string package(300, 'p');
  answer("/latest/manifest", 200, desktop_manifest(300, platform::sha256_hex(package)).dump());
  // The package is plain bytes with a matching digest and length, so it passes verification and
  // fails only at mounting.
  answer("/latest/mac", 200, package, 100);

  const auto result = run("install_or_update_claude_desktop");
  const auto sent = records(result);
  std::vector<json::Value> percents;
  for (const auto& record : sent) {
    if (record["stage"] == "downloading") percents.push_back(record["percent"]);
  }
  // With 300 bytes in chunks of 100, progress after 0, 100, 200 and 300 bytes is 0, 33, 66 and 100
  // percent. The fractions 33.3 and 66.7 are cut down, and there is one record per change.
  EXPECT_EQ(percents, (std::vector<json::Value>{0, 33, 66, 100}));
  EXPECT_EQ(sent[sent.size() - 2]["stage"], "installing");
  const auto& error = sent.back();
  EXPECT_EQ(error["stage"], "error");
  EXPECT_EQ(result.answers().at(0), json::Value({{"err", error["detail"]}}));
  EXPECT_TRUE(error["detail"].get<std::string>().starts_with("挂载安装包失败，请检查磁盘工具权限")) << error;
  // The failed package is kept here, unlike the other install's, and the error text names its
  // file.
  ASSERT_EQ(temporary_files().size(), 1u);
  const std::string kept = temporary_files()[0];
  EXPECT_NE(error["detail"].get<std::string>().find(kept), std::string::npos);
  EXPECT_TRUE(kept.starts_with("tavo-claude-") && kept.ends_with(".dmg")) << kept;
  // The kept package is readable and writable by its owner only.
  EXPECT_EQ(testing::file_mode(temporary_dir() / kept) & 0777, 0600u);
  EXPECT_EQ(queued().back().error_code, "install.permission");
}

TEST_F(InstallCommandTest, ClaudeDesktopRefusesAShortPackageOrAServerError) {
  // The manifest promises 1000 bytes but the server sends 999, so the length check refuses the
  // package during verification.
  answer("/latest/manifest", 200, desktop_manifest(1000, std::string(64, 'a')).dump());
  answer("/latest/mac", 200, std::string(999, 'p'));
  auto result = run("install_or_update_claude_desktop");
  const std::string short_text = "安装包不完整：只收到 999 字节，应有 1000 字节，请检查网络后重试";
  EXPECT_EQ(result.answers().at(0), json::Value({{"err", short_text}}));
  // The error record comes right after the verifying record.
  EXPECT_EQ(stages(result).back(), "error");
  EXPECT_EQ(stages(result)[stages(result).size() - 2], "verifying");
  EXPECT_TRUE(temporary_files().empty());
  EXPECT_EQ(queued().back().error_code, "install.failed");

  // A 404 for the package ends the run after the preparing record, with nothing downloaded or
  // kept.
  answer("/latest/mac", 404, "");
  result = run("install_or_update_claude_desktop");
  EXPECT_EQ(result.answers().at(0),
            json::Value({{"err", "安装包服务器返回错误（HTTP status client error (404 Not Found) for url (" +
                                     mirror_.origin() + "/latest/mac)）"}}));
  EXPECT_EQ(stages(result), std::vector<std::string>{"preparing"});
  EXPECT_TRUE(temporary_files().empty());
}

// Two copies of the program on one HOME (two windows, say) installing one client at once,
// their downloads let go together so that they reach the bundle swap together: each
// answers success or that an install is under way, never a false refusal, and the bundle
// stands whole afterwards.
TEST_F(InstallCommandTest, TwoProcessesInstallingOneClientAtOnceNeverCollide) {
  // publish sets what the portal or mirror answers for one client, holding its package requests
  // until two have arrived.
  struct Case {
    const char* command;
    std::string bundle;
    std::string identifier;
    std::string in_progress;
    std::function<void(const std::string& package)> publish;
  };
  const Case cases[] = {
      {"install_or_update_codex", "Codex", "com.openai.codex", "Codex 正在安装中，请等当前安装结束后再试",
       [this](const std::string& package) {
         answer("/api/client/codex-distribution", 200,
                codex_manifest(mirror_.origin() + "/codex.dmg", platform::sha256_hex(package)).dump());
         // together 2 holds each package response until both runs have asked, or five seconds have
         // passed. The two downloads then end and reach the install at about the same time.
         answer("/codex.dmg", 200, package, 0, 2);
       }},
      {"install_or_update_claude_desktop", "Claude", "com.anthropic.claudefordesktop",
       "Claude Desktop 正在安装中，请等当前安装结束后再试",
       [this](const std::string& package) {
         answer("/latest/manifest", 200, desktop_manifest(package.size(), platform::sha256_hex(package)).dump());
         answer("/latest/mac", 200, package, 0, 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    c.publish(image_bytes(c.bundle, c.identifier));
    // Two separate invocations of the program run at once against the same HOME.
    auto first = std::async(std::launch::async, [&] { return run(c.command); });
    auto second = std::async(std::launch::async, [&] { return run(c.command); });
    // get() waits for both runs, so c is still alive while the lambdas read it.
    const json::Value answers[] = {first.get().answers().at(0), second.get().answers().at(0)};

    const json::Value installed = {{"ok", nullptr}};
    const json::Value under_way = {{"err", c.in_progress}};
    // Either answer is allowed, as only one install proceeds at a time; any other error fails the
    // test.
    for (const auto& answered : answers) EXPECT_TRUE(answered == installed || answered == under_way) << answered;
    const fs::path bundle = home_.path() / "Applications" / (c.bundle + ".app");
    // codesign verifies the installed bundle in full, which fails if the two installs mixed their
    // files.
    const auto verified = platform::run({.program = testing::standin("codesign").string(),
                                         .args = {"--verify", "--deep", "--strict", bundle.string()}});
    EXPECT_TRUE(verified && verified->status.success()) << "the bundle was torn";
    std::vector<std::string> staged;  // staging and backup copies are hidden
    for (const auto& entry : fs::directory_iterator(home_.path() / "Applications")) {
      if (entry.path().filename().string().starts_with(".")) staged.push_back(entry.path().filename().string());
    }
    // gtest builds the message after << only when the check fails, so front() is taken only on a
    // non-empty vector.
    EXPECT_TRUE(staged.empty()) << "left in Applications: " << staged.front();
    EXPECT_TRUE(temporary_files().empty()) << "left in the temporary folder: " << temporary_files().front();
  }
}

}  // namespace
}  // namespace tavo::telemetry
