/*
 * Builds the GTK window around a WebKit view that shows the embedded page from the custom scheme,
 * and wires the view's signals back to the options given at construction. Scheme requests go to
 * the page server, messages the page posts go to on_message with the view's address, and
 * navigation is held to the page's own origin. The first painted view reaches the probe and
 * on_first_view, and the window's destroy reaches on_destroyed unless the destructor itself
 * destroys it. view_ and window_ become null once their objects are finalized, and the methods
 * check for that.
 */
#include "shell/gtk/web_window.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "commands/external_url.h"
#include "context.h"
#include "platform/os_error.h"
#include "shell/gtk/first_view.h"

namespace tavo::shell::gtk {
namespace {

// The page decides its platform from the user agent; the program stands for a macOS one.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// Must match the detail of the "script-message-received::tavo" signal connected in the
// constructor; the page posts to the handler of this name.
constexpr const char* kMessageHandler = "tavo";

void finish_with(WebKitURISchemeRequest* request, const PageResponse& page) {
  // g_bytes_new copies the body, so the response does not depend on the PageResponse once this
  // returns.
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  // The bare type: WebKit refuses a stylesheet whose type carries a charset.
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds the stream and the stream holds the bytes, so dropping these local
  // references frees them once WebKit is done.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// An outside address the user clicked goes to the system browser, checked as
// open_external_url checks it; anything else is dropped.
void hand_to_browser(WebKitNavigationAction* action, const char* uri) {
  if (action == nullptr || !webkit_navigation_action_is_user_gesture(action) || uri == nullptr) return;
  (void)commands::open_in_browser(uri, commands::kGoodsLinkLabel);
}

// The default build's stand-in services present a certificate of our own making (setting
// extra_ca_file); the page's requests to them must pass. A release build names none.
void trust_extra_certificate(WebKitWebContext* web_context, const std::string& file) {
  // An empty setting trusts nothing more, and a file that cannot be read as a certificate is
  // skipped without a word.
  if (file.empty()) return;
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
  if (certificate == nullptr) {
    g_clear_error(&error);
    return;
  }
  // The certificate is accepted for each DNS name and each IP address it lists, and for no other
  // host.
  if (GPtrArray* names = g_tls_certificate_get_dns_names(certificate)) {
    for (guint index = 0; index < names->len; ++index) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(names->pdata[index]), &size));
      // The name's bytes carry no terminating NUL, so the string is built from data and size.
      const std::string host(data, size);
      webkit_web_context_allow_tls_certificate_for_host(web_context, certificate, host.c_str());
    }
    g_ptr_array_unref(names);
  }
  if (GPtrArray* addresses = g_tls_certificate_get_ip_addresses(certificate)) {
    for (guint index = 0; index < addresses->len; ++index) {
      gchar* host = g_inet_address_to_string(static_cast<GInetAddress*>(addresses->pdata[index]));
      webkit_web_context_allow_tls_certificate_for_host(web_context, certificate, host);
      g_free(host);
    }
    g_ptr_array_unref(addresses);
  }
  g_object_unref(certificate);
}

}  // namespace

// Creates the parents with their default modes and the folder itself with owner-only access. A
// folder that already exists is accepted and then narrowed: one at 0755 fails mkdir with EEXIST,
// and chmod then makes it 0700.
Status prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return fail(platform::os_error_text(error));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(platform::last_os_error_text());
  if (::chmod(folder.c_str(), 0700) != 0) return fail(platform::last_os_error_text());
  return {};
}

WebWindow::WebWindow(Options options) : options_(std::move(options)) {
  WebKitWebsiteDataManager* data = nullptr;
  // With a data folder, site data persists under it and the cache under its "cache" subfolder;
  // without one, WebKit keeps everything in memory for this run.
  if (options_.data_folder) {
    const std::string base = options_.data_folder->string();
    const std::string cache = (*options_.data_folder / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme handler gets this as its data with no destroy notify, so the WebWindow must outlive
  // the context.
  webkit_web_context_register_uri_scheme(context_, std::string(kPageScheme).c_str(), &WebWindow::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // The scheme is registered as secure and CORS-enabled so that WebKit treats the page's scheme
  // like a secure web origin for its requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
  trust_extra_certificate(context_, context().settings.extra_ca_file);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&WebWindow::automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
  g_signal_connect(content_, "script-message-received::tavo", G_CALLBACK(&WebWindow::message_received), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, kUserAgent);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The redeem box reads the code the user copied when the window gets the focus back, with
  // no user gesture; WebKit lets scripts read the clipboard only with this setting. It holds
  // for every frame, which is safe because nothing but the page's own origin ever runs here:
  // the policy below refuses every other navigation of every frame, the page's security
  // policy allows frames of its own origin only, and no new window is ever made.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // The weak pointer sets view_ to null when the view is finalized; evaluate, message_received and
  // the first-view callback check it.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebWindow::refuse_new_window), this);
  g_signal_connect(view_, "close", G_CALLBACK(&WebWindow::view_closed), this);
  options_.probe.stage("web view created");
  // The destructor cancels this, so the first-view callback never runs on a destroyed window.
  cancellable_ = g_cancellable_new();
  when_first_view_painted(view_, cancellable_, [this] {
    if (options_.probe.first_view && view_ != nullptr) options_.probe.first_view(view_);
    if (options_.on_first_view) options_.on_first_view();
  });

  const WindowConfig& config = options_.config.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.size.width, config.size.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_size.width;
  geometry.min_height = config.min_size.height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (config.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  const auto& icon = options_.config.window_icon_rgba;
  // The pixbuf reads the icon's RGBA bytes in place: 8 bits per channel with alpha, a square of
  // kWindowIconSide pixels, and rows of four bytes per pixel, so a side of 64 gives 256-byte rows.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSide,
                                               kWindowIconSide, kWindowIconSide * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  g_object_unref(pixbuf);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Closing the window ends here through on_destroyed; the destructor disconnects this first so
  // that its own destroy does not.
  g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::window_destroyed), this);
  control_ = std::make_unique<GtkWindowControl>(GTK_WINDOW(window_));
}

WebWindow::~WebWindow() {
  // Cancelling first keeps the pending first-view script from calling back into this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (window_ != nullptr) {
    // Handlers carrying this as their data are cut before the destroy, so on_destroyed is not
    // called from the destructor.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  // These drop the references the constructor took; the view goes with the window it was added to.
  if (content_ != nullptr) g_object_unref(content_);
  if (context_ != nullptr) g_object_unref(context_);
}

void WebWindow::show() {
  gtk_widget_show_all(window_);
  const std::string entry = std::string(kPageOrigin) + "/" + options_.config.window.entry;
  webkit_web_view_load_uri(view_, entry.c_str());
}

void WebWindow::evaluate(const std::string& script) {
  // The script's results and errors are discarded; once the view is gone, the call does nothing.
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebWindow::close() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void WebWindow::hide() {
  if (window_ == nullptr) return;
  gtk_widget_hide(window_);
  gdk_display_flush(gtk_widget_get_display(window_));
}

void WebWindow::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // The probe's stage is stamped on the first request only.
  if (!std::exchange(window->served_, true)) window->options_.probe.stage("first scheme request");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Any request that is not for the page's own origin, or that has no address or path, fails as
  // not found.
  if (uri == nullptr || path == nullptr || !is_own_page(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish_with(request, window->options_.pages.serve(path));
}

gboolean WebWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  // Response decisions are left to WebKit's default handling by returning FALSE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only a plain navigation to the page's own origin is used. New-window actions, even to the page
  // itself, and every other address are ignored, and the outside addresses the user clicked are
  // offered to the browser.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_own_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  hand_to_browser(action, uri);
  return TRUE;
}

GtkWidget* WebWindow::refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WebWindow::message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->view_ == nullptr) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The page must post a string; any other value is dropped unanswered.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The view's current address goes with the text so the receiver can check that it comes from the
  // page's own origin; a view with no address passes an empty string.
  const char* uri = webkit_web_view_get_uri(window->view_);
  try {
    // Exceptions are reported here and never allowed to unwind into the signal emission.
    window->options_.on_message(uri != nullptr ? uri : "", text, window->control_.get());
  } catch (...) {
    commands::report_task_panic();
  }
  g_free(text);
}

void WebWindow::automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  // Each session the driver starts is hooked so that its request for a web view yields this
  // window's view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&WebWindow::automation_web_view), self);
}

WebKitWebView* WebWindow::automation_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<WebWindow*>(self)->view_;
}

// A page's request to close the view closes the whole window.
void WebWindow::view_closed(WebKitWebView*, gpointer self) { static_cast<WebWindow*>(self)->close(); }

void WebWindow::window_destroyed(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->options_.on_destroyed) window->options_.on_destroyed();
}

}  // namespace tavo::shell::gtk
