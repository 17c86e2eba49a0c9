#pragma once
#include <cstddef>
#include <optional>
#include <string>

struct sqlite3_stmt;

namespace pos::db {

class RowShape;

// How much one db_query may answer, counted row by row as the rows are produced, so that a
// writer streaming them out can keep the same count. A row is counted before it is built.
class ResultBudget {
 public:
  static constexpr size_t kMaxRows = 1'000'000;
  static constexpr size_t kMaxBytes = size_t{128} << 20;

  // Counts the statement's current row; the error text once either limit is passed.
  std::optional<std::string> count_row(sqlite3_stmt* stmt, const RowShape& shape);

 private:
  size_t rows_ = 0;
  size_t bytes_ = 0;
};

}  // namespace pos::db
