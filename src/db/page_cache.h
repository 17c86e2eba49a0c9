#pragma once
#include <cstdint>
#include <optional>

#include "lane_db.h"

namespace pos::db {

// The bytes the connection's cache of decrypted pages holds now (it grows up to the open's
// cache_size as pages are read), taken under the database's lock; nullopt while the database is
// not open or once it is damaged.
std::optional<int64_t> page_cache_bytes(DbState& db);

}  // namespace pos::db
