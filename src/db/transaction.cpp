#include "transaction.h"

#include <sqlite3.h>

#include "connection.h"

namespace pos::db {

Transaction::~Transaction() { rollback(); }

std::optional<std::string> Transaction::begin(const char* begin_sql) {
  auto err = exec(conn_, begin_sql);
  open_ = !err;
  return err;
}

std::optional<std::string> Transaction::commit() {
  auto err = exec(conn_, "COMMIT");
  if (!err) open_ = false;
  return err;
}

// Straight through the engine, allocating nothing: it runs during unwinding, where a throw would
// end the process. A transaction the engine already ended (a failed COMMIT of some kinds) needs
// none.
void Transaction::rollback() noexcept {
  if (!open_) return;
  open_ = false;
  if (in_transaction(conn_)) sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace pos::db
