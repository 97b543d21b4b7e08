/*
 * Computes a SHA-256 digest through OpenSSL: open() once, update() for each piece, then finish().
 * Until open() has made the context, update() and finish() return false.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace platform {

Sha256::~Sha256() {
  // Freeing the context clears the hash state it held.
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

bool Sha256::open() {
  if (context_ != nullptr) {
    return false;
  }
  auto* context = EVP_MD_CTX_new();
  if (context == nullptr) {
    return false;
  }
  context_ = context;
  // If this fails, the context stays in context_ for the destructor to free, and another open()
  // returns false.
  return EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
}

bool Sha256::update(const std::uint8_t* data, std::size_t size) {
  // An empty piece skips OpenSSL, so its data may be null.
  return context_ != nullptr && (size == 0 || EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size) == 1);
}

bool Sha256::finish(std::uint8_t (&digest)[32]) {
  unsigned int length = 0;
  return context_ != nullptr && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) == 1 &&
         length == 32;
}

}  // namespace platform
