#include "input_watch.h"

#include <fmt/format.h>

#include <string>

#include "base/panic.h"

namespace pos::platform {
namespace {

void tell(GtkWidget* view, const char* type, guint32 time, bool modifier) {
  const std::string script =
      fmt::format("window.__POS_IPC__&&window.__POS_IPC__.heard({{type:\"{}\",t:{},modifier:{}}})", type, time, modifier);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Runs before the web view's own handler, which the signal's class closure holds; FALSE lets it run.
gboolean on_key(GtkWidget* view, GdkEventKey* event, gpointer) {
  guard_c_callback([&] { tell(view, event->type == GDK_KEY_PRESS ? "keydown" : "keyup", event->time, event->is_modifier != 0); });
  return FALSE;
}

gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer) {
  // A double click's extra event is no press of its own.
  if (event->type == GDK_BUTTON_PRESS) guard_c_callback([&] { tell(view, "pointerdown", event->time, false); });
  return FALSE;
}

}  // namespace

void watch_input(WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
}

}  // namespace pos::platform
