#pragma once
#include <optional>
#include <string>

namespace pos::db {

class Connection;

// One transaction on the connection, rolled back when it goes out of scope uncommitted: however a
// command leaves (an error text, an exception), the connection is back in autocommit and serves
// the next command.
class Transaction {
 public:
  explicit Transaction(Connection& conn) : conn_(conn) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Runs begin_sql ("BEGIN IMMEDIATE", "BEGIN DEFERRED"); the engine's text when it fails.
  std::optional<std::string> begin(const char* begin_sql);
  // The engine's text when the commit fails; the transaction is then still rolled back when this
  // goes, after the caller has read the engine's error.
  std::optional<std::string> commit();

 private:
  void rollback() noexcept;

  Connection& conn_;
  bool open_ = false;
};

}  // namespace pos::db
