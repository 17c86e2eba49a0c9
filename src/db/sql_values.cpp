#include "sql_values.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace pos::db {
namespace {

int bind_text(sqlite3_stmt* stmt, int index, const std::string& text, bool transient) {
  return sqlite3_bind_text64(stmt, index, text.data(), text.size(), transient ? SQLITE_TRANSIENT : SQLITE_STATIC,
                             SQLITE_UTF8);
}

// The caller keeps params alive until the statement is reset, so its strings bind in place.
int json_to_sql(sqlite3_stmt* stmt, int index, const json& v) {
  switch (v.type()) {
    case json::value_t::null: return sqlite3_bind_null(stmt, index);
    case json::value_t::boolean: return sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
    case json::value_t::number_integer: return sqlite3_bind_int64(stmt, index, v.get<int64_t>());
    // Beyond int64 it is refused before binding.
    case json::value_t::number_unsigned: return sqlite3_bind_int64(stmt, index, int64_t(v.get<uint64_t>()));
    case json::value_t::number_float: return sqlite3_bind_double(stmt, index, v.get<double>());
    case json::value_t::string: return bind_text(stmt, index, v.get_ref<const std::string&>(), false);
    default:
      // json objects keep their keys sorted, so the text has them in ascending byte order.
      return bind_text(stmt, index, v.dump(-1, ' ', false, json::error_handler_t::replace), true);
  }
}

}  // namespace

std::optional<std::string> bind_params(sqlite3_stmt* stmt, const json& params) {
  const size_t needed = stmt ? static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) : 0;
  size_t count = 0;
  for (const auto& value : params) {
    if (count == needed) {
      ++count;
      break;
    }
    ++count;
    // The database holds whole numbers in 64 bits with a sign: bound as a double, a larger one
    // would be stored as another number without a word.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return fmt::format("{} is beyond the whole numbers the database holds (from -9223372036854775808 to "
                         "9223372036854775807)",
                         value.get<uint64_t>());
    if (json_to_sql(stmt, static_cast<int>(count), value) != SQLITE_OK) return std::string(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  if (count != needed)
    return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", count, needed);
  return std::nullopt;
}

void RowShape::refresh(sqlite3_stmt* stmt) {
  const int compiled = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (compiled == compiled_) return;
  keys_.clear();
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) keys_.emplace_back(sqlite3_column_name(stmt, i), i);
  // Stable: among equal names the later column ends up last, and is the one kept.
  std::stable_sort(keys_.begin(), keys_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto keep = keys_.begin();
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (keep != keys_.begin() && std::prev(keep)->first == it->first) {
      std::prev(keep)->second = it->second;
    } else {
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
  }
  keys_.erase(keep, keys_.end());
  key_texts_.clear();
  for (const auto& [name, column] : keys_)
    key_texts_.push_back((key_texts_.empty() ? "{" : ",") +
                         json(name).dump(-1, ' ', false, json::error_handler_t::replace) + ":");
  // Last: keys left half built by a failure are built again by the next run.
  compiled_ = compiled;
}

}  // namespace pos::db
