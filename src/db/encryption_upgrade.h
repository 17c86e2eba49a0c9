#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pos::db {

class Connection;

// The first 16 bytes are "SQLite format 3" and a zero byte; unreadable or short files are not.
bool is_plaintext_sqlite(const std::filesystem::path& file);

// SELECT COUNT(*) of the table, or -1 when that fails for any reason.
int64_t count_rows(Connection& conn, std::string_view table);

// Repairs what an interrupted upgrade left in the folder; the error text of a failed rename.
std::optional<std::string> finish_interrupted_encryption(const std::filesystem::path& data_dir);

// Replaces the plaintext lane.db with an encrypted, verified copy keyed with keying_text.
std::optional<std::string> encrypt_existing_database(const std::filesystem::path& data_dir,
                                                     std::string_view keying_text);

}  // namespace pos::db
