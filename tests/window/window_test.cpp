// The real program in its window under Xvfb (run by ctest through xvfb-run).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/process.h"
#include "window/clipboard_owner.h"
#include "window/window_driver.h"

namespace tavo::testing {
namespace {

using namespace std::chrono_literals;

// The centring checks derive from these: an 860 x 620 window centred on this screen lies at x =
// (1280 - 860) / 2 = 210 and y = (800 - 620) / 2 = 90.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// The shape invoke answers for a successful bridge call; error() is that of a refused one.
json::Value ok(json::Value payload) { return {{"ok", true}, {"payload", std::move(payload)}}; }
json::Value error(const std::string& text) { return {{"ok", false}, {"payload", text}}; }

// Loads the PNG and counts its distinct RGB colours, with alpha ignored; a blank screenshot gives
// 1, and bytes the loader cannot read give 0.
std::size_t distinct_colours(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader, so only the loader is unreferenced at the end.
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  std::set<std::uint32_t> colours;
  if (image != nullptr) {
    const int channels = gdk_pixbuf_get_n_channels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
        const guchar* pixel = pixels + y * stride + x * channels;
        // Packs red, green and blue into 24 bits, one value per colour.
        colours.insert(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
      }
    }
  }
  g_object_unref(loader);
  return colours.size();
}

// The session markers the telemetry session leaves while the program runs.
std::size_t session_markers(const std::filesystem::path& home) {
  // The error_code form makes a missing folder count as zero markers instead of throwing.
  std::error_code error;
  std::size_t count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(home / "Library/Application Support/TAVO/Skiffwell/telemetry/sessions", error)) {
    if (entry.path().extension() == ".json") ++count;
  }
  return count;
}

std::string x_window_tree() {
  platform::ProcessSpec spec;
  spec.program = "xwininfo";
  spec.args = {"-root", "-tree"};
  auto output = platform::run(spec);
  // An empty tree when xwininfo cannot be run, so the search that follows fails.
  return output ? output->stdout_bytes : "";
}

TEST(WindowSmokeTest, StartsWithThePageShowsItAndExitsCleanlyWhenClosed) {
  TempDir home;
  {
    WindowDriver driver(home.path());
    driver.wait_for_page();
    EXPECT_EQ(driver.title(), "CorvelSkiffwell") << "the page, not a failure page";
    EXPECT_EQ(driver.execute("return /Mac OS X/.test(navigator.userAgent)"), true) << "the page takes macOS";
    // Created at 860 x 620, centred; the page starts in the basic edition and asks for the
    // compact size, which keeps the window's corner.
    const WindowRect rect = driver.settled_rect(480, 240);
    EXPECT_EQ(rect.width, 480);
    EXPECT_EQ(rect.height, 240);
    EXPECT_EQ(rect.x, (kScreenWidth - 860) / 2) << "centred";
    EXPECT_EQ(rect.y, (kScreenHeight - 620) / 2) << "centred";
    // The X tree must list a window with the page's title whose class is the program.
    EXPECT_NE(x_window_tree().find("\"CorvelSkiffwell\": (\"tavo-connect"), std::string::npos);
    // The DOM can be complete before the first paint reaches the screen on a loaded machine.
    std::size_t colours = 0;
    // Up to 50 screenshots 200 ms apart, about 10 s; three colours or more tells a painted window
    // from a blank one.
    for (int attempt = 0; attempt < 50 && colours < 3; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(200ms);
      colours = distinct_colours(driver.screenshot_png());
    }
    EXPECT_GE(colours, 3u) << "the screenshot is blank";

    const auto data = home.path() / "Library/Application Support/TAVO Rizezod/WebView";
    // The web view's stored data must be readable by its owner only.
    EXPECT_EQ(file_mode(data), 0700u);
    // Written here and read back by the second driver on the same home, after a clean close.
    driver.execute("localStorage.setItem('tv:smoke', 'kept')");

    // The telemetry session starts once the page's first view is painted, and ends on close.
    EXPECT_TRUE(driver.wait_until("performance.getEntriesByName('first view painted').length > 0"));
    // The marker appears a little after the first paint, so it is polled for up to about 10 s.
    for (int attempt = 0; attempt < 50 && session_markers(home.path()) == 0; ++attempt) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(session_markers(home.path()), 1u);
    // Posted rather than invoked, since the close may end the program before any answer comes
    // back.
    driver.post("window_control", {{"action", "close"}});
    // The status comes from the wrapper's exit-status file: 0 means a clean exit.
    EXPECT_EQ(driver.wait_for_exit(15), 0);
    EXPECT_EQ(session_markers(home.path()), 0u);
  }
  // A new program on the same home must still find what the first one stored.
  WindowDriver again(home.path());
  again.wait_for_page();
  EXPECT_EQ(again.execute("return localStorage.getItem('tv:smoke')"), "kept");
}

// One window for the bridge tests.
class BridgeWindowTest : public ::testing::Test {
 protected:
  // One window and one home are shared by every test of the suite; they are created once before
  // the first test and deleted after the last, the driver before its home.
  static void SetUpTestSuite() {
    home_ = new TempDir();
    driver_ = new WindowDriver(home_->path());
    driver_->wait_for_page();
  }
  static void TearDownTestSuite() {
    delete driver_;
    delete home_;
  }
  static inline TempDir* home_ = nullptr;
  static inline WindowDriver* driver_ = nullptr;
};

// In each edition the window keeps its minimum: compact goes back to 480 x 240, and regular
// shrinks to no less than 720 x 480.
TEST_F(BridgeWindowTest, WindowControlResizesForEachEditionWithItsMinimum) {
  EXPECT_EQ(driver_->invoke("window_control", {{"action", "compact"}}), ok(nullptr));
  EXPECT_EQ(driver_->settled_rect(480, 240).width, 480);
  // A size below the minimum is asked for; the window must return to the minimum.
  driver_->set_rect(300, 150);
  const WindowRect compact = driver_->settled_rect(480, 240);
  EXPECT_EQ(compact.width, 480);
  EXPECT_EQ(compact.height, 240);

  EXPECT_EQ(driver_->invoke("window_control", {{"action", "regular"}}), ok(nullptr));
  const WindowRect regular = driver_->settled_rect(860, 620);
  EXPECT_EQ(regular.width, 860);
  EXPECT_EQ(regular.height, 620);
  driver_->set_rect(300, 150);
  const WindowRect smallest = driver_->settled_rect(720, 480);
  EXPECT_EQ(smallest.width, 720);
  EXPECT_EQ(smallest.height, 480);

  // The action name is case-sensitive, so "Drag" is refused as unknown.
  EXPECT_EQ(driver_->invoke("window_control", {{"action", "Drag"}}), error("未知的窗口操作：Drag"));
  EXPECT_EQ(driver_->invoke("window_control", json::Value::object()),
            error("invalid args `action` for command `window_control`: command window_control missing required key "
                  "action"));
}

TEST_F(BridgeWindowTest, OpenExternalUrlOpensOnlyHttpAddresses) {
  EXPECT_EQ(driver_->invoke("open_external_url", {{"url", "mailto:support@example.com"}}),
            error("商品链接只允许使用 HTTP 或 HTTPS。"));
  EXPECT_EQ(driver_->invoke("open_external_url", {{"url", "not an address"}}), error("商品链接的地址格式无效。"));
  EXPECT_EQ(driver_->opened_addresses(), "");
  // The surrounding spaces are trimmed before the address goes to xdg-open, whose record holds one
  // line.
  EXPECT_EQ(driver_->invoke("open_external_url", {{"url", "  http://127.0.0.1:9/plans  "}}), ok(nullptr));
  EXPECT_EQ(driver_->opened_addresses(), "http://127.0.0.1:9/plans\n");
}

TEST_F(BridgeWindowTest, TheShellAnswersItsFourBuiltInsAndRefusesTheRest) {
  EXPECT_EQ(driver_->invoke("plugin:app|version"), ok("0.1.197"));
  EXPECT_EQ(driver_->invoke("plugin:process|exit"), error("Command plugin:process|exit not found"));
  EXPECT_EQ(driver_->invoke("no_such_command"), error("Command no_such_command not found"));
  // The default build carries no update key, so the check fails cleanly.
  EXPECT_EQ(driver_->invoke("plugin:updater|check"), error("the update public key is not a valid minisign public key"));
}

// The page may read the clipboard without a user gesture (the redeem box's watch), so
// nothing of another origin may ever run in the view: no window, no navigation of the page
// or of a frame, no frame.
TEST_F(BridgeWindowTest, OnlyThePageRunsInTheViewWhereScriptsReadTheClipboard) {
  // Any request that reaches this server means a page of another origin was loaded.
  httplib::Server elsewhere;
  std::atomic<int> reached = 0;
  elsewhere.Get(".*", [&reached](const httplib::Request&, httplib::Response& response) {
    ++reached;
    response.set_content("<script>document.title = 'elsewhere'</script>", "text/html");
  });
  // A free port is picked, and the server answers on a thread of its own while the test goes on.
  const int port = elsewhere.bind_to_any_port("127.0.0.1");
  std::thread serving([&elsewhere] { elsewhere.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  // window.open answers null when no window is opened.
  EXPECT_EQ(driver_->execute("return window.open(arguments[0]) === null", {origin + "/window"}), true);
  // Tries three ways in at once: a frame of the other origin, a frame of the page's origin
  // navigated away once it has loaded, and a navigation of the page itself.
  driver_->execute(R"(
    const [origin] = arguments;
    const frame = document.createElement('iframe');
    frame.src = `${origin}/frame`;
    document.body.append(frame);
    const own = document.createElement('iframe');
    own.src = 'tavo://localhost/index.html?frame';
    own.onload = () => {
      own.onload = null;
      window.__ownFrameLoaded = true;
      own.contentWindow.location.href = `${origin}/frame-navigated`;
    };
    document.body.append(own);
    window.location.href = `${origin}/away`;
  )", {origin});
  // The page's own frame must load, so frames are not refused as a whole.
  EXPECT_TRUE(driver_->wait_until("window.__ownFrameLoaded === true")) << "a frame of the page's own origin loads";
  {
    // Another program owns the clipboard for this scope, and the page reads it with no user
    // gesture.
    ClipboardOwner other_program("  tv-demo-topup-0050  ");
    EXPECT_EQ(driver_->execute_async("navigator.clipboard.readText().then(arguments[0], (error) => arguments[0](String(error)))"),
              "  tv-demo-topup-0050  ");
  }
  // Leaves time for any blocked load to reach the server before the count is checked.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(reached.load(), 0) << "another origin was loaded";
  EXPECT_EQ(driver_->execute("return window.location.href"), "tavo://localhost/index.html");
  EXPECT_EQ(driver_->opened_addresses().find(origin), std::string::npos) << "no user gesture, no browser";
  // The frames are removed so the later tests share a plain page; the server is stopped and its
  // thread joined before the test returns.
  driver_->execute("document.querySelectorAll('iframe').forEach((frame) => frame.remove())");
  elsewhere.stop();
  serving.join();
}

}  // namespace
}  // namespace tavo::testing
