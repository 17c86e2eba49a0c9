#include "result_budget.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "sql_values.h"

namespace pos::db {

std::optional<std::string> ResultBudget::count_row(sqlite3_stmt* stmt, const RowShape& shape, size_t written) {
  if (++rows_ > kMaxRows) return fmt::format("the result has more than {} rows; ask for fewer", kMaxRows);
  // At most the row's JSON text: quotes and separators, the key, then the value. A blob's bytes
  // become numbers of up to three digits each; its size is read without expanding a zero blob.
  size_t bytes = written;
  for (const auto& [name, column] : shape.keys()) {
    bytes += name.size() + 4;
    switch (sqlite3_column_type(stmt, column)) {
      case SQLITE_TEXT: bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, column)) + 2; break;
      case SQLITE_BLOB: bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, column)) * 4 + 2; break;
      default: bytes += 20;
    }
  }
  if (bytes > kMaxBytes) return fmt::format("the result is larger than {} MiB; ask for fewer rows", kMaxBytes >> 20);
  return std::nullopt;
}

}  // namespace pos::db
