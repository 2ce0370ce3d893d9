// Content digests and identifiers.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::base {

// Lower-case hexadecimal SHA-256 of the exact bytes (64 characters). Aborts
// with a message if OpenSSL cannot compute it (out of memory inside OpenSSL):
// a wrong digest would let a save or a merge act on content it never checked.
std::string sha256_hex(std::string_view bytes);

// A random version-4 UUID in lower-case hyphenated form (36 characters).
std::string uuid_v4();

}  // namespace tavrel::base
