/*
 * Tests how the Codex proxy setting is read from and written to ~/.codex/.env. Parsing picks the
 * first usable proxy value by variable order. Setting rewrites only proxy lines and appends one
 * HTTPS_PROXY line. Refused values and files that are not UTF-8 leave the file untouched. The home
 * is found through USERPROFILE or HOME, and the same calls are reached through the command table.
 */
#include "configuration/codex_proxy.h"

#include <gtest/gtest.h>

#include "fakes/invoke_runner.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

// Surrounding quotes are stripped. HTTPS_PROXY wins over an earlier ALL_PROXY. Comment lines and
// empty values, bare or quoted, are skipped, and http_proxy serves when no HTTPS_PROXY has a
// value. Names match in any case, spaces around "=" and CRLF endings are tolerated, and a name
// with no "=" yields nothing.
TEST(CodexProxyTest, ReadsTheFirstValueByVariableOrder) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https_proxy='http://127.0.0.1:7890'\n", "http://127.0.0.1:7890"},
      {"ALL_PROXY=socks5://a:1\nHTTPS_PROXY=http://b:2\n", "http://b:2"},
      {"# HTTPS_PROXY=http://c:3\nHTTPS_PROXY=\nhttp_proxy = \"http://d:4\"\r\n", "http://d:4"},
      {"HTTPS_PROXY=\"\"\nHttps_Proxy=http://e:5", "http://e:5"},
      {"OTHER=1\nHTTPS_PROXY\n", std::nullopt},
  };
  for (const auto& [text, proxy] : cases) EXPECT_EQ(configuration::proxy_from_env_text(text), proxy) << text;
}

class CodexProxyFileTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path env() const { return home.path() / ".codex/.env"; }
};

// Every proxy line, whatever its name or case, is dropped and other lines keep their order, a
// blank line in the middle included. CRLF becomes LF and trailing blank lines go. The trimmed
// value is appended as HTTPS_PROXY, and a value containing a space is double-quoted. A missing or
// blank proxy only removes lines. Each case then reads back the same value the parser gets from
// the written text.
TEST_F(CodexProxyFileTest, SetRewritesOnlyProxyLines) {
  struct Case {
    std::optional<std::string> existing;
    std::optional<std::string> proxy;
    std::string written;
  };
  const Case cases[] = {
      {"FOO=1\nhttps_proxy=http://old:1\n\nBAR=2\n", " socks5h://127.0.0.1:1080 ",
       "FOO=1\n\nBAR=2\nHTTPS_PROXY=socks5h://127.0.0.1:1080\n"},
      {std::nullopt, std::nullopt, ""},
      {"HTTPS_PROXY=http://a:1\r\nall_proxy=http://b:2\r\n", std::nullopt, ""},
      {"FOO=1\r\nHTTP_PROXY=http://a:1\r\n\r\n", "   ", "FOO=1\n"},
      {"", "http://user name@h:1", "HTTPS_PROXY=\"http://user name@h:1\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing.value_or("<none>"));
    fs::remove_all(home.path() / ".codex");
    if (c.existing) write_text(env(), *c.existing);
    ASSERT_TRUE(configuration::set_codex_proxy(c.proxy));
    EXPECT_EQ(read_text(env()), c.written);
    EXPECT_EQ(configuration::get_codex_proxy().value(), configuration::proxy_from_env_text(c.written));
  }
}

TEST_F(CodexProxyFileTest, RefusalsLeaveTheFileUntouched) {
  const std::string existing = "FOO=1\nHTTPS_PROXY=http://old:1\n";
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP://upper:1", "代理地址需以 http://、https://、socks5:// 或 socks5h:// 开头"},
      {"ftp://h:1", "代理地址需以 http://、https://、socks5:// 或 socks5h:// 开头"},
      {"http://h:1\nOPENAI_API_KEY=x", "代理地址不能包含换行、控制字符或双引号"},
      {"http://h:1\"x", "代理地址不能包含换行、控制字符或双引号"},
      {"http://h:1\tx", "代理地址不能包含换行、控制字符或双引号"},
  };
  for (const auto& [proxy, error] : cases) {
    write_text(env(), existing);
    auto set = configuration::set_codex_proxy(proxy);
    ASSERT_FALSE(set) << proxy;
    EXPECT_EQ(set.error(), error);
    EXPECT_EQ(read_text(env()), existing);
  }
}

// Even clearing the proxy fails on invalid UTF-8, and get fails with the same read-error prefix,
// so an unreadable file is never replaced.
TEST_F(CodexProxyFileTest, AFileThatIsNotUtf8IsNeverRewritten) {
  const std::string existing = "FOO=\xff\xfe\nHTTPS_PROXY=http://old:1\n";
  write_text(env(), existing);
  auto set = configuration::set_codex_proxy(std::nullopt);
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().starts_with("读取 ~/.codex/.env 失败：")) << set.error();
  EXPECT_EQ(read_text(env()), existing);
  EXPECT_TRUE(configuration::get_codex_proxy().error().starts_with("读取 ~/.codex/.env 失败："));
}

// Inside the scope the file is written under USERPROFILE rather than HOME. Once that scope ends
// and HOME is unset, both get and set fail with the no-user-directory error.
TEST_F(CodexProxyFileTest, PathsFollowUserProfileAndNeedAHome) {
  TempDir profile;
  {
    ScopedEnv user_profile("USERPROFILE", profile.path().string());
    ASSERT_TRUE(configuration::set_codex_proxy("http://p:1"));
    EXPECT_EQ(read_text(profile.path() / ".codex/.env"), "HTTPS_PROXY=http://p:1\n");
  }
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(configuration::get_codex_proxy().error(), "没有找到当前用户目录。");
  EXPECT_EQ(configuration::set_codex_proxy(std::nullopt).error(), "没有找到当前用户目录。");
}

// set_codex_proxy without a proxy argument clears the setting, and get answers null when none is
// set. A proxy of the wrong type fails in argument decoding with that exact message.
TEST(CodexProxyCommandTest, GetAndSetThroughTheCommandTable) {
  TempDir home;
  auto run = run_invoke({command("get_codex_proxy"), command("set_codex_proxy", {{"proxy", "http://127.0.0.1:9"}}),
                         command("get_codex_proxy"), command("set_codex_proxy"), command("get_codex_proxy"),
                         command("set_codex_proxy", {{"proxy", 5}})},
                        {.home = home.path()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.answers(), (std::vector<json::Value>{
                               {{"ok", nullptr}},
                               {{"ok", nullptr}},
                               {{"ok", "http://127.0.0.1:9"}},
                               {{"ok", nullptr}},
                               {{"ok", nullptr}},
                               {{"err", "invalid args `proxy` for command `set_codex_proxy`: invalid type: integer, "
                                        "expected a string"}},
                           }));
}

}  // namespace
}  // namespace tavo::testing
