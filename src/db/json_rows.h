#pragma once
#include <string>

struct sqlite3_stmt;

namespace pos::db {

class RowShape;

// Appends the statement's current row as a JSON object with the shape's keys: integers, finite
// reals, text (ill-formed UTF-8 replaced by U+FFFD), blobs as arrays of byte values, else null.
void append_row_json(std::string& out, sqlite3_stmt* stmt, const RowShape& shape);

}  // namespace pos::db
