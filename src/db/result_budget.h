#pragma once
#include <cstddef>
#include <optional>
#include <string>

struct sqlite3_stmt;

namespace pos::db {

class RowShape;

// How much one db_query may answer, counted row by row as the rows are written out. A row is
// counted before it is written: the text written so far plus an upper estimate of the row.
class ResultBudget {
 public:
  static constexpr size_t kMaxRows = 1'000'000;
  static constexpr size_t kMaxBytes = size_t{128} << 20;

  // Counts the statement's current row after `written` bytes of answer; the error text once
  // either limit would be passed.
  std::optional<std::string> count_row(sqlite3_stmt* stmt, const RowShape& shape, size_t written);

 private:
  size_t rows_ = 0;
};

}  // namespace pos::db
