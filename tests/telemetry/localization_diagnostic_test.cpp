/*
 * Tests how a diagnostic block is read out of an error message: a marker of "[tavo-diagnostic]"
 * and one blank, then a JSON object read within 2,048 characters. parse returns the first block
 * that passes strict checks of version, allowed values, types and duplicate keys. display_error
 * strips blocks from the text shown to the user. to_json writes a diagnostic back, keeping
 * optional fields only in their expected forms. block_with builds variants by replacing a fragment
 * of kValidBlock.
 */
#include "telemetry/localization_diagnostic.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo::telemetry {
namespace {

using localization_diagnostic::display_error;
using localization_diagnostic::parse;

const std::string kValidBlock =
    R"([tavo-diagnostic] {"version":1,"step":"patch_asar","category":"permission_denied",)"
    R"("installKind":"portable","packageIdentity":"unknown","rollback":"succeeded"})";

std::string block_with(const std::string& replace, const std::string& with) {
  std::string block = kValidBlock;
  // Replaces only the first occurrence of the fragment.
  block.replace(block.find(replace), replace.size(), with);
  return block;
}

LocalizationDiagnostic expected_diagnostic() {
  return {.version = 1,
          .step = "patch_asar",
          .category = "permission_denied",
          .install_kind = "portable",
          .package_identity = "unknown",
          .rollback = "succeeded"};
}

TEST(LocalizationDiagnosticParse, FindsTheBlockAfterAMessage) {
  const std::string text = "汉化失败；" + kValidBlock;
  EXPECT_EQ(parse(text), expected_diagnostic());
  // The block and the separator before it are removed from the displayed text.
  EXPECT_EQ(display_error(text), "汉化失败");
}

struct ParseCase {
  const char* name;
  std::string text;
  bool found;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& test_case, std::ostream* out) { *out << test_case.name; }


class LocalizationDiagnosticParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LocalizationDiagnosticParseCases, AcceptsOnlyValidBlocks) {
  EXPECT_EQ(parse(GetParam().text).has_value(), GetParam().found);
}

// Whitespace may follow the marker's blank, and text after the object is ignored. The version must
// be 1, names match case-sensitively, and duplicate keys or exit codes beyond a 32-bit signed
// integer reject the block. Unknown keys and null optionals are tolerated. NoMarker cuts the 18
// characters of marker and blank. A rejected or unparsable block is skipped in favour of a later
// valid one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalizationDiagnosticParseCases,
    ::testing::Values(
        ParseCase{"Valid", kValidBlock, true},
        ParseCase{"WhiteSpaceBeforeObject", block_with("] {", "] \r\n\t {"), true},
        ParseCase{"TextAfterObjectIgnored", kValidBlock + " and more", true},
        ParseCase{"VersionTwo", block_with("\"version\":1", "\"version\":2"), false},
        ParseCase{"VersionOutOfRange", block_with("\"version\":1", "\"version\":256"), false},
        ParseCase{"StepInOtherCase", block_with("patch_asar", "Patch_asar"), false},
        ParseCase{"UnknownInstallKind", block_with("portable", "system"), false},
        ParseCase{"MissingRollback", block_with(",\"rollback\":\"succeeded\"", ""), false},
        ParseCase{"WrongType", block_with("\"step\":\"patch_asar\"", "\"step\":3"), false},
        ParseCase{"DuplicateKey", block_with("\"version\":1", "\"version\":1,\"version\":1"), false},
        ParseCase{"ExitCodeBeyondI32", block_with("\"version\":1", "\"version\":1,\"exitCode\":2147483648"), false},
        ParseCase{"UnknownKeyIgnored", block_with("\"version\":1", "\"version\":1,\"extra\":[1]"), true},
        ParseCase{"NullOptionalsReadAsAbsent", block_with("\"version\":1", "\"version\":1,\"errno\":null"), true},
        ParseCase{"NoMarker", kValidBlock.substr(18), false},
        ParseCase{"MarkerWithoutBlank", block_with("] ", "]"), false},
        ParseCase{"RejectedThenValid", block_with("\"version\":1", "\"version\":2") + " " + kValidBlock, true},
        ParseCase{"InvalidJsonThenValid", "[tavo-diagnostic] {oops " + kValidBlock, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalizationDiagnosticParse, ReadsAtMostTwoThousandFortyEightCharactersAfterTheMarker) {
  const std::string marker = "[tavo-diagnostic] ";
  const std::string body = kValidBlock.substr(marker.size());
  // {"pad":"xxx…", followed by the members of the valid block.
  const auto padded = [&](std::size_t pad) { return "{\"pad\":\"" + std::string(pad, 'x') + "\"," + body.substr(1); };
  // The padded object is 8 opening characters, plus pad, plus 2 for the closing quote and comma,
  // plus the body without its brace: pad + body size + 9, so this pad gives exactly 2,048
  // characters.
  const std::size_t fitting_pad = 2048 - body.size() - 9;
  ASSERT_EQ(padded(fitting_pad).size(), 2048u);

  EXPECT_TRUE(parse(marker + padded(fitting_pad)));
  // One more character passes the limit, and the block is not found.
  EXPECT_FALSE(parse(marker + padded(fitting_pad + 1)));
  std::string accented = padded(fitting_pad);
  accented.replace(accented.find('x'), 1, "é");  // 2,048 characters in 2,049 bytes
  EXPECT_TRUE(parse(marker + accented)) << "counted in characters, not bytes";
}

TEST(LocalizationDiagnosticSanitized, KeepsOnlyOptionalValuesOfTheirForm) {
  struct Case {
    const char* field;
    std::string json;
    bool kept;
  };
  // toolVersion may hold letters, dots, hyphens and plus signs, but a leading v, a blank, an empty
  // value or 41 characters drop it. systemCode is 0x plus eight hex digits in either case. errno
  // must be upper case.
  const Case cases[] = {
      {"toolVersion", R"("1.2.3-beta+4")", true}, {"toolVersion", R"("v1.2")", false},
      {"toolVersion", R"("")", false},            {"toolVersion", "\"1" + std::string(40, 'a') + "\"", false},
      {"toolVersion", R"("1.2 beta")", false},    {"systemCode", R"("0x8007ABCD")", true},
      {"systemCode", R"("0x8007abcd")", true},    {"systemCode", R"("0X8007ABCD")", false},
      {"systemCode", R"("0x8007ABC")", false},    {"systemCode", R"("8007ABCD00")", false},
      {"errno", R"("EACCES")", true},             {"errno", R"("eacces")", false},
      {"exitCode", "-1", true},
  };
  for (const auto& [field, json, kept] : cases) {
    const auto found = parse(block_with("\"version\":1", "\"version\":1,\"" + std::string(field) + "\":" + json));
    ASSERT_TRUE(found) << field << " " << json;
    const auto written = localization_diagnostic::to_json(*found);
    // An invalid optional value is dropped from the output and does not fail the parse.
    EXPECT_EQ(written.contains(field), kept) << field << " " << json;
  }
}

TEST(LocalizationDiagnosticSanitized, SystemCodesKeepTheFirstFourValidEntries) {
  const auto six = parse(block_with(
      "\"version\":1",
      R"("version":1,"systemCodes":["0x00000001","bad","0x00000002","0x00000003","0x00000004","0x00000005"])"));
  ASSERT_TRUE(six);
  // The invalid entry is skipped and counting stops at four valid entries, so the fifth valid one
  // is cut.
  EXPECT_EQ(six->system_codes,
            (std::vector<std::string>{"0x00000001", "0x00000002", "0x00000003", "0x00000004"}));

  const auto none_valid = parse(block_with("\"version\":1", R"("version":1,"systemCodes":["x","y"])"));
  ASSERT_TRUE(none_valid);
  // With no valid entries, the key is still written, as an empty array.
  EXPECT_EQ(json::to_compact(localization_diagnostic::to_json(*none_valid)).value(),
            R"({"version":1,"step":"patch_asar","category":"permission_denied","installKind":"portable",)"
            R"("packageIdentity":"unknown","rollback":"succeeded","systemCodes":[]})");
}

TEST(LocalizationDiagnosticDisplay, RemovesEveryBlockThatIsValidJson) {
  const std::pair<std::string, std::string> cases[] = {
      {"失败；" + block_with("\"version\":1", "\"version\":2"), "失败"},
      {"a " + kValidBlock + " b " + kValidBlock, "a  b"},
      {"x [tavo-diagnostic] [1, 2] y", "x  y"},
      {"x [tavo-diagnostic] \"text\"", "x"},
      {"x [tavo-diagnostic] {oops " + kValidBlock, "x [tavo-diagnostic] {oops " + kValidBlock},
      {"tail [tavo-diagnostic] ", "tail [tavo-diagnostic]"},
      {" ；; word ;； \n", "word"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(display_error(text), shown) << text;
}

TEST(LocalizationDiagnosticJson, WritesOptionalKeysOnlyWhenPresent) {
  auto diagnostic = expected_diagnostic();
  diagnostic.errno_name = "ENOSPC";
  diagnostic.exit_code = 5;
  // Optional keys follow the required ones and appear only when set.
  EXPECT_EQ(json::to_compact(localization_diagnostic::to_json(diagnostic)).value(),
            R"({"version":1,"step":"patch_asar","category":"permission_denied","installKind":"portable",)"
            R"("packageIdentity":"unknown","rollback":"succeeded","errno":"ENOSPC","exitCode":5})");
}

}  // namespace
}  // namespace tavo::telemetry
