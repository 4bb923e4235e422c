/*
 * Tests that operation names parse into Operation values and that route turns an operation and its
 * JSON body into a Route or an error text. Names arrive either as a bare string or as an object
 * with one key whose value is null. Fixed operations ignore their body. The Account route reads an
 * optional page number. The three check routes place a validated request identifier into the path.
 */
#include "workbench/route.h"

#include <gtest/gtest.h>

namespace tavo::workbench {
namespace {

// Lets cases be written as JSON literals instead of built json::Value trees.
json::Value parsed(const char* text) { return json::Value::parse(text); }

// Matching is exact and case-sensitive, so "Login" fails. The error lists every accepted name in
// backticks, starting with `session`, `localKey` and ending with `cases`, `createCase`.
TEST(WorkbenchOperationTest, ReadsExactNamesInEitherForm) {
  EXPECT_EQ(read_operation("catalog"), Operation::Catalog);
  EXPECT_EQ(read_operation(parsed(R"({"catalog": null})")), Operation::Catalog);
  EXPECT_EQ(read_operation("createCase"), Operation::CreateCase);

  const auto wrong_case = read_operation("Login");
  ASSERT_FALSE(wrong_case);
  EXPECT_TRUE(wrong_case.error().starts_with("unknown variant, expected one of `session`, `localKey`,"));
  EXPECT_TRUE(wrong_case.error().ends_with("`cases`, `createCase`"));

  // A number, an array, an empty object, an object with two keys, and a key whose value is not
  // null are each refused.
  for (const char* refused : {"3", "[]", "{}", R"({"login": null, "logout": null})", R"({"login": 1})"}) {
    EXPECT_FALSE(read_operation(parsed(refused))) << refused;
  }
}

TEST(WorkbenchRouteTest, FixedRoutes) {
  // Each fixed operation gives the same path, method and boolean flag whatever its body; an empty
  // object is passed here.
  const std::pair<Operation, Route> cases[] = {
      {Operation::Session, {"/api/me", Method::Get, true}},
      {Operation::Login, {"/api/auth/login", Method::Post, false}},
      {Operation::BillingPreference, {"/api/billing-preference/read", Method::Post, true}},
      {Operation::ManagedBillingPreference, {"/api/model-account/billing-preference", Method::Get, true}},
      {Operation::ClientSettings, {"/api/client/settings", Method::Get, false}},
      {Operation::Link, {"/api/new-api-link", Method::Post, true}},
      {Operation::Report, {"/api/client-errors", Method::Post, false}},
      {Operation::CreateCase, {"/api/support-cases", Method::Post, true}},
  };
  for (const auto& [operation, expected] : cases) {
    // The cast labels a failing case by the enum's number.
    EXPECT_EQ(route(operation, json::Value::object()), expected) << static_cast<int>(operation);
  }
  // LocalKey has no route at all: it always yields this error text.
  EXPECT_EQ(route(Operation::LocalKey, json::Value::object()).error(), "仅支持本机 Key 状态读取");
}

TEST(WorkbenchRouteTest, AccountPageNumber) {
  // The page defaults to 1 when the body has no page or is not an object (an array, a string). A
  // page that is present must be an integer from 1 to 100000, so 0, 100001, -1, 2.5, "2" and null
  // all get one text. page_size is 50 in every shown case.
  const std::pair<const char*, Result<std::string>> cases[] = {
      {"{}", "/api/account?page=1&page_size=50"},
      {R"({"page": 100000})", "/api/account?page=100000&page_size=50"},
      {R"({"page": 7})", "/api/account?page=7&page_size=50"},
      {"[1, 2]", "/api/account?page=1&page_size=50"},
      {R"("page")", "/api/account?page=1&page_size=50"},
      {R"({"page": 0})", fail("消费记录页码无效")},
      {R"({"page": 100001})", fail("消费记录页码无效")},
      {R"({"page": -1})", fail("消费记录页码无效")},
      {R"({"page": 2.5})", fail("消费记录页码无效")},
      {R"({"page": "2"})", fail("消费记录页码无效")},
      {R"({"page": null})", fail("消费记录页码无效")},
  };
  for (const auto& [body, expected] : cases) {
    const auto found = route(Operation::Account, parsed(body));
    // Mapping success to its path lets both outcomes be compared with one Result<std::string>.
    EXPECT_EQ(found ? Result<std::string>(found->path) : fail(found.error()), expected) << body;
  }
}

TEST(WorkbenchRouteTest, RequestIdsGoIntoThePathUnchanged) {
  // Uppercase hex is accepted and kept verbatim, not lowercased.
  const std::string upper = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
  EXPECT_EQ(route(Operation::CheckKey, {{"requestId", upper}})->path, "/api/api-key-requests/" + upper + "/check");
  EXPECT_EQ(route(Operation::CheckWalletOrder, {{"requestId", upper}})->path, "/api/wallet-orders/" + upper + "/check");
  EXPECT_EQ(route(Operation::ManagedCheckKey, {{"requestId", upper}})->path,
            "/api/model-account/api-key-requests/" + upper + "/check");

  // Malformed identifiers (an underscore for a hyphen, one character short, one extra, a non-hex
  // 'g') share one text. A missing or non-string requestId, or a body that is not an object, gets
  // the other text.
  const std::pair<json::Value, std::string> refused[] = {
      {{{"requestId", "0A1B2C3D_4E5F-6A7B-8C9D-0E1F2A3B4C5D"}}, "Key 记录标识无效"},
      {{{"requestId", upper.substr(1)}}, "Key 记录标识无效"},
      {{{"requestId", upper + "0"}}, "Key 记录标识无效"},
      {{{"requestId", "0g1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"}}, "Key 记录标识无效"},
      {{{"requestId", 12}}, "请选择 Key 记录"},
      {json::Value::object(), "请选择 Key 记录"},
      {json::Value::array({upper}), "请选择 Key 记录"},
      {upper, "请选择 Key 记录"},
  };
  // All three check operations apply the same validation and return the same texts.
  for (const Operation operation : {Operation::CheckKey, Operation::CheckWalletOrder, Operation::ManagedCheckKey}) {
    for (const auto& [body, text] : refused) {
      EXPECT_EQ(route(operation, body).error(), text) << body.dump();
    }
  }
}

}  // namespace
}  // namespace tavo::workbench
