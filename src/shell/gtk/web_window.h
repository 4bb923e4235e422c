#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/gtk/startup_probe.h"
#include "shell/gtk/window_control.h"
#include "shell/page_server.h"

namespace tavo::shell::gtk {

// The one window: a web view showing the embedded page from the custom scheme, with the
// bridge's message handler, navigation limited to the page itself and no other windows.
class WebWindow {
 public:
  struct Options {
    const AppConfig& config;
    const PageServer& pages;
    // Where the web view keeps its data (local storage); none keeps it in memory.
    std::optional<std::filesystem::path> data_folder;
    bool automation = false;
    // A message of the page (its address, the text): main thread.
    std::function<void(const char* uri, const char* text, commands::WindowControl* window)> on_message;
    // The window has gone: the application ends.
    std::function<void()> on_destroyed;
    // The page's first view has been painted, or will not be (first_view.h): main thread, once.
    std::function<void()> on_first_view;
    StartupProbe probe;
  };

  explicit WebWindow(Options options);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void show();
  // Runs a script in the page's main frame (main thread); nothing once the view is gone.
  void evaluate(const std::string& script);
  void close();
  // Takes the window off the screen at once, from any callback of the view (a restart).
  void hide();

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self);
  static GtkWidget* refuse_new_window(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void message_received(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* automation_web_view(WebKitAutomationSession* session, gpointer self);
  static void view_closed(WebKitWebView* view, gpointer self);
  static void window_destroyed(GtkWidget* window, gpointer self);

  Options options_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkWindowControl> control_;
  GCancellable* cancellable_ = nullptr;  // cancelled with the window: no callback after it
  bool served_ = false;
};

// Creates the web view's data folder owner-only (0700).
Status prepare_private_folder(const std::filesystem::path& folder);

}  // namespace tavo::shell::gtk
