#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "secret.h"

namespace pos::keystore {

// What ties a sealed key to this machine: a random secret outside the data folder (so a copied
// data folder cannot be unsealed elsewhere) and the machine id. The entropy text enters the key
// derivation and the cipher's associated data; a blob sealed under another text does not unseal.
struct SealingSettings {
  std::string entropy;
  std::filesystem::path secret_file;  // empty when no configuration folder is known
  std::string secret_file_error;      // why, in that case
  std::filesystem::path machine_id_file;
};

inline constexpr std::string_view kDefaultEntropy = "Hollowmere TIL vault cipher tag r7";

// POS_DB_KEY_ENTROPY (when set and not empty, else the default text) and
// $XDG_CONFIG_HOME/com.varnetica.pos/machine.secret (else ~/.config/...).
SealingSettings sealing_settings();

// seal true: AES-256-GCM under the machine's wrapping key, making the machine secret on first
// use. seal false: the reverse. Failures read "CryptProtectData failed: {}" or
// "CryptUnprotectData failed: {}" with the OS error text, after the name of the machine secret or
// the machine id where that file could not be read.
std::variant<Secret, std::string> dpapi_transform(std::string_view bytes, bool seal, const SealingSettings& settings);

}  // namespace pos::keystore
