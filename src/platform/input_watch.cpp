#include "input_watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>

#include "base/panic.h"

namespace pos::platform {
namespace {

// An input as GTK hands it to the view: its kind, its stamp and its key or button.
using Input = std::tuple<int, guint32, guint>;

// The inputs told lately. The web view hands a key the page left alone (Pause, Shift) back to the
// window, which hands the same event to the view again; it is no new input.
struct Told {
  std::deque<Input> recent;

  bool first_time(const Input& input) {
    if (std::find(recent.begin(), recent.end(), input) != recent.end()) return false;
    recent.push_back(input);
    if (recent.size() > 256) recent.pop_front();
    return true;
  }
};

constexpr const char* kToldKey = "pos-input-told";

Told& told(GtkWidget* view) {
  auto* found = static_cast<Told*>(g_object_get_data(G_OBJECT(view), kToldKey));
  if (!found) {
    found = new Told;
    g_object_set_data_full(G_OBJECT(view), kToldKey, found, [](gpointer p) { delete static_cast<Told*>(p); });
  }
  return *found;
}

void tell(GtkWidget* view, const char* type, guint32 time, bool modifier) {
  const std::string script =
      fmt::format("window.__POS_IPC__&&window.__POS_IPC__.heard({{type:\"{}\",t:{},modifier:{}}})", type, time, modifier);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Runs before the web view's own handler, which the signal's class closure holds; FALSE lets it run.
gboolean on_key(GtkWidget* view, GdkEventKey* event, gpointer) {
  guard_c_callback([&] {
    if (told(view).first_time({event->type, event->time, event->hardware_keycode}))
      tell(view, event->type == GDK_KEY_PRESS ? "keydown" : "keyup", event->time, event->is_modifier != 0);
  });
  return FALSE;
}

gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer) {
  // A double click's extra event is no press of its own, and the page sees a press only of the
  // three buttons a mouse clicks with.
  guard_c_callback([&] {
    if (event->type == GDK_BUTTON_PRESS && event->button >= 1 && event->button <= 3 &&
        told(view).first_time({event->type, event->time, event->button}))
      tell(view, "pointerdown", event->time, false);
  });
  return FALSE;
}

}  // namespace

void watch_input(WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
}

}  // namespace pos::platform
