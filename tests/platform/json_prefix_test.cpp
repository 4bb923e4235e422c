#include "platform/json_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo::json {
namespace {

TEST(LeadingValueLength, FindsTheEndOfOneValue) {
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {R"({"a":[1,2,{"b":null}]} tail)", 22},
      {R"([ ] x)", 3},
      {R"("esc \" \\ \u00e9" rest)", 18},
      {"-0.5e+3,", 7},
      {"true false", 4},
      {"{}", 2},
      {R"({"a" : 1 , "b" : [ ] })", 22},
      {R"({"a":1)", std::nullopt},
      {R"({"a" 1})", std::nullopt},
      {R"({1:2})", std::nullopt},
      {R"([1,])", std::nullopt},
      {"01", 1},
      {"-", std::nullopt},
      {"1.", std::nullopt},
      {"\"tab\there\"", std::nullopt},
      {R"("\x")", std::nullopt},
      {"nul", std::nullopt},
      {" 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(leading_value_length(text), length) << text;
}

TEST(LeadingMember, ReadsOnlyTheWellFormedMembersBeforeAFault) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"id":7,"cmd":"x","args":{"a":"\x"}})", "7"},
      {R"( { "cmd" : "x" , "id" : 12 , "args": [[[)", "12"},
      {R"({"id":{"n":1},"x")", R"({"n":1})"},
      {R"({"args":{"a":"\x"},"id":7})", std::nullopt},
      {R"({"cmd":"x"})", std::nullopt},
      {R"({"idx":1,"id")", std::nullopt},
      {R"([{"id":1}])", std::nullopt},
      {R"("id")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(leading_member(text, "id"), value) << text;
}

}  // namespace
}  // namespace tavo::json
