#include "base/digest.h"

#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <cassert>

namespace tavrel::base {

std::string sha256_hex(std::string_view bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest only fails on allocation failure inside OpenSSL; a wrong digest
  // would be worse than stopping, so treat it as a programming error.
  const int ok = EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr);
  assert(ok == 1 && length == 32);
  (void)ok;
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
