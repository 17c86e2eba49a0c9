#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "key_sealing.h"
#include "secret.h"

namespace pos::keystore {

struct NoKey {};

// Whether POS_DB_KEY holds the key: set to valid, non-empty UTF-8.
bool key_from_environment();

// The sealed key's file in the data folder.
std::filesystem::path key_file(const std::filesystem::path& data_dir);

// POS_DB_KEY when set to valid, non-empty UTF-8; else the unsealed db.key.dpapi; else NoKey.
// Only a key file that is truly absent counts as no key: any other failure is an error text.
std::variant<NoKey, Secret, std::string> load_db_key(const std::filesystem::path& data_dir,
                                                     const SealingSettings& settings);

// Seals the key into db.key.dpapi through db.key.dpapi.tmp, both synced to disk.
std::optional<std::string> save_db_key(const std::filesystem::path& data_dir, const Secret& key,
                                       const SealingSettings& settings);

// "x'" + two lower-case hex digits per byte + "'".
Secret db_key_literal(std::string_view key);

// The keying text of this start (making and saving a key on a lane that has none), or the
// error text that ends the open.
std::variant<Secret, std::string> select_keying_text(const std::filesystem::path& data_dir);

}  // namespace pos::keystore
