#pragma once
#include <webkit2/webkit2.h>

namespace pos::platform {

// Logs each print a page asks for (window.print() of any frame) and its outcome; the web
// view's own print dialog then prints that frame. Under the test setting POS_PRINT_TO_PDF
// (an absolute path) the dialog is answered by itself and the document goes to that PDF file.
void watch_printing(WebKitWebView* view);

}  // namespace pos::platform
