/*
 * Finds, makes and formats the database key. select_keying_text asks load_db_key, which prefers
 * POS_DB_KEY and otherwise reads the sealed key file and unseals it through dpapi_transform. When
 * the file is absent, 32 random bytes are sealed and saved with save_db_key, which writes a
 * temporary file, renames it into place and syncs the folder. The resulting key becomes the keying
 * text: a 32-byte key as a hex literal, any other length as its own text.
 */
#include "db_key.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/durable_file.h"
#include "base/data_dir.h"
#include "base/log.h"
#include "base/utf8_text.h"

namespace pos::keystore {
namespace {

constexpr const char* kKeyFile = "db.key.dpapi";
constexpr size_t kKeyLen = 32;
// Far beyond a sealed key, which is a hundred bytes or so.
constexpr uint64_t kMostRead = 64 << 10;

}  // namespace

bool key_from_environment() {
  const char* env = std::getenv("POS_DB_KEY");
  // A variable that is set but empty, or is not valid UTF-8, does not count, so the key file is
  // used instead.
  return env && *env && is_utf8(env);
}

std::filesystem::path key_file(const std::filesystem::path& data_dir) { return data_dir / kKeyFile; }

std::variant<NoKey, Secret, std::string> load_db_key(const std::filesystem::path& data_dir,
                                                     const SealingSettings& settings) {
  if (key_from_environment()) return Secret(std::getenv("POS_DB_KEY"));
  const auto path = key_file(data_dir);
  struct stat st {};
  // The stat separates an absent file, which means no key yet, from a file that exists but cannot
  // be read.
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    // A link to nowhere is not a missing key: a new key in its place would replace the link.
    if (auto link = broken_link(path, err)) return fmt::format("read {}: it is {}", path.string(), *link);
    if (err == ENOENT) return NoKey{};
    return fmt::format("read {}: {}", path.string(), os_error_text(err));
  }
  // Reading stops at kMostRead, so a large or non-regular file is refused rather than read whole.
  auto read = read_regular_file(path, kMostRead);
  if (auto* refusal = std::get_if<ReadRefusal>(&read))
    return fmt::format("read {}: {}", path.string(), refusal_text(*refusal, kMostRead));
  const std::string& sealed = std::get<std::string>(read);
  auto key = dpapi_transform(sealed, false, settings);
  if (auto* err = std::get_if<std::string>(&key))
    return fmt::format("the database key cannot be unlocked on this computer ({})", *err);
  // The cipher tag has already authenticated the blob, so a wrong length here means a key of the
  // wrong size was sealed into the file.
  if (std::get<Secret>(key).size() != kKeyLen) return std::string("database key file is damaged");
  return std::move(std::get<Secret>(key));
}

std::optional<std::string> save_db_key(const std::filesystem::path& data_dir, const Secret& key,
                                       const SealingSettings& settings) {
  auto sealed = dpapi_transform(key.view(), true, settings);
  if (auto* err = std::get_if<std::string>(&sealed)) return *err;
  // The key goes to a temporary file first, so a crash leaves either the old key file or the
  // complete new one, never half of one.
  const auto tmp = data_dir / fmt::format("{}.tmp", kKeyFile);
  if (auto err = write_synced(tmp, std::get<Secret>(sealed).view(), 0600)) return "write key: " + os_error_text(*err);
  if (std::rename(tmp.c_str(), (data_dir / kKeyFile).c_str()) != 0) return "save key: " + os_error_text(errno);
  // Without this the rename may not outlive a power cut while lane.db already uses the key.
  if (auto err = sync_path(data_dir)) return "save key: " + os_error_text(*err);
  return std::nullopt;
}

// Each byte becomes two hex digits, high nibble first: bytes 0x0a 0xff give x'0aff'. The reserve
// is two characters per byte plus three for x' and '.
Secret db_key_literal(std::string_view key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(key.size() * 2 + 3);
  text += "x'";
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  text += "'";
  return Secret(std::move(text));
}

std::variant<Secret, std::string> select_keying_text(const std::filesystem::path& data_dir) {
  const auto settings = sealing_settings();
  auto loaded = load_db_key(data_dir, settings);
  if (auto* err = std::get_if<std::string>(&loaded)) return std::move(*err);
  if (std::holds_alternative<NoKey>(loaded)) {
    // The 32 zero bytes are placeholders that RAND_bytes overwrites in full.
    std::string bytes(kKeyLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kKeyLen) != 1)
      return fmt::format("BCryptGenRandom failed: 0x{:08x}", static_cast<uint32_t>(ERR_get_error()));
    Secret key(std::move(bytes));
    if (auto err = save_db_key(data_dir, key, settings)) return std::move(*err);
    write_log("INFO", fmt::format("database key created and sealed with AES-256-GCM under the machine secret {} and {}",
                                  settings.secret_file.string(), settings.machine_id_file.string()));
    // The new key then takes the same path as a loaded one, so it gets the same hex formatting.
    loaded = std::move(key);
  }
  const auto& key = std::get<Secret>(loaded);
  // A pass phrase from POS_DB_KEY is already valid UTF-8: it is its own keying text.
  if (key.size() == kKeyLen) return db_key_literal(key.view());
  return Secret(std::string(key.view()));
}

}  // namespace pos::keystore
