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
}

// Damaged documents hold keys and tokens: a description names the kind of fault and where
// it is, never what was read.
TEST(StrictJsonTest, ParseErrorsGiveKindLineAndColumnOnly) {
  const std::string nested_too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"apiKey": "sk-SECRET)",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 21"},
      {"{\n  \"a\": sk-SECRET\n}", "syntax error while parsing value - invalid literal at line 2 column 8"},
      {R"({"tokens": ["rt-SECRET" "x"]})",
       "syntax error while parsing array - unexpected string literal; expected ']' at line 1 column 27"},
      {"{\"rt-SECRET\":1,\"rt-SECRET\":2}", "duplicate field at line 1 column 26"},
      {R"({"n": 1e999})", "number out of range at line 1 column 12"},
      {R"({"a": 1} rt-SECRET)", "syntax error while parsing value - invalid literal at line 1 column 10"},
      {"{\"a\": \"rt-SECRET\u0001\"}", "syntax error while parsing value - invalid string: control character "
                                        "U+0001 (SOH) must be escaped to \\u0001 at line 1 column 17"},
      {nested_too_deep, "recursion limit exceeded at line 1 column 257"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_strict(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
    EXPECT_FALSE(parsed.error().contains("SECRET")) << parsed.error();
  }
  EXPECT_EQ(parse_strict_ordered(nested_too_deep).error(), "recursion limit exceeded at line 1 column 257");
  const std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_strict(deepest));
  EXPECT_TRUE(parse_strict(std::string(kMaxDepth - 1, '[') + "{}" + std::string(kMaxDepth - 1, ']')));
}

// Far deeper than any stack could copy: refused before the value is built.
TEST(StrictJsonTest, RefusesAHugeDepthWithoutBuildingIt) {
  const std::size_t depth = 1'000'000;
  std::string text = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(parse_strict(text).error(), "recursion limit exceeded at line 1 column 257");
  text = "{\"a\":" + std::string(depth, '[');
  EXPECT_EQ(parse_strict(text).error(), "recursion limit exceeded at line 1 column 261");
}

TEST(StrictJsonTest, LoneSurrogatesReadAsReplacementCharactersOnlyWhenAsked) {
  const struct {
    std::string text;
    std::string read;  // with replace_lone_surrogates
  } cases[] = {
      {R"(["\ud800"])", "\uFFFD"},
      {R"(["a\uDBFFb"])", "a\uFFFDb"},
      {R"(["\udc00\ud800"])", "\uFFFD\uFFFD"},
      {R"(["\ud800\u0041"])", "\uFFFDA"},
      {R"({"\ud800":"\ud83d\ude00"})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_strict(c.text)) << c.text;
    const auto read = parse_strict(c.text, {.replace_lone_surrogates = true});
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    if (read->is_array()) {
      EXPECT_EQ(read->at(0), Value::parse("\"" + c.read + "\"")) << c.text;
    }
  }
  EXPECT_EQ(parse_strict(R"({"\ud800":"\ud83d\ude00"})", {.replace_lone_surrogates = true}).value(),
            (Value{{"\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}}));
  // An escaped backslash before "u" is no escape, and pairs stay pairs.
  for (const std::string text : {R"(["\\ud800"])", R"(["\ud83d\ude00"])", R"(["\"\ud83d\ude00\""])"}) {
    EXPECT_EQ(parse_strict(text, {.replace_lone_surrogates = true}).value(), parse_strict(text).value()) << text;
  }
  // The replacement keeps positions: the fault after it is placed where it is.
  EXPECT_EQ(parse_strict("[\"\\ud800\", x]", {.replace_lone_surrogates = true}).error(),
            "syntax error while parsing value - invalid literal at line 1 column 12");
}

TEST(StrictJsonTest, TypeDescriptionsNameTheKindNotTheValue) {
  EXPECT_EQ(invalid_type(Value(5), "a string"), "invalid type: integer, expected a string");
  EXPECT_EQ(invalid_type(Value("rt-SECRET"), "a boolean"), "invalid type: string, expected a boolean");
  EXPECT_EQ(invalid_type(Value(true), "a string"), "invalid type: boolean, expected a string");
  EXPECT_EQ(invalid_type(Value(nullptr), "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_type(Value::array(), "a string"), "invalid type: sequence, expected a string");
  EXPECT_EQ(invalid_type(Value(1.5), "u64"), "invalid type: floating point, expected u64");
  EXPECT_EQ(read_u64(Value(-1)).error(), "invalid value: integer, expected u64");
  EXPECT_EQ(read_string_list(Value::parse(R"(["a",1])")).error(), "invalid type: integer, expected a string");
  EXPECT_EQ(unknown_variant({"a", "b"}), "unknown variant, expected one of `a`, `b`");
  EXPECT_EQ(deny_unknown_fields(Value{{"rt-SECRET", 1}}, {"a"}).error(), "unknown field, expected one of `a`");
}

TEST(StrictJsonTest, WritersKeepNonAsciiAndRefuseBrokenText) {
  EXPECT_EQ(to_compact(Ordered{{"b", "值"}, {"a", nullptr}}).value(), R"({"b":"值","a":null})");
  EXPECT_EQ(to_pretty(Value::object()).value(), "{}");
  EXPECT_FALSE(to_compact(Value(std::string("\xFF"))));
}

}  // namespace
}  // namespace tavo::json
