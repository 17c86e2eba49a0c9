#pragma once
#include <webkit2/webkit2.h>

namespace pos::platform {

// Tells the page of every key press and release and every pointer press GTK hands the web view,
// with the display server's stamp, as it hands it over. The web view passes a pointer press on at
// once but a key only once the page has taken the one before, so a page that falls behind gets a
// click ahead of keys typed before it: the word of a key reaches the page before the key itself
// (both go to the page's one thread in the order sent), so the page knows which keys are still
// on their way (window.__POS_IPC__.heard, ui/src/lane/inputOrder.ts).
void watch_input(WebKitWebView* view);

}  // namespace pos::platform
