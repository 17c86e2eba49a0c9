#pragma once
#include <webkit2/webkit2.h>

namespace pos::platform {

// Hands the view's page its keys and mouse buttons in the order they were made. The display
// server gives the window every input in that order; the web view keeps keys and mouse buttons in
// two queues of its own, so a busy page would get a click ahead of the keys typed before it. Each
// input of one kind waits here until the page has said it took every input of the other kind
// handed over before it (the bridge script tells the host of each key and mouse button its page
// takes, through the message handler "posInput" this adds to `content`), and what comes after a
// held input waits behind it.
void keep_input_order(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace pos::platform
