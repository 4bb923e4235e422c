/*
 * Tests the Claude Code installer. Two pure helpers are checked first: one turns a script's ending
 * into a detail text, the other maps a failure text to a telemetry error code. Then
 * `install_claude_code` runs against the fixture's mock with a RecordingChannel that keeps each
 * progress record. A run passes through preparing, downloading, installing, verifying and
 * complete, or ends with an error record whose detail is the returned text. The last test runs the
 * command end to end and checks both the channel lines and the queued telemetry events.
 */
#include "clients/claude_update/install.h"

#include "clients/claude_update/claude_code_fixture.h"
#include "clients/claude_update/script_download.h"
#include "fakes/invoke_runner.h"

namespace tavo::clients::claude_update {
namespace {

class RecordingChannel final : public commands::Channel {
 public:
  // Every record is kept and sending always succeeds, so the installer never sees a channel
  // failure.
  bool send(const json::Ordered& record) override {
    records.push_back(record);
    return true;
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> stages;
    for (const auto& record : records) stages.push_back(record["stage"].get<std::string>());
    return stages;
  }
  std::vector<json::Ordered> records;
};

using Stages = std::vector<std::string>;

TEST(ClaudeInstallDiagnosticTest, TheDetailNamesTheEndingWithTheLastLines) {
  struct Case {
    std::string name;
    platform::ExitStatus status;
    std::string stdout_bytes;
    std::string stderr_bytes;
    std::string detail;
  };
  // Blank stderr falls back to stdout. Blank lines are dropped, lines are trimmed, and at most the
  // last four are joined with " / ", so "a…e" gives "b / c / d / e". A signal gets the interrupted
  // wording, and an invalid byte becomes U+FFFD.
  const Case cases[] = {
      {"curl failed", {.code = 7}, "ignored\n", "Downloading\ncurl: (7) Failed to connect to host port 443\n",
       "官方安装脚本以退出码 7 结束：Downloading / curl: (7) Failed to connect to host port 443"},
      {"blank stderr uses stdout", {.code = 1}, "a\n\n  b  \r\nc\nd\ne", " \n\t\n",
       "官方安装脚本以退出码 1 结束：b / c / d / e"},
      {"nothing printed", {.code = 2}, "", "", "官方安装脚本以退出码 2 结束"},
      {"signal, silent", {.signal = 9}, "", "", "官方安装脚本被中断"},
      {"signal with output", {.signal = 15}, "", "stopped\n", "官方安装脚本被中断：stopped"},
      {"invalid utf-8", {.code = 1}, "", "bad \xff byte", "官方安装脚本以退出码 1 结束：bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostic_detail({c.status, c.stdout_bytes, c.stderr_bytes}), c.detail);
  }

  // The tail is cut to 400 characters, not bytes.
  std::string long_line;
  // 1000 three-byte characters are 3000 bytes; the kept 400 characters are 1200 bytes.
  for (int i = 0; i < 1000; ++i) long_line += "错";
  const auto detail = diagnostic_detail({{.code = 1}, "", long_line});
  std::string expected = "官方安装脚本以退出码 1 结束：";
  for (int i = 0; i < 400; ++i) expected += "错";
  EXPECT_EQ(detail, expected);
}

TEST(ClaudeInstallDiagnosticTest, TheErrorCodeFollowsTheFirstMatchingRule) {
  // Rules are tried in order: timeout, then permission, then network, and matching ignores case.
  // "超时 while trying to CONNECT" also contains a network word but gives install.timeout. Anything
  // else, including an empty text, gives install.failed.
  const std::pair<std::string, std::string> cases[] = {
      {"安装超过 600 秒仍未结束，已中止", "install.timeout"},
      {"安装超时，但未能确认子进程已停止：x", "install.timeout"},
      {"超时 while trying to CONNECT", "install.timeout"},
      {"启动 /bin/bash 失败：Permission denied (os error 13)", "install.permission"},
      {"没有权限", "install.permission"},
      {"官方安装脚本以退出码 7 结束：Curl: (7) failed", "install.network"},
      {"无法连接官方安装脚本地址：x", "install.network"},
      {"Could not CONNECT", "install.network"},
      {std::string(kNoExecutableText), "install.failed"},
      {"", "install.failed"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(diagnostic_error_code(text), code) << text;
}

using ClaudeInstallTest = ClaudeCodeTest;

TEST_F(ClaudeInstallTest, AnUpdateEndsWithTheNewVersionAndPath) {
  // The old `claude` prints 2.0.13 and the script installs one printing "2.0.14 (Claude Code)".
  // The complete record shows only the parsed "v2.0.14".
  const auto claude = install_fake_claude("echo 2.0.13");
  serve_script(200, script_installing_claude("echo \"2.0.14 (Claude Code)\""));
  RecordingChannel channel;
  ASSERT_TRUE(install_claude_code(channel));

  const auto path = claude.string();
  ASSERT_EQ(channel.stages(), (Stages{"preparing", "downloading", "installing", "verifying", "complete"}));
  // Records keep a fixed field order: stage, percent, detail, downloadedBytes, totalBytes,
  // installPath. The preparing stage has a null percent.
  EXPECT_EQ(json::to_compact(channel.records[0]).value(),
            R"({"stage":"preparing","percent":null,"detail":"正在检查本机 Claude Code 状态…","downloadedBytes":0,)"
            R"("totalBytes":null,"installPath":null})");
  EXPECT_EQ(channel.records[1]["detail"], "正在准备官方安装脚本（" + script_url() + "）");
  EXPECT_EQ(channel.records[2]["detail"], "官方安装脚本执行完成，正在确认安装位置…");
  EXPECT_EQ(channel.records[3]["detail"], "正在校验版本…");
  EXPECT_EQ(json::to_compact(channel.records[4]).value(),
            R"({"stage":"complete","percent":100,"detail":"Claude Code 安装完成：v2.0.14（)" + path +
                R"(）","downloadedBytes":0,"totalBytes":null,"installPath":")" + path + R"("})");
}

TEST_F(ClaudeInstallTest, ACompletedScriptWithoutAVersionStillSucceeds) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // shell lines of a claude installed before
    std::string detail_start;
  };
  const Case cases[] = {
      {"known before", "echo 2.0.13", "Claude Code 安装脚本已执行（原版本 v2.0.13），但暂时读不到版本号："},
      {"new install", std::nullopt, "Claude Code 安装脚本已执行，但暂时读不到版本号；可执行文件位于 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `.local` is removed before each case, so the "new install" case starts with no `claude`.
    std::filesystem::remove_all(home_.path() / ".local");
    if (c.before) install_fake_claude(*c.before);
    serve_script(200, script_installing_claude("echo no version here"));
    RecordingChannel channel;
    ASSERT_TRUE(install_claude_code(channel));
    ASSERT_EQ(channel.stages().back(), "complete");
    const auto path = (home_.path() / ".local" / "bin" / "claude").string();
    EXPECT_EQ(channel.records.back()["detail"], c.detail_start + path);
    EXPECT_EQ(channel.records.back()["installPath"], path);
  }
}

TEST_F(ClaudeInstallTest, FailuresEndWithTheirTextAsTheLastRecord) {
  struct Case {
    std::string name;
    int status;
    std::string script;
    std::string error;
  };
  // This is one byte over the limit, which the expected text gives as 1048576. With a 500, the
  // HTTP status is reported instead of the size.
  const std::string oversized(kInstallScriptSizeLimit + 1, '#');
  const Case cases[] = {
      {"script fails", 200, "echo 'curl: (7) Failed to connect to vendor port 443' >&2; exit 7",
       "官方安装脚本以退出码 7 结束：curl: (7) Failed to connect to vendor port 443"},
      {"no executable afterwards", 200, "echo done", std::string(kNoExecutableText)},
      {"address answers 404", 404, "", "下载官方安装脚本失败：HTTP 404"},
      {"large error page", 500, oversized, "下载官方安装脚本失败：HTTP 500"},
      {"script too large", 200, oversized, "官方安装脚本超过 1048576 字节，已拒绝执行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_script(c.status, c.script);
    RecordingChannel channel;
    const auto installed = install_claude_code(channel);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(channel.records.back()["stage"], "error");
    EXPECT_EQ(channel.records.back()["detail"], c.error);
  }
}

TEST_F(ClaudeInstallTest, OnlyAnHttpsAddressIsFetchedAndNothingElseRuns) {
  // A redirect to plain HTTP is refused before any byte of a script is run.
  const auto marker = home_.path() / "ran";
  // This route redirects to a plain-HTTP address, and that is reported as a failure to connect.
  mock_.server().Get("/redirected/install.sh", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://127.0.0.1:9/install.sh");
  });
  // If any script ran, the marker file would exist afterwards.
  serve_script(200, "touch '" + marker.string() + "'");
  const std::pair<std::string, std::string> cases[] = {
      {mock_.origin() + "/redirected/install.sh", "无法连接官方安装脚本地址："},
      {"http://127.0.0.1:" + std::to_string(mock_.port()) + "/claude-code/install.sh",
       "官方安装脚本地址必须是 HTTPS 地址：http://"},
  };
  for (const auto& [url, error_start] : cases) {
    SCOPED_TRACE(url);
    // Each case's context replaces only the script URL and lasts one iteration.
    ScopedContext redirected(context_with(url));
    RecordingChannel channel;
    const auto installed = install_claude_code(channel);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(error_start)) << installed.error();
    // Both refusals come after the downloading stage and before any installing stage.
    EXPECT_EQ(channel.stages(), (Stages{"preparing", "downloading", "error"}));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ClaudeInstallTest, TheScriptRunsFromAPrivateFileThatIsRemovedAfterwards) {
  testing::TempDir temporary;
  testing::ScopedEnv tmpdir("TMPDIR", temporary.path().string());
  // The script reports its own file mode and directory through stderr, so the error text shows
  // mode 600 under TMPDIR. The empty directory afterwards shows the file was removed.
  serve_script(200, "printf '%s %s' \"$(stat -c '%a' \"$0\")\" \"$(dirname \"$0\")\" >&2; exit 9");
  RecordingChannel channel;
  const auto installed = install_claude_code(channel);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "官方安装脚本以退出码 9 结束：600 " + temporary.path().string());
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(ClaudeInstallTest, TheScriptDoesNotSeeThePublishedRelayKey) {
  testing::ScopedEnv key("TAVO_API_KEY", "sk-relay-secret");
  testing::ScopedEnv other("TAVO_TEST_VISIBLE", "kept");
  // `${VAR-unset}` prints "unset" only for an unset variable, which tells a removed key apart from
  // an empty one.
  serve_script(200, "printf 'key=%s other=%s' \"${TAVO_API_KEY-unset}\" \"${TAVO_TEST_VISIBLE-unset}\" >&2; exit 3");
  RecordingChannel channel;
  const auto installed = install_claude_code(channel);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "官方安装脚本以退出码 3 结束：key=unset other=kept");
}

TEST_F(ClaudeInstallTest, TheCommandReportsOnItsChannelAndRecordsTheOutcome) {
  serve_script(200, "echo 'curl: (6) Could not resolve host' >&2; exit 6");
  const auto settings = system_.path() / "settings.json";
  // The settings file supplies the test CA, the registry origin and the script URL, and `--tool`
  // pins bash.
  testing::write_text(settings, json::Value{{"extra_ca_file", testing::test_certificate().cert_file.string()},
                                            {"claude_code_registry_origin", registry_origin()},
                                            {"claude_code_install_script_url", script_url()}}
                                    .dump());
  auto args = tools_.invoke_args();
  args.insert(args.end(), {"--settings", settings.string(), "--system-root", system_.path().string(), "--tool",
                           "/bin/bash=/bin/bash"});
  serve_registry(200, R"({"version":"2.0.14"})");
  const auto run = testing::run_invoke({testing::command("install_or_update_claude", {{"onProgress", 1}}),
                                        testing::command("check_claude_update")},
                                       {.home = home_.path(), .args = args});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  // Five lines: three progress records on onProgress, the install's error, then the update check's
  // answer.
  ASSERT_EQ(run.lines.size(), 5u) << run.stderr_text;
  const char* stages[] = {"preparing", "downloading", "error"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run.lines[i]["channel"], "onProgress");
    EXPECT_EQ(run.lines[i]["record"]["stage"], stages[i]);
  }
  const std::string error = "官方安装脚本以退出码 6 结束：curl: (6) Could not resolve host";
  EXPECT_EQ(run.lines[3], json::Value({{"err", error}}));
  EXPECT_EQ(run.lines[4]["ok"]["latestVersion"], "2.0.14");

  const auto events = queued();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].stage, "install");
  EXPECT_EQ(events[0].operation, "claude.install");
  EXPECT_EQ(events[0].outcome, "started");
  EXPECT_EQ(events[1].operation, "claude.install");
  EXPECT_EQ(events[1].outcome, "failed");
  // install.network comes from the "curl" text in the script's stderr.
  EXPECT_EQ(events[1].error_code, "install.network");
  EXPECT_EQ(events[1].error_message, error);
  EXPECT_TRUE(events[1].elapsed_ms.has_value());
}

}  // namespace
}  // namespace tavo::clients::claude_update
