#include "input_order.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <tuple>

#include "base/log.h"
#include "base/panic.h"
#include "input_queue.h"

namespace pos::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// An input held back, and whether the web view would drop it when handed: the first press of a
// double click, which the view drops when it finds the double click's own event next in GDK's
// queue. Held here, that event is no longer in GDK's queue when the press is handed on.
struct Held {
  std::unique_ptr<GdkEvent, EventFree> event;
  bool superseded;
};

// A key event as it was handed on. The web view hands a key the page left alone back to the
// window, which hands the same event to the view again: that one goes straight through.
using KeyId = std::tuple<int, guint32, guint16, guint>;

KeyId key_id(const GdkEventKey& key) { return {key.type, key.time, key.hardware_keycode, key.state}; }

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

bool from_touchscreen(const GdkEvent* event) {
  GdkDevice* device = gdk_event_get_source_device(event);
  return device && gdk_device_get_source(device) == GDK_SOURCE_TOUCHSCREEN;
}

// What the page will say it took of the event: a key's event, or a press or release of the three
// buttons a mouse clicks with (a touch screen's are the web view's touches, which it does not
// count). A press the web view drops is counted as nothing.
InputKind kind_of(const GdkEvent* event, bool& superseded) {
  superseded = false;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      return InputKind::key;
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      if (from_touchscreen(event) || event->button.button < 1 || event->button.button > 3) return InputKind::other;
      if (event->type != GDK_BUTTON_PRESS) return InputKind::button;
      std::unique_ptr<GdkEvent, EventFree> next(gdk_event_peek());
      superseded = next && (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS);
      return superseded ? InputKind::other : InputKind::button;
    }
    default:
      return InputKind::other;
  }
}

struct ViewInput {
  WebKitWebView* view;
  InputQueue<Held> queue;
  std::deque<KeyId> handed_keys;
  bool delivering = false;
  guint timer = 0;

  explicit ViewInput(WebKitWebView* v) : view(v) {}
  ViewInput(const ViewInput&) = delete;
  ViewInput& operator=(const ViewInput&) = delete;
  ~ViewInput() {
    if (timer) g_source_remove(timer);
  }

  void note_handed(const GdkEvent* event) {
    handed_keys.push_back(key_id(event->key));
    if (handed_keys.size() > 64) handed_keys.pop_front();
  }

  bool handed_back(const GdkEvent* event) {
    const auto found = std::find(handed_keys.begin(), handed_keys.end(), key_id(event->key));
    if (found == handed_keys.end()) return false;
    handed_keys.erase(found);
    return true;
  }

  // Hands on what may go now, through the view's own handlers, as GTK would have.
  void deliver_ready() {
    for (Held& held : queue.ready(Clock::now())) {
      if (held.superseded) continue;
      if (is_key(held.event.get())) note_handed(held.event.get());
      delivering = true;
      gtk_widget_event(GTK_WIDGET(view), held.event.get());
      delivering = false;
    }
    watch_the_bound();
  }

  void watch_the_bound() {
    if (timer) g_source_remove(timer);
    timer = 0;
    const auto deadline = queue.deadline();
    if (!deadline) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timer = g_timeout_add(guint(std::max<long long>(left, 0) + 1), on_bound, this);
  }

  static gboolean on_bound(gpointer data) {
    guard_c_callback([data] {
      auto& in = *static_cast<ViewInput*>(data);
      in.timer = 0;
      const auto deadline = in.queue.deadline();
      if (deadline && Clock::now() >= *deadline) {
        const auto gone = in.queue.give_up();
        write_log("WARN", fmt::format("input: the page took no word of {} key event(s) and {} mouse button event(s) "
                                      "in {} ms; the input held behind them goes on",
                                      gone.keys, gone.buttons, kLongestInputHold.count()));
      }
      in.deliver_ready();
    });
    return G_SOURCE_REMOVE;
  }
};

constexpr const char* kInputKey = "pos-input-order";

ViewInput& input_of(gpointer view) { return *static_cast<ViewInput*>(g_object_get_data(G_OBJECT(view), kInputKey)); }

// Runs before the web view's own handler, which the signal's class closure holds: FALSE lets it
// run now, TRUE keeps the event from it until it is handed on.
gboolean on_input(GtkWidget* view, GdkEvent* event, gpointer) {
  return guard_c_callback(FALSE, [&]() -> gboolean {
    ViewInput& in = input_of(view);
    if (in.delivering || (is_key(event) && in.handed_back(event))) return FALSE;
    bool superseded = false;
    const InputKind kind = kind_of(event, superseded);
    Held held{std::unique_ptr<GdkEvent, EventFree>(gdk_event_copy(event)), superseded};
    if (in.queue.arrive(kind, std::move(held), Clock::now())) {
      if (is_key(event)) in.note_handed(event);
      return FALSE;
    }
    in.watch_the_bound();
    return TRUE;
  });
}

// The page's word: 0 for a key's event, 1 for a mouse button's.
void on_taken(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  guard_c_callback([&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_number(value)) return;
    const int32_t said = jsc_value_to_int32(value);
    if (said != 0 && said != 1) return;
    ViewInput& in = input_of(view);
    in.queue.taken(said == 0 ? InputKind::key : InputKind::button, Clock::now());
    in.deliver_ready();
  });
}

}  // namespace

void keep_input_order(WebKitWebView* view, WebKitUserContentManager* content) {
  g_object_set_data_full(G_OBJECT(view), kInputKey, new ViewInput(view),
                         [](gpointer p) { delete static_cast<ViewInput*>(p); });
  // The pointer's moves and the wheel go straight to the web view: a press carries where it was
  // made, so no move needs to keep its place beside it (watched here too, the moves held up the
  // keys the page was taking), and the web view hands a wheel turn the page did not take back to
  // the window, as it does a key.
  for (const char* signal : {"key-press-event", "key-release-event", "button-press-event", "button-release-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_input), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "posInput");
  g_signal_connect_object(content, "script-message-received::posInput", G_CALLBACK(on_taken), view, GConnectFlags(0));
  // A new document counts from nothing: what the last one was handed and did not take is gone.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     guard_c_callback([&] {
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       ViewInput& in = input_of(v);
                       in.queue.restart();
                       in.deliver_ready();
                     });
                   }),
                   nullptr);
}

}  // namespace pos::platform
