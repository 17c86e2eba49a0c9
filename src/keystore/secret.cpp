/*
 * Holds key bytes and wipes them with OPENSSL_cleanse. Wiping happens on destruction, when a value
 * is replaced by assignment, and on the moved-from source, so no copy of the bytes outlives its
 * owner.
 */
#include "secret.h"

#include <openssl/crypto.h>

namespace pos::keystore {

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
  }
  return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace pos::keystore
