/*
 * Tests the client-kind mapping. read_client_kind accepts only the exact lowercase ids, given
 * either as a JSON string or as an object whose single key is the id and whose value is null, and
 * it rejects any other casing, spelling or value type. Its error lists the four ids, and the
 * per-kind helpers give each kind its id, display, debug and backup-folder names.
 */
#include "core/client_kind.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(ClientKindTest, ReadsExactIdsAndTheOneMemberObjectForm) {
  struct Case {
    const char* json;
    std::optional<ClientKind> expected;
  };
  const Case cases[] = {
      {R"("codex")", ClientKind::Codex},
      {R"("claude-code")", ClientKind::ClaudeCode},
      {R"({"workbuddy": null})", ClientKind::WorkBuddy},
      {R"("CODEX")", std::nullopt},
      {R"("Codex")", std::nullopt},
      {R"("claude_code")", std::nullopt},
      {R"({"codex": 1})", std::nullopt},
      {R"(3)", std::nullopt},
  };
  // Presence is compared first, so an input that is wrongly accepted or wrongly refused fails with
  // its JSON text attached.
  for (const auto& c : cases) {
    auto kind = read_client_kind(json::Value::parse(c.json));
    EXPECT_EQ(kind.has_value(), c.expected.has_value()) << c.json;
    if (kind && c.expected) {
      EXPECT_EQ(*kind, *c.expected) << c.json;
    }
  }
}

TEST(ClientKindTest, UnknownIdNamesTheFourIdsInOrder) {
  auto kind = read_client_kind(json::Value("Codex"));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error(), "unknown variant, expected one of `codex`, `workbuddy`, `claude`, `claude-code`");
}

TEST(ClientKindTest, NamesPerKind) {
  EXPECT_EQ(client_id(ClientKind::Claude), "claude");
  EXPECT_EQ(display_name(ClientKind::Claude), "Claude Desktop");
  EXPECT_EQ(debug_name(ClientKind::ClaudeCode), "ClaudeCode");
  // ClaudeCode reuses the claude backup folder name, so it backs up into the same directory as
  // Claude.
  EXPECT_EQ(backup_folder_name(ClientKind::ClaudeCode), "claude");
  EXPECT_EQ(to_json(ClientKind::Claude).dump(), R"("claude")");
}

}  // namespace
}  // namespace tavo
