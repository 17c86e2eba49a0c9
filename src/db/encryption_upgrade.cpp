/*
 * Turns a plaintext lane.db into an encrypted one in the same folder. export_copy checkpoints the
 * log, counts seven tables and writes lane.enc.db through ATTACH and sqlcipher_export, carrying
 * user_version across. verify_copy reopens the copy with the key and requires an "ok" integrity
 * check and equal counts. encrypt_existing_database then drops the plaintext side files and swaps
 * the files by way of lane.db.plain-old, syncing between steps. finish_interrupted_encryption
 * reads which of the three files exist and whether lane.db is plaintext, then completes a swap
 * that stopped between the renames or deletes the leftover that the state shows is stale.
 */
#include "encryption_upgrade.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "compiled_statement.h"
#include "connection.h"
#include "base/durable_file.h"
#include "base/data_dir.h"
#include "base/log.h"

namespace pos::db {
namespace {

// Row counts of these tables are compared before and after the copy; a table missing in both
// counts -1 both times and still matches.
constexpr std::array<std::string_view, 7> kVerifyTables = {"sale",      "sale_line", "payment", "outbox",
                                                           "audit_log", "employee",  "product"};
constexpr int kUpgradeBusyMs = 5000;

struct Paths {
  std::filesystem::path db, enc, old;
  explicit Paths(const std::filesystem::path& dir)
      : db(dir / "lane.db"), enc(dir / "lane.enc.db"), old(dir / "lane.db.plain-old") {}
};

bool file_exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// A failed remove is ignored; the file is most often simply absent.
void remove_quietly(const std::filesystem::path& p) { std::remove(p.c_str()); }

// An empty string means the rename succeeded.
std::string rename_error(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return os_error_text(errno);
  return {};
}

using Counts = std::array<int64_t, kVerifyTables.size()>;

Counts count_all(Connection& conn) {
  Counts counts{};
  for (size_t i = 0; i < kVerifyTables.size(); ++i) counts[i] = count_rows(conn, kVerifyTables[i]);
  return counts;
}

// Seven counts such as 12, 40 and so on print as "[12, 40, ...]" in table order.
std::string list_text(const Counts& counts) { return fmt::format("[{}]", fmt::join(counts, ", ")); }

std::variant<ConnectionPtr, std::string> open_for_upgrade(const std::filesystem::path& file) {
  auto opened = open_connection(file);
  if (auto* conn = std::get_if<ConnectionPtr>(&opened))
    if (auto err = set_busy_timeout(**conn, kUpgradeBusyMs)) return *err;
  return opened;
}

// Steps 3 to 11: the plaintext file is only read; the copy is written through ATTACH.
std::variant<Counts, std::string> export_copy(const Paths& p, std::string_view keying_text) {
  auto opened = open_for_upgrade(p.db);
  if (auto* err = std::get_if<std::string>(&opened)) return "open plaintext db: " + *err;
  auto& conn = *std::get<ConnectionPtr>(opened);
  // The checkpoint moves committed log frames into lane.db and empties the log, so removing -wal
  // and -shm before the swap loses no rows.
  if (auto err = exec(conn, "PRAGMA wal_checkpoint(TRUNCATE)")) return "checkpoint: " + *err;
  const Counts before = count_all(conn);
  // Read here so the copy can be stamped with it once the export is done.
  const auto version = query_integer(conn, "PRAGMA user_version");
  if (auto* err = std::get_if<std::string>(&version)) return *err;

  // The key is bound, never written into the SQL.
  {
    auto prepared = prepare(conn.handle(), "ATTACH DATABASE ?1 AS enc KEY ?2");
    if (auto* err = std::get_if<std::string>(&prepared)) return "attach encrypted copy: " + *err;
    sqlite3_stmt* attach = std::get<CompiledStatement>(prepared).get();
    const std::string path = p.enc.native();
    // SQLITE_TRANSIENT makes the engine take its own copy of the path.
    sqlite3_bind_text64(attach, 1, path.data(), path.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // SQLITE_STATIC is enough because the statement is finalized at the end of this block, while
    // keying_text still lives.
    sqlite3_bind_text64(attach, 2, keying_text.data(), keying_text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (sqlite3_step(attach) != SQLITE_DONE) return "attach encrypted copy: " + conn.error();
  }

  // Copies the schema and rows of main into the attached encrypted file.
  if (auto err = exec(conn, "SELECT sqlcipher_export('enc')")) return "sqlcipher_export: " + *err;
  const std::string stamp = fmt::format("PRAGMA enc.user_version = {}", std::get<int64_t>(version));
  if (auto err = exec(conn, stamp.c_str())) return *err;
  if (auto err = exec(conn, "DETACH DATABASE enc")) return "detach: " + *err;
  // Closed explicitly so a failed close is reported, and so no handle is open on lane.db when it
  // is renamed.
  if (auto err = conn.close()) return "close plaintext db: " + *err;
  return before;
}

// Steps 12 to 16: the copy must read back whole with the same counts.
std::optional<std::string> verify_copy(const Paths& p, std::string_view keying_text, const Counts& before) {
  auto opened = open_for_upgrade(p.enc);
  if (auto* err = std::get_if<std::string>(&opened)) return *err;
  auto& conn = *std::get<ConnectionPtr>(opened);
  // The key must be in place before any page is read, or the check below cannot decrypt the file.
  if (auto err = apply_db_key(conn, keying_text)) return *err;
  const auto integrity = query_text(conn, "PRAGMA integrity_check");
  if (auto* err = std::get_if<std::string>(&integrity)) return "verify encrypted copy: " + *err;
  const Counts after = count_all(conn);
  const std::string& text = std::get<Text>(integrity).value;
  // Counts are compared table by table; one difference, or any report other than "ok", rejects the
  // copy.
  if (text != "ok" || after != before) {
    // The connection is closed before the copy file is removed beneath it.
    std::get<ConnectionPtr>(opened).reset();
    remove_quietly(p.enc);
    return fmt::format(
        "encrypted copy did not verify (integrity {}, rows {} vs {}); the original database was kept", text,
        list_text(before), list_text(after));
  }
  return std::nullopt;
}

}  // namespace

bool is_plaintext_sqlite(const std::filesystem::path& file) {
  // All 16 bytes, terminator included, are compared below.
  static constexpr char kHeader[16] = "SQLite format 3";  // with its terminating zero byte
  std::ifstream in(file, std::ios::binary);
  char head[16];
  // A file shorter than 16 bytes or unreadable fails the read and counts as not plaintext.
  return in.read(head, sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

int64_t count_rows(Connection& conn, std::string_view table) {
  // The name goes into the SQL as it stands, so it must be a plain table name.
  const auto n = query_integer(conn, fmt::format("SELECT COUNT(*) FROM {}", table).c_str());
  return std::holds_alternative<int64_t>(n) ? std::get<int64_t>(n) : -1;
}

std::optional<std::string> finish_interrupted_encryption(const std::filesystem::path& data_dir) {
  const Paths p(data_dir);
  // This is the gap between the two renames: lane.db is gone, the copy and the old plaintext file
  // both remain, so the second rename is completed.
  if (!file_exists(p.db) && file_exists(p.enc) && file_exists(p.old)) {
    if (auto err = rename_error(p.enc, p.db); !err.empty()) return "finish interrupted encryption: " + err;
    sync_path(data_dir);
    write_log("WARN", "finished an interrupted database encryption");
  }
  // lane.db already encrypted with the old plaintext file still beside it: the swap finished and
  // only the deletion is left.
  if (file_exists(p.db) && file_exists(p.old) && !is_plaintext_sqlite(p.db)) remove_quietly(p.old);
  // lane.db still plaintext with a copy beside it: the upgrade stopped before the swap, so the
  // copy is dropped.
  if (file_exists(p.db) && file_exists(p.enc) && is_plaintext_sqlite(p.db)) remove_quietly(p.enc);
  return std::nullopt;
}

std::optional<std::string> encrypt_existing_database(const std::filesystem::path& data_dir,
                                                     std::string_view keying_text) {
  const Paths p(data_dir);
  // A copy left by an earlier attempt is removed so the ATTACH starts a new file.
  remove_quietly(p.enc);
  write_log("INFO", "encrypting the existing database (one-time upgrade)");
  auto exported = export_copy(p, keying_text);
  if (auto* err = std::get_if<std::string>(&exported)) return *err;
  const Counts& before = std::get<Counts>(exported);
  if (auto err = verify_copy(p, keying_text, before)) return err;

  // These side files belong to the plaintext file; left in place they would sit under the name of
  // the encrypted lane.db.
  for (const char* suffix : {"-wal", "-shm"}) {
    const auto side = data_dir / fmt::format("lane.db{}", suffix);
    if (file_exists(side) && std::remove(side.c_str()) != 0)
      return fmt::format("remove {}: {}", side.string(), os_error_text(errno));
  }
  // The copy's bytes and both renames must reach the disk before the plaintext file goes:
  // otherwise a power cut could leave a lane.db naming unwritten data and no original.
  if (auto err = sync_path(p.enc)) return fmt::format("swap (1): {}", os_error_text(*err));
  // Plaintext moves aside first and the copy takes its name second; finish_interrupted_encryption
  // repairs a stop between the two.
  if (auto err = rename_error(p.db, p.old); !err.empty()) return "swap (1): " + err;
  if (auto err = rename_error(p.enc, p.db); !err.empty()) return "swap (2): " + err;
  // Syncing the folder makes both renames durable before the plaintext file is deleted.
  if (auto err = sync_path(data_dir)) return fmt::format("swap (2): {}", os_error_text(*err));
  remove_quietly(p.old);
  write_log("INFO", fmt::format("database encrypted; rows kept {}", list_text(before)));
  return std::nullopt;
}

}  // namespace pos::db
