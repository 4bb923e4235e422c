#include "platform/text.h"

#include <gtest/gtest.h>

namespace tavo::text {
namespace {

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\u3000\u00A0key\u2003\n"), "key");
  EXPECT_EQ(trim("\u200Bkey"), "\u200Bkey") << "zero-width space is not white space";
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_start("  a b "), "a b ");
  EXPECT_EQ(trim_end("  a b "), "  a b");
}

TEST(TextTest, CountsAndCutsByScalarValues) {
  const std::string mixed = "a值😀b";
  EXPECT_EQ(count_scalars(mixed), 4u);
  EXPECT_EQ(take_scalars(mixed, 3), "a值😀");
  EXPECT_EQ(take_scalars(mixed, 10), mixed);
  EXPECT_EQ(last_scalars(mixed, 2), "😀b");
}

TEST(TextTest, LossyDecodeReplacesEachMaximalBadSequence) {
  EXPECT_EQ(decode_lossy("ok"), "ok");
  EXPECT_EQ(decode_lossy("a\xFF" "b"), "a\uFFFDb");
  EXPECT_EQ(decode_lossy("\xE6\x97"), "\uFFFD") << "a truncated sequence is one replacement";
  EXPECT_EQ(decode_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD") << "surrogates are refused byte by byte";
  EXPECT_TRUE(is_valid_utf8("值"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

TEST(TextTest, CaseMapping) {
  EXPECT_EQ(ascii_lower("TAVO Ä"), "tavo Ä");
  EXPECT_EQ(unicode_lower("TAVO Ä"), "tavo ä");
}

}  // namespace
}  // namespace tavo::text
