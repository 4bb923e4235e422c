/*
 * Tests WorkBuddyAdapter on a models.json inside a temporary directory. plan adds the relay
 * profile's models as entries and replaces the ones it recognises as its own. plan_clear removes
 * those entries, and inspect reports from the first of them. Each test writes the file's text,
 * calls the adapter, and compares the planned content either as parsed JSON or as exact text. A
 * refused file must make all three calls fail and stay untouched.
 */
#include "core/workbuddy.h"

#include <gtest/gtest.h>

#include "fakes/client_files.h"
#include "fakes/temp_home.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

class WorkBuddyAdapterTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The adapter's paths point into the temporary directory, so config() is the models.json these
  // tests write and remove.
  WorkBuddyAdapter workbuddy{paths_in(dir.path(), ".workbuddy/models.json")};

  fs::path config() const { return workbuddy.paths().config_path; }
  // Writes content as the config, plans relay_profile() and returns the planned text parsed as
  // JSON. It also checks that the plan succeeded and that the text ends with its closing bracket
  // and a newline.
  json::Value planned(const std::string& content) {
    write_text(config(), content);
    auto plan = workbuddy.plan(relay_profile());
    EXPECT_TRUE(plan) << plan.error().display();
    EXPECT_TRUE(plan->new_content.ends_with("}\n") || plan->new_content.ends_with("]\n"));
    return json::Value::parse(plan->new_content);
  }
};

// Expected entry for one model of relay_profile(), with keys in sorted order. Its url is the
// base_url preview plus /chat/completions, and tavoManaged and vendor "TAVO" mark it as the
// adapter's own.
json::Value managed(const std::string& model) {
  return {{"apiKey", "sk-relay-123456789"}, {"credits", "x1.00 credits"}, {"id", model},
          {"maxInputTokens", 128000},      {"maxOutputTokens", 8192},     {"name", model},
          {"supportsImages", false},       {"supportsReasoning", true},   {"supportsToolCall", true},
          {"tavoManaged", true},           {"url", "https://relay.example/v1/chat/completions"},
          {"vendor", "TAVO"}};
}

const json::Value kUserA = json::Value::parse(R"({"id": "mine", "url": "https://x/chat", "extra": {"z": 1, "a": [3, 1]}})");
// It looks like an adapter entry but is kept: "tavo" is lowercase and tavoManaged is the string
// "true", not the boolean.
const json::Value kUserB = json::Value::parse(R"({"id": "lower", "vendor": "tavo", "tavoManaged": "true"})");

TEST_F(WorkBuddyAdapterTest, PlanReplacesOurEntriesAndKeepsTheUsersInOrder) {
  struct Case {
    std::string content;
    json::Value expected;
  };
  const json::Value ours = {managed("gpt-5"), managed("gpt-5-mini")};
  // Case by case: an empty file gives a bare array. In an array root, user entries and the
  // non-object 7 keep their order, the entry with vendor "TAVO" is dropped, and ours are appended.
  // An object with models has that array replaced and its other keys kept. An object without
  // models gains one. A lone object with an id, such as kUserA, counts as one model and is wrapped
  // into an array before ours.
  const Case cases[] = {
      {"", ours},
      {json::Value::array({kUserA, json::Value{{"id", "old"}, {"vendor", "TAVO"}}, kUserB, 7}).dump(),
       json::Value::array({kUserA, kUserB, 7, managed("gpt-5"), managed("gpt-5-mini")})},
      {json::Value{{"models", {json::Value{{"tavoManaged", true}}}}, {"theme", "dark"}}.dump(),
       json::Value{{"models", ours}, {"theme", "dark"}}},
      {json::Value{{"theme", "dark"}}.dump(), json::Value{{"models", ours}, {"theme", "dark"}}},
      {kUserA.dump(), json::Value::array({kUserA, managed("gpt-5"), managed("gpt-5-mini")})},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(planned(content), expected);
  }
}

// With no file there is no expected content. The new text is the two-space dump plus a newline,
// with apiKey before credits because keys are sorted.
TEST_F(WorkBuddyAdapterTest, WritesSortedPrettyJsonAndPreviews) {
  fs::remove(config());
  auto plan = workbuddy.plan(relay_profile());
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->expected_content);
  EXPECT_EQ(plan->new_content, json::Value(json::Value::array({managed("gpt-5"), managed("gpt-5-mini")})).dump(2) + "\n");
  EXPECT_TRUE(plan->new_content.starts_with("[\n  {\n    \"apiKey\": \"sk-relay-123456789\",\n    \"credits\""));
  // The base_url preview drops the trailing slash of the profile's address, and model names are
  // joined with the ideographic comma.
  EXPECT_EQ(plan->previews, (std::vector<ChangePreview>{{"provider", "替换 TAVO 受管模型，保留其他模型"},
                                                        {"base_url", "https://relay.example/v1"},
                                                        {"models", "gpt-5、gpt-5-mini"}}));
}

// A missing file clears to an empty array. An object root keeps its models key with an empty
// array, and user entries around ours keep their order.
TEST_F(WorkBuddyAdapterTest, ClearRemovesOnlyOurEntries) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "[]\n"},
      {json::Value::array({managed("a")}).dump(), "[]\n"},
      {json::Value{{"models", {managed("a")}}}.dump(), "{\n  \"models\": []\n}\n"},
      {json::Value::array({kUserA, managed("a"), kUserB}).dump(), json::Value::array({kUserA, kUserB}).dump(2) + "\n"},
  };
  for (const auto& [content, cleared] : cases) {
    SCOPED_TRACE(content);
    if (content.empty()) {
      fs::remove(config());
    } else {
      write_text(config(), content);
    }
    auto clear = workbuddy.plan_clear();
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->new_content, cleared);
    EXPECT_EQ(clear->previews, (std::vector<ChangePreview>{{"models", "移除 TAVO 受管模型，保留其他 WorkBuddy 模型"}}));
  }
}

TEST_F(WorkBuddyAdapterTest, RefusalsLeaveTheFileAsItWas) {
  // A byte order mark, blank text and two roots all fail to parse. Note that blank text is refused
  // here, while the empty file in the plan cases is accepted. Roots other than array or object,
  // and a models member that is not an array, get their own texts.
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF[]", "WorkBuddy models.json 解析失败："},
      {"  ", "WorkBuddy models.json 解析失败："},
      {"[] []", "WorkBuddy models.json 解析失败："},
      {"\"text\"", "WorkBuddy 配置根节点必须是数组或对象"},
      {"3", "WorkBuddy 配置根节点必须是数组或对象"},
      {"{\"models\": {}}", "WorkBuddy models 必须是数组"},
  };
  for (const auto& [content, text_start] : cases) {
    SCOPED_TRACE(content);
    write_text(config(), content);
    // plan and plan_clear must both refuse the same file, each with a detail starting with the
    // case's text.
    for (auto result : {workbuddy.plan(relay_profile()), workbuddy.plan_clear()}) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().detail().starts_with(text_start)) << result.error().detail();
    }
    auto inspection = workbuddy.inspect();
    ASSERT_FALSE(inspection);
    EXPECT_TRUE(inspection.error().detail().starts_with(text_start));
    // No refusing call may rewrite the file.
    EXPECT_EQ(read_text(config()), content);
  }
}

// The first entry matched by vendor or tavoManaged supplies provider, api_base (its url without
// /chat/completions) and the key hint. models lists only the managed entries that have an id, so
// it holds just "m1".
TEST_F(WorkBuddyAdapterTest, InspectReadsTheFirstManagedEntry) {
  write_text(config(), json::Value::array({kUserA, json::Value{{"tavoManaged", true}, {"vendor", "TAVO"}, {"url", "https://r/v1/chat/completions"}, {"apiKey", "abc"}},
                                           managed("m1"), kUserB})
                           .dump());
  auto inspection = workbuddy.inspect();
  ASSERT_TRUE(inspection);
  EXPECT_TRUE(inspection->config_present);
  EXPECT_TRUE(inspection->managed);
  EXPECT_EQ(inspection->models, std::vector<std::string>{"m1"});
  EXPECT_EQ(inspection->provider, "TAVO");
  EXPECT_EQ(inspection->api_base, "https://r/v1");
  EXPECT_EQ(inspection->key_hint, "••••••abc");
  EXPECT_EQ(inspection->wire_api, std::nullopt);

  // A managed entry without a string id does not make the file managed.
  write_text(config(), R"([{"tavoManaged": true, "apiKey": "sk-0123456789"}])");
  inspection = workbuddy.inspect();
  ASSERT_TRUE(inspection);
  EXPECT_FALSE(inspection->managed);
  // The key hint still comes from the entry without an id.
  EXPECT_EQ(inspection->key_hint, "••••••456789");
}

}  // namespace
}  // namespace tavo::testing
