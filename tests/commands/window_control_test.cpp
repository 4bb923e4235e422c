/*
 * Checks that window_control turns each action name into a fixed sequence of WindowControl calls.
 * It drives a fake window that logs every call in order and can be set to fail any named call. The
 * tests compare the logged sequences, confirm that unrecognised names make no call at all, and
 * check how a failing call shapes the returned result.
 */
#include "commands/window_control.h"

#include <gtest/gtest.h>

#include <map>

namespace tavo::commands {
namespace {

// Records the operations asked of it; any of them can be made to fail.
class RecordingWindow final : public WindowControl {
 public:
  // step appends each operation name before it checks for a failure, so a failing operation is
  // still the last entry in the log.
  std::vector<std::string> log;
  bool maximized = false;
  // Keys must match the exact strings that step receives, sizes included, for example "min
  // 480x240".
  std::map<std::string, std::string> failures;  // operation -> the shell's description

  Status start_dragging() override { return step("drag"); }
  Status close() override { return step("close"); }
  Status minimize() override { return step("minimize"); }
  // The maximized field is returned only when step("is_maximized") succeeds; otherwise
  // TAVO_RETURN_IF_ERROR passes the recorded failure back.
  Result<bool> is_maximized() override {
    TAVO_RETURN_IF_ERROR(step("is_maximized"));
    return maximized;
  }
  Status maximize() override { return step("maximize"); }
  Status unmaximize() override { return step("unmaximize"); }
  Status set_min_size(int width, int height) override {
    return step("min " + std::to_string(width) + "x" + std::to_string(height));
  }
  Status set_size(int width, int height) override {
    return step("size " + std::to_string(width) + "x" + std::to_string(height));
  }

 private:
  // A default-constructed Status counts as success, because the tests treat it as true.
  Status step(const std::string& name) {
    log.push_back(name);
    if (auto found = failures.find(name); found != failures.end()) return fail(found->second);
    return {};
  }
};

struct ActionCase {
  const char* action;
  bool maximized;
  std::vector<std::string> operations;
};

// Each case uses a fresh window. compact and regular both ask for the maximised state first. Only
// a maximised compact adds unmaximize. compact sets the minimum and the size to the same 480x240,
// while regular uses a 720x480 minimum and an 860x620 size.
TEST(WindowControlTest, EachActionAsksForItsOperationsInOrder) {
  const ActionCase cases[] = {
      {"drag", false, {"drag"}},
      {"close", false, {"close"}},
      {"minimize", false, {"minimize"}},
      {"toggle-maximize", false, {"is_maximized", "maximize"}},
      {"toggle-maximize", true, {"is_maximized", "unmaximize"}},
      {"compact", true, {"is_maximized", "unmaximize", "min 480x240", "size 480x240"}},
      {"compact", false, {"is_maximized", "min 480x240", "size 480x240"}},
      {"regular", false, {"is_maximized", "min 720x480", "size 860x620"}},
  };
  for (const auto& test : cases) {
    RecordingWindow window;
    window.maximized = test.maximized;
    EXPECT_TRUE(window_control(window, test.action)) << test.action;
    EXPECT_EQ(window.log, test.operations) << test.action;
  }
}

// Matching is exact: a different case, a trailing space, the name of an operation rather than an
// action, and the empty string are all rejected. The error is a fixed prefix followed by the
// action as given.
TEST(WindowControlTest, UnknownActionsTouchNothing) {
  for (const char* action : {"Drag", "drag ", "maximize", "", "exit"}) {
    RecordingWindow window;
    EXPECT_EQ(window_control(window, action).error(), std::string("未知的窗口操作：") + action);
    EXPECT_TRUE(window.log.empty()) << action;
  }
}

// The failing "min 480x240" ends the action, so "size 480x240" is never asked for. The error wraps
// the fake's description in a fixed prefix.
TEST(WindowControlTest, AFailedOperationStopsTheActionWithTheShellsDescription) {
  RecordingWindow window;
  window.failures["min 480x240"] = "window is gone";
  EXPECT_EQ(window_control(window, "compact").error(), "窗口操作失败：window is gone");
  EXPECT_EQ(window.log, (std::vector<std::string>{"is_maximized", "min 480x240"}));

  // A failed is_maximized is read as "not maximised" by toggle-maximize, but regular returns it as
  // an error.
  RecordingWindow asked;
  asked.failures["is_maximized"] = "no answer";
  EXPECT_TRUE(window_control(asked, "toggle-maximize")) << "a failed question counts as not maximised";
  EXPECT_EQ(asked.log, (std::vector<std::string>{"is_maximized", "maximize"}));
  // `asked` is reused, so its log already holds the toggle's two entries; only the error is
  // checked here.
  EXPECT_EQ(window_control(asked, "regular").error(), "窗口操作失败：no answer");
}

}  // namespace
}  // namespace tavo::commands
