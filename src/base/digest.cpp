#include "base/digest.h"

#include <openssl/evp.h>
#include <uuid/uuid.h>

#include "base/check.h"

namespace tavrel::base {

std::string sha256_hex(std::string_view bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest fails only when OpenSSL cannot allocate or its SHA-256 is
  // missing. No caller could do better than stop: a digest decides whether a
  // save may replace a file and whether a backup matches, and a digest of
  // uninitialised bytes would answer those questions wrongly.
  const int ok = EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr);
  TAVREL_CHECK(ok == 1 && length == 32, "SHA-256 digest could not be computed (OpenSSL EVP_Digest failed)");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (unsigned i = 0; i < 32; ++i) {
    out[2 * i] = kHex[hash[i] >> 4];
    out[2 * i + 1] = kHex[hash[i] & 0x0F];
  }
  return out;
}

std::string uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace tavrel::base
