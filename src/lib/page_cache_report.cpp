/*
 * Logs the size of the database's page cache from a task on the database's queue, or the refusal
 * if the queue is full.
 */
#include "page_cache_report.h"

#include <fmt/format.h>

#include <functional>

#include "base/log.h"
#include "db/page_cache.h"

namespace pos {

void report_page_cache(Host& host) {
  // A fixed kind, so every report waits in one line, bounded like any other kind.
  static const size_t kind = std::hash<std::string_view>{}("page cache report");
  // The task holds host by reference and runs later, so host must outlive the queue.
  auto refused = host.database.submit(kind, [&host] {
    auto db = host.state.db();
    const auto bytes = db ? db::page_cache_bytes(*db) : std::nullopt;
    if (bytes)
      write_log("INFO", fmt::format("database page cache: {} KiB", *bytes / 1024));
    else
      write_log("INFO", "database page cache: the database is not open");
  });
  if (refused) write_log("WARN", "database page cache: not read, " + *refused);
}

}  // namespace pos
