#include "gtk_framework.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "bridge_script.h"
#include "input_order.h"
#include "json_text.h"
#include "base/data_dir.h"
#include "base/json_input.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/stop_signal.h"
#include "lib/page_cache_report.h"
#include "web_download.h"
#include "web_print.h"

namespace pos::platform {
namespace {

constexpr const char* kScheme = "app";
constexpr const char* kOrigin = "app://localhost/";

// Runs `fn` on the GTK main loop, always queued: g_main_context_invoke would run it on the
// calling thread whenever that thread can acquire the context (before the loop starts, after it
// ends). Sources of one priority run in the order they were attached, so answers and events
// keep their order.
void on_main_loop(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        guard_c_callback([data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

bool is_app_uri(const char* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

// One document loaded in a view: its device links belong to it. From the start of the next load
// until that commits, messages still come from the old document, which has gone for the links.
struct PageLoad {
  uintptr_t id;
  bool live;
};

constexpr const char* kPageKey = "pos-page";

uintptr_t next_page_id() {
  static uintptr_t last = 0;  // main loop only
  return ++last;
}

PageLoad& page_of(WebKitWebView* view) { return *static_cast<PageLoad*>(g_object_get_data(G_OBJECT(view), kPageKey)); }

bool opens_link(const std::string& command) {
  return command == "hal_open_serial" || command == "hal_open_tcp" || command == "hal_open_file";
}

// A frame's inline document (an A4 document being printed): it inherits the page's origin and
// policy and loads nothing by itself.
bool is_inline_frame_uri(const char* uri) { return uri && g_str_equal(uri, "about:srcdoc"); }

// With the developer flag, POS_DEV_PAGE_SCRIPT names a script run once in the main page after it
// has loaded (the window tests drive the page this way).
void run_dev_page_script(WebKitWebView* view) {
  const char* path = std::getenv("POS_DEV_PAGE_SCRIPT");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    write_log("WARN", std::string("developer page script not readable: ") + path);
    return;
  }
  auto* script = new std::string(text.str());
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        auto* code = static_cast<std::string*>(data);
        if (event != WEBKIT_LOAD_FINISHED || code->empty()) return;
        webkit_web_view_evaluate_javascript(v, code->c_str(), gssize(code->size()), nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        code->clear();
      }),
      script, +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

class GtkApp : public App {
 public:
  GtkApp(const AppContext& context, Host& host, bool devtools) : context_(context), host_(host), devtools_(devtools) {}
  ~GtkApp() override {
    if (changes_ != 0) host_.state.lane_changes.stop(changes_);
  }

  void start();

  std::variant<std::vector<Monitor>, std::string> monitors() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::string("no display");
    std::vector<Monitor> list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(describe(gdk_display_get_monitor(display, i)));
    return list;
  }

  bool has_window(std::string_view label) override { return windows_.count(std::string(label)) > 0; }

  std::variant<std::optional<Monitor>, std::string> window_monitor(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::optional<Monitor>{};
    GdkWindow* gdk = gtk_widget_get_window(it->second);
    GdkDisplay* display = gdk_display_get_default();
    if (!gdk || !display) return std::optional<Monitor>{};
    GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
    if (!m) return std::optional<Monitor>{};
    return std::optional<Monitor>(describe(m));
  }

  std::optional<std::string> build_window(const WindowConfig& config) override;

 private:
  static Monitor describe(GdkMonitor* m) {
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Monitor{r.x * scale, r.y * scale, r.width * scale, r.height * scale, double(scale), model ? model : ""};
  }

  WebKitWebView* make_web_view();
  static void serve_file(WebKitURISchemeRequest* request, gpointer self);
  void answer_file(WebKitURISchemeRequest* request);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer);
  void handle_message(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply);
  void tell_lane_changes_to(WebKitWebView* view);

  const AppContext& context_;
  Host& host_;
  bool devtools_;
  uint64_t changes_ = 0;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, GtkWidget*> windows_;
};

void GtkApp::start() {
  WebKitWebsiteDataManager* data = nullptr;
  auto dir = resolve_data_dir(context_.identifier);
  if (auto* folder = std::get_if<std::filesystem::path>(&dir)) {
    // WebKit would create the data folder with its own mode before setup_lane does; a failure
    // here is reported by setup_lane, which tries again.
    create_private_dir(*folder);
    const auto base = (*folder / "webview").string();
    const auto cache = (*folder / "webview-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, serve_file, this, nullptr);
  handle_downloads(web_context_, kOrigin);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (const auto* png = context_.find_file("/icon.png")) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, png->bytes.data(), png->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
  }
}

WebKitWebView* GtkApp::make_web_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pos", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, devtools_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The lane's pages are flat forms and lists that software painting draws at once. Composited on
  // a software GL (a PC without a graphics driver, or Xvfb), the web process held about 250 MiB
  // more (the compositor's and painter's buffers, not the page's objects), a sale took longer to
  // show, and the GL's threads crashed the page's process now and then (in Mesa's swrast_dri.so).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(content, "script-message-with-reply-received::pos", G_CALLBACK(on_message), this);
  g_object_set_data(G_OBJECT(content), "pos-view", view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), nullptr);
  g_object_set_data_full(G_OBJECT(view), kPageKey, new PageLoad{next_page_id(), false},
                         [](gpointer p) { delete static_cast<PageLoad*>(p); });
  // A reload or navigation ends the page that held the device links; the next page must be able
  // to open an exclusive port again. The links end off the main loop, so a printer that stopped
  // reading never freezes the window.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                     guard_c_callback([&] {
                       PageLoad& page = page_of(v);
                       if (event == WEBKIT_LOAD_STARTED) {
                         page.live = false;
                         static_cast<GtkApp*>(self)->host_.state.hal.close_page(page.id);
                       } else if (event == WEBKIT_LOAD_COMMITTED || (event == WEBKIT_LOAD_FINISHED && !page.live)) {
                         // Finished without a commit: the load failed and the old document stays.
                         page = {next_page_id(), true};
                       }
                     });
                   }),
                   this);
  // A page whose process ended (a crash in its renderer, or the system taking its memory) would
  // leave the lane a blank window until someone restarts the program: the page boots again instead,
  // and the sale on screen comes back from its checkpoint.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                     guard_c_callback([&] {
                       if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                       write_log("ERROR", std::string("the page's process ended (") +
                                              (reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed" : "it ran out of memory") +
                                              "); loading the page again");
                       webkit_web_view_reload(v);
                     });
                   }),
                   nullptr);
  watch_printing(view);
  keep_input_order(view, webkit_web_view_get_user_content_manager(view));
  if (!devtools_)
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  return view;
}

namespace {

// Wayland ignores gtk_window_move, and a plain fullscreen fills the output the compositor placed
// the window on (the cashier's), so a window with a position is made fullscreen on the monitor
// at that position by number, which X11 and Wayland both honour.
void fullscreen_at(GtkWindow* w, const WindowConfig& config) {
  GdkDisplay* display = gdk_display_get_default();
  if (display && config.x && config.y) {
    GdkMonitor* target = gdk_display_get_monitor_at_point(display, *config.x, *config.y);
    for (int i = 0; target && i < gdk_display_get_n_monitors(display); ++i)
      if (gdk_display_get_monitor(display, i) == target) {
        gtk_window_fullscreen_on_monitor(w, gdk_display_get_default_screen(display), i);
        return;
      }
  }
  gtk_window_fullscreen(w);
}

}  // namespace

std::optional<std::string> GtkApp::build_window(const WindowConfig& config) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, config.title.c_str());
  if (config.width > 0) gtk_window_set_default_size(w, config.width, config.height);
  if (config.min_width > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.x && config.y) gtk_window_move(w, *config.x, *config.y);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_accept_focus(w, config.focus);
  gtk_window_set_focus_on_map(w, config.focus);
  if (config.maximized) gtk_window_maximize(w);
  if (config.fullscreen) fullscreen_at(w, config);

  WebKitWebView* view = make_web_view();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  const std::string uri = std::string(kOrigin) + config.page;
  webkit_web_view_load_uri(view, uri.c_str());

  const std::string label = config.label;
  if (label == "main" && devtools_) run_dev_page_script(view);
  if (label == "main") tell_lane_changes_to(view);
  if (label == "main") {
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  } else {
    g_object_set_data_full(G_OBJECT(window), "pos-label", g_strdup(label.c_str()), g_free);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                       guard_c_callback([&] {
                         static_cast<GtkApp*>(self)->windows_.erase(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(w), "pos-label")));
                       });
                     }),
                     this);
  }
  windows_[label] = window;
  gtk_widget_show_all(window);
  return std::nullopt;
}

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code, const char* text) {
  GError* error = g_error_new(domain, code, "%s", text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Every request ends in exactly one finish call, a failure to build the answer included.
void GtkApp::serve_file(WebKitURISchemeRequest* request, gpointer self_ptr) {
  const bool answered = guard_c_callback(false, [&] {
    static_cast<GtkApp*>(self_ptr)->answer_file(request);
    return true;
  });
  if (!answered) finish_with_error(request, G_IO_ERROR, G_IO_ERROR_FAILED, "the page could not be served");
}

void GtkApp::answer_file(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = is_app_uri(uri) && path ? context_.find_file(path) : nullptr;
  if (!file) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, (std::string("not found: ") + (path ? path : "")).c_str());
    return;
  }
  // Built before anything is handed to WebKit: a failure here leaves the request unanswered.
  const std::string mime(file->mime);
  const std::string policy = content_security_policy("'none'");
  GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(), gssize(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(file->bytes.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The bridge is a script message handler, not a network source: pages may connect nowhere.
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean GtkApp::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* req = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
    const char* uri = webkit_uri_request_get_uri(req);
    if (!is_app_uri(uri) && !is_inline_frame_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkApp::on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(content), "pos-view"));
  guard_c_callback([&] { static_cast<GtkApp*>(self)->handle_message(view, value, reply); });
  return TRUE;
}

using WeakView = std::shared_ptr<GWeakRef>;

WeakView weak_view(WebKitWebView* view) {
  WeakView weak(new GWeakRef, [](GWeakRef* r) {
    g_weak_ref_clear(r);
    delete r;
  });
  g_weak_ref_init(weak.get(), view);
  return weak;
}

// Runs `script` in the view's page on the main loop, from any thread, in the order asked; nothing
// once the view has gone.
void run_in_page(const WeakView& view, std::string script) {
  on_main_loop([view, script = std::move(script)] {
    auto* target = static_cast<WebKitWebView*>(g_weak_ref_get(view.get()));
    if (!target) return;
    webkit_web_view_evaluate_javascript(target, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    g_object_unref(target);
  });
}

// Device events reach the page as window.__POS_IPC__.deliver(id, event), in order.
EventSink channel_sink(const WeakView& view, const json& on_event) {
  const auto id = on_event.is_object() ? on_event.find("__posChannel") : on_event.end();
  if (!on_event.is_object() || id == on_event.end() || !id->is_number_unsigned())
    throw CommandError("onEvent is not a channel of this page");
  const std::string prefix = "window.__POS_IPC__.deliver(" + std::to_string(id->get<uint64_t>()) + ",";
  return [view, prefix](const ordered_json& event) { run_in_page(view, prefix + json_text(event) + ")"); };
}

// The lane's counters of change reach the page as window.__POS_IPC__.changed(counters) as soon as
// a write moves them (a till settings save on the page itself, or a program beside the lane).
void GtkApp::tell_lane_changes_to(WebKitWebView* view) {
  changes_ = host_.state.lane_changes.listen([weak = weak_view(view)](const std::string& counters) {
    run_in_page(weak, "window.__POS_IPC__.changed(" + counters + ")");
  });
}

void GtkApp::handle_message(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  auto answer = [reply = webkit_script_message_reply_ref(reply), js = JSC_CONTEXT(g_object_ref(js))](CommandResult r) {
    on_main_loop([reply, js, text = answer_text(std::move(r))] {
      JSCValue* out = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, out);
      g_object_unref(out);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  // Only the app's own pages may reach the host.
  if (!view || !is_app_uri(webkit_web_view_get_uri(view)) || !jsc_value_is_string(value)) {
    answer(CommandResult::failure("calls are accepted only from the lane's own pages"));
    return;
  }
  char* raw = jsc_value_to_string(value);
  auto parsed = parse_command_json(raw);
  g_free(raw);
  if (auto* err = std::get_if<std::string>(&parsed)) {
    answer(CommandResult::failure("malformed command message: " + *err));
    return;
  }
  const json& message = std::get<json>(parsed);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    answer(CommandResult::failure("malformed command message"));
    return;
  }
  const std::string command = message["command"].get<std::string>();
  const WeakView weak = weak_view(view);
  CallContext ctx;
  ctx.open_channel = [weak](const json& on_event) { return channel_sink(weak, on_event); };
  ctx.page = page_of(view).id;
  if (!opens_link(command)) {
    invoke_command(host_, command, message.value("args", json::object()), std::move(ctx), answer);
    return;
  }
  // A link belongs to the document that asked for it: one whose open finishes after that document
  // has gone (a reload meanwhile) is closed again at once, off the main loop.
  auto checked = [this, weak, page = ctx.page, answer](CommandResult r) {
    if (!r.ok || !r.value.is_number_unsigned()) return answer(std::move(r));
    on_main_loop([this, weak, page, answer, r = std::move(r)]() mutable {
      auto* target = static_cast<WebKitWebView*>(g_weak_ref_get(weak.get()));
      const bool gone = !target || !page_of(target).live || page_of(target).id != page;
      if (target) g_object_unref(target);
      if (!gone) return answer(std::move(r));
      invoke_command(host_, "hal_close", json{{"handle", r.value}}, {}, [](CommandResult) {});
      answer(CommandResult::failure("the page has gone: reload the page"));
    });
  };
  invoke_command(host_, command, message.value("args", json::object()), std::move(ctx), checked);
}

#ifdef GDK_WINDOWING_X11
// A log-out ends the X server under the lane, often before any stop signal reaches it. GDK's own
// answer ends the process on the spot (exit code 1, no line, the database left open); the lane
// stops as on SIGTERM instead. Xlib calls the first handler, then the display's exit handler,
// whose return leaves the connection dead and every later call on it idle, so the loop runs on
// to the stop.
int on_display_lost(Display* display) {
  write_log("WARN", fmt::format("the display {} was lost (its X server ended, as at a log-out): the lane stops",
                                DisplayString(display)));
  ask_stop();
  return 0;
}

void watch_for_display_loss() {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return;
  XSetIOErrorHandler(on_display_lost);
  XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), +[](Display*, void*) {}, nullptr);
}
#else
void watch_for_display_loss() {}
#endif

}  // namespace

std::optional<std::string> GtkFramework::run(const AppContext& context, Host& host,
                                              const std::function<void(App&)>& setup) {
  if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display (is DISPLAY set?)");
  watch_for_display_loss();
  if (stop_requested()) return std::nullopt;
  GtkApp app(context, host, devtools_);
  app.start();
  for (const auto& window : context.windows)
    if (auto err = app.build_window(window)) {
      log_panic("Failed to setup app: " + *err);
      std::_Exit(101);
    }
  // The window soak's reading of the database's page cache, beside the resident size it samples.
  // Not SIGUSR1: the script engine suspends its threads with it for each collection, and a handler
  // of ours in its place leaves the window waiting for ever at the first one.
  g_unix_signal_add(SIGUSR2, +[](gpointer host) -> gboolean {
    report_page_cache(*static_cast<Host*>(host));
    return G_SOURCE_CONTINUE;
  }, &host);
  setup(app);
  // A service manager's stop or a logout ends the lane as closing its window does, so the
  // database is closed properly and the exit code is 0. A stop asked while the windows were made
  // or the lane set up is already readable, and ends the loop at its first turn. Added once the
  // set-up is done, so it runs only inside the loop it quits (a quit before gtk_main is lost).
  g_unix_fd_add(stop_descriptor(), G_IO_IN, +[](gint, GIOCondition, gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return std::nullopt;
}

}  // namespace pos::platform
