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

}  // namespace
}  // namespace tavo::json
