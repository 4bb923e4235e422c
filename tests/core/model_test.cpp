/*
 * Checks ServiceProfile::validate against a table of profiles and their exact refusal texts, and
 * checks how mask_key hides a key.
 */
#include "core/model.h"

#include <gtest/gtest.h>

namespace tavo::core {
namespace {

TEST(ServiceProfileTest, ValidationRulesInOrder) {
  struct Case {
    ServiceProfile profile;
    std::optional<std::string> error;
  };
  // A profile that breaks several rules reports only the first rule checked. The newline address
  // with an empty key and no models gets the address text, so the address is checked before the
  // key and the models.
  const Case cases[] = {
      {{"https://relay.example/v1/", "  key ", {"gpt-5"}, "gpt-5"}, std::nullopt},
      {{"http://", "k", {"a"}, "a"}, std::nullopt},
      {{"https://r", "k", {"org/model-1.5:fast_v2"}, "org/model-1.5:fast_v2"}, std::nullopt},
      {{"HTTPS://r", "k", {"a"}, "a"}, "API 地址必须是有效的 HTTP(S) 地址"},
      {{"ftp://r", "k", {"a"}, "a"}, "API 地址必须是有效的 HTTP(S) 地址"},
      {{"https://r\"x", "k", {"a"}, "a"}, "API 地址必须是有效的 HTTP(S) 地址"},
      {{"https://r\nx", "", {}, ""}, "API 地址必须是有效的 HTTP(S) 地址"},
      {{"https://r", " \t\u3000 ", {"a"}, "a"}, "服务 Key 不能为空"},
      {{"https://r", "k", {}, "a"}, "默认模型必须包含在可用模型中"},
      {{"https://r", "k", {"a"}, "A"}, "默认模型必须包含在可用模型中"},
      {{"https://r", "k", {"a b"}, "a b"}, "模型 ID 包含不支持的字符"},
      {{"https://r", "k", {"a", ""}, "a"}, "模型 ID 包含不支持的字符"},
      {{"https://r", "k", {"a", "modèle"}, "a"}, "模型 ID 包含不支持的字符"},
  };
  for (const auto& c : cases) {
    auto valid = c.profile.validate();
    if (!c.error) {
      EXPECT_TRUE(valid) << c.profile.api_base << " " << c.profile.model;
    } else {
      ASSERT_FALSE(valid) << c.profile.api_base << " " << c.profile.model;
      EXPECT_EQ(valid.error().display(), "服务配置无效：" + *c.error);
    }
  }
}

TEST(MaskKeyTest, ShowsTheLastSixCharacters) {
  EXPECT_EQ(mask_key("sk-1234567890"), "••••••567890");
  // Keys of six characters or fewer are shown whole after the bullets; the next case shows that
  // counting is by characters, not UTF-8 bytes.
  EXPECT_EQ(mask_key("abc"), "••••••abc");
  EXPECT_EQ(mask_key("钥匙一二三四五六"), "••••••一二三四五六");
}

}  // namespace
}  // namespace tavo::core
