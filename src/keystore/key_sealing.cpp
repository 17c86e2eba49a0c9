/*
 * Seals and unseals small secrets with AES-256-GCM under a wrapping key tied to this machine.
 * wrapping_key reads the 32-byte machine secret and the machine id, then derives the key with
 * HKDF-SHA256: the secret is the key material, the machine id the salt, and the entropy text the
 * info. When sealing, the secret file is created if it is absent. seal writes the magic, a fresh
 * nonce, the ciphertext and the tag, and uses the entropy text as associated data. unseal checks
 * the layout, then authenticates and decrypts. dpapi_transform is the only public entry;
 * sealing_settings supplies the paths.
 */
#include "key_sealing.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/durable_file.h"
#include "base/data_dir.h"
#include "base/log.h"

namespace pos::keystore {
namespace {

// Blob: magic, format version, nonce, ciphertext, tag.
constexpr std::string_view kMagic = "VPKS\x01";
// GCM's usual 12-byte nonce, a 16-byte tag, and a 32-byte machine secret.
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
constexpr size_t kSecretLen = 32;
// Far beyond the secret and the machine id, which are a few dozen bytes.
constexpr uint64_t kMostRead = 64 << 10;

// A failure is the OS error text; OpenSSL's own failures count as I/O errors.
using Fail = std::string;

// Each step returns either its value or the failure text, which callers pass up unchanged.
template <typename T>
using Result = std::variant<T, Fail>;

// Makes the configuration folder private, then stores 32 random bytes through a temporary file, a
// rename and a sync of the parent folder. This is the same durable pattern save_db_key uses.
Result<Secret> create_secret_file(const std::filesystem::path& file) {
  if (auto err = create_private_dir(file.parent_path())) return *err;
  std::string bytes(kSecretLen, '\0');
  // A random-generator failure has no errno of its own, so it is reported as EIO.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kSecretLen) != 1) return os_error_text(EIO);
  Secret secret(std::move(bytes));
  auto tmp = file;
  tmp += ".tmp";
  if (auto err = write_synced(tmp, secret.view(), 0600)) return os_error_text(*err);
  if (std::rename(tmp.c_str(), file.c_str()) != 0) return os_error_text(errno);
  if (auto err = sync_path(file.parent_path())) return os_error_text(*err);
  return secret;
}

// Why one of the two files the seal is made of was not read, naming it: a link that leads nowhere
// says where it leads (a share or a stick not mounted).
Fail not_read(const char* what, const std::filesystem::path& file, const ReadRefusal& refusal) {
  // Only an OS-level refusal can come from a dangling link. Size or type refusals keep their own
  // text.
  const auto link = refusal.why == ReadRefusal::Why::os_error ? broken_link(file, refusal.err) : std::nullopt;
  return std::string(what) + " " + display_path(file) + ": " + (link ? "it is " + *link : refusal_text(refusal, kMostRead));
}

// Made on the first seal only: unsealing without it cannot succeed anyway. A link to nowhere is
// not a missing file: a new secret in its place would replace the link.
Result<Secret> machine_secret(const SealingSettings& s, bool create) {
  auto read = read_regular_file(s.secret_file, kMostRead);
  if (auto* refusal = std::get_if<ReadRefusal>(&read)) {
    // A new secret is created only when sealing, when the file is truly absent, and when the path
    // is not a dangling link. Any other refusal is reported.
    if (refusal->why == ReadRefusal::Why::os_error && refusal->err == ENOENT && create &&
        !broken_link(s.secret_file, ENOENT))
      return create_secret_file(s.secret_file);
    return not_read("machine secret", s.secret_file, *refusal);
  }
  Secret secret(std::move(std::get<std::string>(read)));
  // Any length other than 32 is reported as a damaged file (EBADMSG).
  if (secret.size() != kSecretLen) return "machine secret " + display_path(s.secret_file) + ": " + os_error_text(EBADMSG);
  return secret;
}

Result<Secret> wrapping_key(const SealingSettings& s, bool create) {
  auto secret = machine_secret(s, create);
  if (auto* f = std::get_if<Fail>(&secret)) return std::move(*f);
  auto read = read_regular_file(s.machine_id_file, kMostRead);
  if (auto* refusal = std::get_if<ReadRefusal>(&read)) return not_read("machine id", s.machine_id_file, *refusal);
  std::string& machine_id = std::get<std::string>(read);
  while (!machine_id.empty() && (machine_id.back() == '\n' || machine_id.back() == ' ')) machine_id.pop_back();

  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!kdf) return os_error_text(EIO);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
  if (!ctx) return os_error_text(EIO);
  const auto& ikm = std::get<Secret>(secret);
  // A writable array, because the OSSL_PARAM string constructor takes a non-const char pointer.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.view().data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, machine_id.data(), machine_id.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(s.entropy.data()), s.entropy.size()),
      OSSL_PARAM_construct_end()};
  // 32 bytes, the key length of AES-256.
  std::string key(32, '\0');
  if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), key.size(), params) != 1) return os_error_text(EIO);
  return Secret(std::move(key));
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Casts between the text types used here and the unsigned byte pointers OpenSSL expects.
const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Result<Secret> seal(std::string_view plain, const SealingSettings& s) {
  auto key = wrapping_key(s, true);
  if (auto* f = std::get_if<Fail>(&key)) return std::move(*f);
  // A fresh random nonce for each seal. Reusing a nonce under the same GCM key would break its
  // security.
  std::string nonce(kNonceLen, '\0');
  if (RAND_bytes(u8(nonce), kNonceLen) != 1) return os_error_text(EIO);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Layout: magic, nonce, then room for the ciphertext and tag. GCM ciphertext is as long as the
  // plaintext, so a 32-byte key gives kMagic.size() + 12 + 32 + 16 bytes.
  std::string out(kMagic);
  out += nonce;
  const size_t body = out.size();
  out.resize(body + plain.size() + kTagLen);
  int n = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(std::get<Secret>(key).view()), u8(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, u8(s.entropy), static_cast<int>(s.entropy.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), u8(out) + body, &n, u8(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), u8(out) + body + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, u8(out) + body + plain.size()) != 1)
    return os_error_text(EIO);
  return Secret(std::move(out));
}

Result<Secret> unseal(std::string_view blob, const SealingSettings& s) {
  // A short blob or wrong magic is refused before any secret file is read.
  if (blob.size() < kMagic.size() + kNonceLen + kTagLen || blob.substr(0, kMagic.size()) != kMagic) return os_error_text(EBADMSG);
  // Unsealing never creates a machine secret; a missing one is reported as a failure.
  auto key = wrapping_key(s, false);
  if (auto* f = std::get_if<Fail>(&key)) return std::move(*f);
  const auto nonce = blob.substr(kMagic.size(), kNonceLen);
  // The ciphertext is what remains between the header and the last 16 bytes. A blob holding only
  // header and tag gives an empty ciphertext.
  const auto cipher = blob.substr(kMagic.size() + kNonceLen, blob.size() - kMagic.size() - kNonceLen - kTagLen);
  // Copied because the set-tag control takes a non-const pointer.
  std::string tag(blob.substr(blob.size() - kTagLen));
  std::string plain(cipher.size(), '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u8(std::get<Secret>(key).view()), u8(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, u8(s.entropy), static_cast<int>(s.entropy.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), u8(plain), &n, u8(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) != 1)
    return os_error_text(EIO);
  int tail = 0;
  // The tag is only checked in the final step. Until then the plaintext buffer holds
  // unauthenticated bytes.
  const bool authentic = EVP_DecryptFinal_ex(ctx.get(), u8(plain) + n, &tail) == 1;
  // The plaintext is wrapped before the check, so bytes that fail authentication are still wiped
  // when this returns.
  Secret opened(std::move(plain));
  if (!authentic) return os_error_text(EBADMSG);
  return opened;
}

}  // namespace

SealingSettings sealing_settings() {
  SealingSettings s;
  const char* entropy = std::getenv("POS_DB_KEY_ENTROPY");
  // An empty POS_DB_KEY_ENTROPY counts as unset.
  s.entropy = entropy && *entropy ? entropy : std::string(kDefaultEntropy);
  auto dir = resolve_xdg_dir("XDG_CONFIG_HOME", ".config", "com.varnetica.pos");
  if (auto* path = std::get_if<std::filesystem::path>(&dir))
    s.secret_file = *path / "machine.secret";
  else
    s.secret_file_error = std::get<std::string>(dir);
  s.machine_id_file = "/etc/machine-id";
  return s;
}

std::variant<Secret, std::string> dpapi_transform(std::string_view bytes, bool sealing, const SealingSettings& settings) {
  const char* function = sealing ? "CryptProtectData" : "CryptUnprotectData";
  // Refuses before reading any file when no configuration folder could be resolved.
  if (settings.secret_file.empty()) return std::string(function) + " failed: " + settings.secret_file_error;
  auto out = sealing ? seal(bytes, settings) : unseal(bytes, settings);
  if (auto* err = std::get_if<Fail>(&out)) return std::string(function) + " failed: " + *err;
  return std::move(std::get<Secret>(out));
}

}  // namespace pos::keystore
