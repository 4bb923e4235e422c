#include "platform/json.h"

#include <gtest/gtest.h>

namespace tavo::json {
namespace {

TEST(StrictJsonTest, RefusesWhatTheReaderMustRefuse) {
  struct Case {
    std::string text;
    bool allow_bom;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"a":2}})", false, true},
      {R"({"a":1,"a":2})", false, false},
      {R"({"x":{"a":1,"a":2}})", false, false},
      {R"([{"a":1},{"a":1}])", false, true},
      {"\xEF\xBB\xBF{}", false, false},
      {"\xEF\xBB\xBF{}", true, true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", true, false},
      {"{} x", false, false},
      {"{}  \n", false, true},
      {"", false, false},
      {"\"\xFF\"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_strict(c.text, {.allow_bom = c.allow_bom}).has_value(), c.accepted) << c.text;
  }
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
}

TEST(StrictJsonTest, ReaderDescriptions) {
  EXPECT_EQ(invalid_type(Value(5), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_type(Value("x"), "a boolean"), "invalid type: string \"x\", expected a boolean");
  EXPECT_EQ(invalid_type(Value(nullptr), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_type(Value::array(), "a string"), "invalid type: sequence, expected a string");
  EXPECT_EQ(invalid_type(Value(1.5), "u64"), "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(read_u64(Value(-1)).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_string_list(Value::parse(R"(["a",1])")).error(), "invalid type: integer `1`, expected a string");
}

TEST(StrictJsonTest, WritersKeepNonAsciiAndRefuseBrokenText) {
  EXPECT_EQ(to_compact(Ordered{{"b", "值"}, {"a", nullptr}}).value(), R"({"b":"值","a":null})");
  EXPECT_EQ(to_pretty(Value::object()).value(), "{}");
  EXPECT_FALSE(to_compact(Value(std::string("\xFF"))));
}

}  // namespace
}  // namespace tavo::json
