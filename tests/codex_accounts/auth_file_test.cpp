#include "codex_accounts/auth_file.h"

#include <gtest/gtest.h>

#include "codex_accounts/login.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

using codex_accounts::read_auth_file;

TEST(CodexAuthFileTest, ReadsSignInsAndRefusesMalformedFiles) {
  TempDir dir;
  const auto path = dir.path() / "auth.json";
  struct Case {
    std::optional<std::string> content;
    enum { None, Some, Error } outcome;
    std::string error_start;
  };
  const Case cases[] = {
      {std::nullopt, Case::None, ""},
      {R"({"tokens": {"access_token": "", "account_id": "", "id_token": "", "refresh_token": ""}})", Case::None, ""},
      {R"({"OPENAI_API_KEY": "sk-only"})", Case::None, ""},
      {R"({"auth_mode": "chatgpt", "tokens": {"access_token": "a"}, "other": [1]})", Case::Some, ""},
      {"\xEF\xBB\xBF{\"tokens\": {\"access_token\": \"a\"}}", Case::Error, "Codex 登录态格式无法识别："},
      {R"({"auth_mode": 1, "tokens": {"access_token": "a"}})", Case::Error, "Codex 登录态格式无法识别：invalid type: integer"},
      {R"({"tokens": null})", Case::Error, "Codex 登录态格式无法识别：invalid type: null"},
      {R"({"tokens": {"access_token": "a", "access_token": "b"}})", Case::Error, "Codex 登录态格式无法识别："},
      {R"({"tokens": {"access_token": "a"}} x)", Case::Error, "Codex 登录态格式无法识别："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.value_or("<none>"));
    std::filesystem::remove(path);
    if (c.content) write_text(path, *c.content);
    auto read = read_auth_file(path);
    switch (c.outcome) {
      case Case::None:
        ASSERT_TRUE(read) << read.error();
        EXPECT_FALSE(*read);
        break;
      case Case::Some:
        ASSERT_TRUE(read && *read);
        EXPECT_EQ((*read)->tokens.access_token, "a");
        EXPECT_EQ((*read)->auth_mode, "chatgpt");
        break;
      case Case::Error:
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
        break;
    }
  }
  std::filesystem::create_directories(path.parent_path() / "folder.json");
  auto unreadable = read_auth_file(path.parent_path() / "folder.json");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("读取 Codex 登录态失败：")) << unreadable.error();
}

TEST(CodexOfficialLoginTest, OnlyAChatGptSignInWithoutApiKeyCounts) {
  TempHome home;
  const auto path = home.path() / ".codex/auth.json";
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},
      {R"({"OPENAI_API_KEY": null, "auth_mode": "chatgpt", "tokens": {"access_token": "a"}})", true},
      {R"({"auth_mode": "chatgpt", "tokens": {"access_token": "a"}})", true},
      {R"({"OPENAI_API_KEY": "", "auth_mode": "chatgpt", "tokens": {"access_token": "a"}})", false},
      {R"({"auth_mode": "ChatGPT", "tokens": {"access_token": "a"}})", false},
      {R"({"auth_mode": "chatgpt", "tokens": {"refresh_token": "r"}})", false},
      {R"({"auth_mode": "chatgpt", "tokens": 5})", false},
  };
  for (const auto& [content, official] : cases) {
    std::filesystem::remove(path);
    if (content) write_text(path, *content);
    EXPECT_EQ(codex_accounts::codex_official_login(), official) << content.value_or("<none>");
  }
}

}  // namespace
}  // namespace tavo::testing
