#include "codex_accounts/identity.h"

#include <gtest/gtest.h>

#include "codex_accounts/login.h"
#include "fakes/codex_sign_ins.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

using namespace codex_accounts;

std::string token_with(const json::Value& payload) { return "h." + base64_url(payload.dump()) + ".sig"; }

const std::string kClaims = "https://api.openai.com/auth";

CodexAuthFile sign_in(const json::Value& payload, std::string account_id = "") {
  CodexAuthFile file;
  file.tokens.id_token = token_with(payload);
  file.tokens.account_id = std::move(account_id);
  return file;
}

TEST(CodexIdentityTest, DecodesThePayload) {
  const std::pair<std::string, std::string> failures[] = {
      {"no-dots", "Codex 登录态里的 id_token 不是 JWT 格式。"},
      {"h.ab*c.s", "Codex 登录态里的 id_token 无法解码。"},
      {"h.abcde.s", "Codex 登录态里的 id_token 无法解码。"},
      {"h.YR.s", "Codex 登录态里的 id_token 无法解码。"},  // trailing bits set
      {"h..s", "Codex 登录态里的 id_token 不是有效 JSON。"},
      {"h." + base64_url("not json"), "Codex 登录态里的 id_token 不是有效 JSON。"},
  };
  for (const auto& [token, error] : failures) EXPECT_EQ(id_token_payload(token).error(), error) << token;

  const std::string payload = base64_url(R"({"email":"a@b.c"})");
  EXPECT_EQ(id_token_payload("h." + payload)->at("email"), "a@b.c");
  EXPECT_EQ(id_token_payload("h." + payload + "==.s")->at("email"), "a@b.c");
}

TEST(CodexIdentityTest, TakesTheIdentityFromClaimsAndFile) {
  const json::Value full = {{"email", " user@example.com "},
                            {kClaims,
                             {{"chatgpt_account_id", " acc-1 "},
                              {"user_id", "u-1"},
                              {"chatgpt_plan_type", "plus"},
                              {"chatgpt_subscription_active_until", ""},
                              {"organizations", {"org-1", "org-2"}}}}};
  auto identity = identity_from_auth(sign_in(full, "acc-1"));
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(*identity, (CodexAccountIdentity{"acc-1", "user@example.com", "u-1", "org-1", "plus", ""}));

  struct Case {
    json::Value payload;
    std::string file_account;
    std::string outcome;  // the account id, or the error text
  };
  const Case cases[] = {
      {{{"email", "a@b"}, {kClaims, {{"organizations", {{{"id", "o"}}}}}}}, "tok-1", "tok-1"},
      {{{"email", "a@b"}, {kClaims, {{"chatgpt_account_id", "abc"}}}}, "ABC", "Codex 登录态里的账号标识自相矛盾，已拒绝导入。"},
      {{{"email", "a@b"}}, " ", "Codex 登录态里没有账号标识，无法识别账号。"},
      {{{"email", "  "}, {kClaims, {{"chatgpt_account_id", "abc"}}}}, "", "Codex 登录态里没有邮箱，无法识别账号归属。"},
  };
  for (const auto& [payload, file_account, outcome] : cases) {
    SCOPED_TRACE(payload.dump());
    auto found = identity_from_auth(sign_in(payload, file_account));
    EXPECT_EQ(found ? found->account_id : found.error(), outcome);
    if (found) {
      EXPECT_EQ(found->organization_id, std::nullopt);
    }
  }
  EXPECT_EQ(account_id_claim(token_with({{kClaims, {{"chatgpt_account_id", 7}}}})).value(), std::nullopt);
}

TEST(CodexIdentityTest, ActiveAccountIdComesFromTheLoginFile) {
  TempHome home;
  EXPECT_EQ(active_codex_account_id(), std::nullopt);
  const json::Value file = {{"tokens", {{"id_token", token_with({{"email", "a@b"}, {kClaims, {{"chatgpt_account_id", "acc-9"}}}})}}}};
  write_text(home.path() / ".codex/auth.json", file.dump());
  EXPECT_EQ(active_codex_account_id(), "acc-9");
}

TEST(Rfc3339Test, FormatsUtcSeconds) {
  EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_utc(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(rfc3339_utc(951782400), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace tavo::testing
