/*
 * Every download WebKit starts on the context is cancelled at once. Ones whose URI begins with the
 * program's origin are then saved by pos::save_download into the user's download folder, and the
 * rest are logged and dropped.
 */
#include "web_download.h"

#include <string>

#include "base/log.h"
#include "base/panic.h"
#include "lib/download_save.h"

namespace pos::platform {
namespace {

void save_download(WebKitDownload* download, const char* origin) {
  const std::string uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // Cancelled before the origin check, so WebKit writes nothing on either branch.
  webkit_download_cancel(download);
  if (!uri.starts_with(origin)) {
    write_log("WARN", "download refused: " + uri);
    return;
  }
  // Only the part after the origin is passed on, leading slash included.
  pos::save_download(std::string_view(uri).substr(std::string_view(origin).size()), download_folder());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer origin) {
  const bool handled = guard_c_callback(false, [&] {
    save_download(download, static_cast<const char*>(origin));
    return true;
  });
  // A callback that threw returns the false default; the download is cancelled again.
  if (!handled) webkit_download_cancel(download);
}

}  // namespace

std::filesystem::path download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

void handle_downloads(WebKitWebContext* context, const char* origin) {
  // The origin pointer itself is kept as signal data, so its text must outlive the context.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), const_cast<char*>(origin));
}

}  // namespace pos::platform
