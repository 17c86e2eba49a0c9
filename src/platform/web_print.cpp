/*
 * The web view's print signal is hooked to log each request and its failure or finish; WebKit's
 * own dialog then runs. When POS_PRINT_TO_PDF holds an absolute path, the operation is first given
 * settings naming the file printer and a PDF output URI. A chain of one-shot timeouts then looks
 * every 50 ms for the visible print dialog. It answers OK once the file printer is selected, or
 * cancels when the polls run out.
 */
#include "web_print.h"

#include <gtk/gtkunixprint.h>

#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/panic.h"

namespace pos::platform {
namespace {

constexpr const char* kFilePrinter = "Print to File";
constexpr guint kPollMs = 50;
// 200 polls of 50 ms each.
constexpr int kGiveUpPolls = 200;  // 10 s: a test fails instead of hanging on the dialog

const char* pdf_target() {
  const char* path = std::getenv("POS_PRINT_TO_PDF");
  // Unset, empty or relative values give nullptr, so the dialog is left to the user.
  return path && path[0] == '/' ? path : nullptr;
}

// Returns the first visible print dialog among the top-level windows. Only the list is freed; the
// windows themselves are not owned here.
GtkPrintUnixDialog* open_print_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkPrintUnixDialog* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next)
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_PRINT_UNIX_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

// Declared ahead because poll_dialog schedules answer_dialog, and answer_dialog calls poll_dialog.
gboolean answer_dialog(gpointer polls_left);

// The dialog lists its printers in the background; it can print once the file printer is chosen.
gboolean poll_dialog(int left) {
  GtkPrintUnixDialog* dialog = open_print_dialog();
  GtkPrinter* printer = dialog ? gtk_print_unix_dialog_get_selected_printer(dialog) : nullptr;
  // The selected printer stays null while the dialog is still listing printers, so the match waits
  // for a later poll.
  if (printer && std::string(gtk_printer_get_name(printer)) == kFilePrinter) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
  }
  if (left > 0) {
    // Each poll removes itself and schedules a fresh one carrying the count less one in the
    // pointer.
    g_timeout_add(kPollMs, answer_dialog, GINT_TO_POINTER(left - 1));
    return G_SOURCE_REMOVE;
  }
  write_log("WARN", "print: the print dialog did not offer the file printer");
  // After the last poll an open dialog is cancelled rather than left waiting; with none found,
  // only the warning remains.
  if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

gboolean answer_dialog(gpointer polls_left) {
  // If poll_dialog throws, the guard yields G_SOURCE_REMOVE, which ends the chain.
  return guard_c_callback(G_SOURCE_REMOVE, [&] { return poll_dialog(GPOINTER_TO_INT(polls_left)); });
}

void print_to_file(WebKitPrintOperation* operation, const char* path) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, kFilePrinter);
  // GTK's output setting takes a file URI, not a path.
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_timeout_add(kPollMs, answer_dialog, GINT_TO_POINTER(kGiveUpPolls));
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  guard_c_callback([] { write_log("INFO", "print: a page asked to print"); });
  // The unary + turns each captureless lambda into the plain function pointer G_CALLBACK needs.
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     guard_c_callback([error] {
                       write_log("WARN", std::string("print: failed: ") + (error ? error->message : "unknown error"));
                     });
                   }),
                   nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer) {
                     guard_c_callback([] { write_log("INFO", "print: finished"); });
                   }),
                   nullptr);
  if (const char* path = pdf_target()) print_to_file(operation, path);
  // FALSE: WebKit's own handler runs the dialog for the frame that called print().
  return FALSE;
}

}  // namespace

void watch_printing(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr); }

}  // namespace pos::platform
