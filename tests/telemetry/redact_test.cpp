/*
 * Tests how free text is scrubbed before it enters telemetry. redact_text keeps only the first
 * line. It replaces the whole line with a fixed placeholder when the line holds a sensitive
 * marker, structured content or a location. It redacts single words that look like addresses or
 * long runs, collapses blank runs, drops control characters and cuts the result to 500 characters.
 * A table of named cases drives one parameterized test, and separate tests cover the length
 * limits, path kinds and limit_text.
 */
#include "telemetry/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo::telemetry {
namespace {

// One input and the exact text redact_text must return; name labels the generated test.
struct RedactCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RedactCase& test_case, std::ostream* out) { *out << test_case.name; }


class RedactTextTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTextTest, ScrubsTheFirstLine) { EXPECT_EQ(redact_text(GetParam().input), GetParam().expected); }

// The run threshold lies between these two: a run of 32 letters is redacted and a run of 31 is
// kept.
const std::string k31(31, 'a');
const std::string k32(32, 'a');

// The table also fixes which rule wins. A marker beats a brace and gives "[redacted]", a lone
// brace gives the structured-content placeholder, and a location gives "[redacted location]". Runs
// are counted between hyphens, so 20 and 12 letters stay while 34 letters after a hyphen are
// redacted. The last argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTextTest,
    ::testing::Values(
        RedactCase{"MarkerInCapitals", "Header AUTHORIZATION: Bearer xyz", "[redacted]"},
        RedactCase{"MarkerMixedCase", "got Authorization: bEaReR abc", "[redacted]"},
        RedactCase{"MarkerInsideWord", "the tokenizer broke", "[redacted]"},
        RedactCase{"VendorKeyPrefix", "key sk-abc was refused", "[redacted]"},
        RedactCase{"ChineseMarker", "请输入密码后重试", "[redacted]"},
        RedactCase{"OnlyFirstLineCounts", "plain words\npassword=hunter2", "plain words"},
        RedactCase{"CarriageReturnBeforeLineFeedDropped", "plain words\r\nsecond", "plain words"},
        RedactCase{"SingleBrace", "bad value { here", "[redacted structured content]"},
        RedactCase{"MarkerBeatsBrace", "{ cookie", "[redacted]"},
        RedactCase{"SchemeSeparator", "failed at https://example.test/x", "[redacted location]"},
        RedactCase{"DriveLetter", "cannot open C:\\Users\\me", "[redacted location]"},
        RedactCase{"ColonSlash", "mount C:/Users", "[redacted location]"},
        RedactCase{"WordStartingWithSlash", "missing /usr/bin/tool", "[redacted location]"},
        RedactCase{"WordStartingWithBackslash", "missing \\share\\x", "[redacted location]"},
        RedactCase{"HomeAfterTrimmedParen", "see (~/Library/x)", "[redacted location]"},
        RedactCase{"LoneSlashWord", "either / or", "[redacted location]"},
        RedactCase{"SlashInsideWordIsNoLocation", "a/b failed", "a/b failed"},
        RedactCase{"EmailWordQuotedWithComma", "sent to \"me@example.test\", then failed",
                   "sent to [redacted] then failed"},
        RedactCase{"RunOf32", "id " + k32 + " failed", "id [redacted] failed"},
        RedactCase{"RunOf31Stays", "id " + k31 + " failed", "id " + k31 + " failed"},
        RedactCase{"RunsBrokenByHyphen", std::string(20, 'b') + "-" + std::string(12, 'c'),
                   std::string(20, 'b') + "-" + std::string(12, 'c')},
        RedactCase{"HyphenThenRunOf34", "x-" + std::string(34, 'd'), "[redacted]"},
        RedactCase{"EdgeCharactersKeptOnKeptWords", "(alpha), [beta]; 'gamma'", "(alpha), [beta]; 'gamma'"},
        RedactCase{"BlankRunsCollapse", "one  \t two\u3000three", "one two three"},
        RedactCase{"ControlCharactersRemovedFromWords", "bad\x01value here", "badvalue here"},
        RedactCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each "éé " is three characters but five bytes, so a cut counting bytes would stop after 100
// groups. Counting characters, 166 groups make 498 and "éé" reaches 500; the next blank would be
// the 501st.
TEST(RedactText, CutsAtFiveHundredCharactersCountedAsCharacters) {
  std::string line;
  for (int i = 0; i < 1000; ++i) line += "éé ";  // three characters, five bytes
  std::string expected;
  for (int i = 0; i < 166; ++i) expected += "éé ";
  expected += "éé";  // 166 * 3 + 2 = 500 characters
  EXPECT_EQ(redact_text(line), expected);
}

TEST(RedactText, LooksOnlyAtTheFirstFourThousandCharacters) {
  // A marker beyond the first 4,000 characters of the line is never seen.
  std::string line(4000, 'x');
  // A blank every eleventh character keeps each word at ten characters, far below the 32-character
  // run that would be redacted.
  for (std::size_t i = 10; i < line.size(); i += 11) line[i] = ' ';
  // With the marker past the first 4,000 characters the line is only cut to 500. With 3,990
  // characters plus " password" (3,999 in all), the marker falls inside the window and the whole
  // line is redacted.
  EXPECT_EQ(redact_text(line + " password").size(), 500u);
  EXPECT_EQ(redact_text(line.substr(0, 3990) + " password"), "[redacted]");
}

TEST(RedactPathKind, MapsPathsToKindWords) {
  // Matching ignores case, as APP.ASAR and MsixBundle show; an empty path gives "none" and an
  // unmatched path gives "other".
  const std::pair<std::string, std::string> cases[] = {
      {"C:/app/resources/APP.ASAR", "asar"},   {"/tmp/Codex.msix", "package"},
      {"x.MsixBundle", "package"},             {"/opt/Codex-Portable/bin", "portable"},
      {"", "none"},                            {"/Applications/Codex.app", "other"},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(redact_path_kind(path), kind) << path;
}

TEST(LimitText, RemovesControlCharactersThenCountsCharacters) {
  // "\x01", "\x7f" and the two-byte U+0085 are all control characters, so they are dropped before
  // the limit of ten is applied.
  EXPECT_EQ(limit_text("a\x01" "b\x7f" "c\xc2\x85" "d", 10), "abcd");
  // The limit counts characters, not bytes: three characters of three bytes each survive a limit
  // of 3.
  EXPECT_EQ(limit_text("日本語テキスト", 3), "日本語");
  // The replacement character counts as one character, so a limit of 2 leaves only "a" after it.
  EXPECT_EQ(limit_text("\xff" "ab", 2), "\xef\xbf\xbd" "a");  // ill-formed bytes become U+FFFD
}

}  // namespace
}  // namespace tavo::telemetry
