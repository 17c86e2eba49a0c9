#include "web_download.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/log.h"
#include "base/panic.h"

namespace pos::platform {
namespace {

struct Downloads {
  const AppContext* files;
  const char* origin;
};

std::filesystem::path download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

void save_download(WebKitDownload* download, const Downloads* d) {
  const std::string uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  webkit_download_cancel(download);
  const std::size_t origin_length = std::string_view(d->origin).size();
  const EmbeddedFile* file = uri.starts_with(d->origin) ? d->files->find_file("/" + uri.substr(origin_length)) : nullptr;
  if (!file) {
    write_log("WARN", "download refused: " + uri);
    return;
  }
  const auto folder = download_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto target = (folder / std::filesystem::path(std::string(file->path)).filename()).string();
  GError* error = nullptr;
  if (!g_file_set_contents(target.c_str(), reinterpret_cast<const gchar*>(file->bytes.data()), gssize(file->bytes.size()), &error)) {
    write_log("WARN", std::string("download failed: ") + error->message);
    g_error_free(error);
    return;
  }
  write_log("INFO", "download saved: " + target);
}

// WebKit never downloads anything itself: the lane saves its own files and refuses the rest.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const bool handled = guard_c_callback(false, [&] {
    save_download(download, static_cast<const Downloads*>(data));
    return true;
  });
  if (!handled) webkit_download_cancel(download);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, const AppContext& files, const char* origin) {
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), new Downloads{&files, origin},
                        +[](gpointer data, GClosure*) { delete static_cast<Downloads*>(data); }, GConnectFlags(0));
}

}  // namespace pos::platform
