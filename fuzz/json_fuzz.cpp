// Feeds arbitrary bytes to the strict JSON check and the string-literal
// decoder, and holds them to what callers rely on: the check's message names
// a position inside the text, a decoded literal encodes back to text that both
// accept, and the two agree on what a lone string literal is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/strict.h"
#include "json/string_literal.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The line and column at the end of "... at line L column C".
void check_position(std::string_view text, const std::string& message) {
  const size_t at = message.rfind(" at line ");
  require(at != std::string::npos);
  const size_t column_at = message.find(" column ", at);
  require(column_at != std::string::npos);
  const size_t line = std::stoul(message.substr(at + 9, column_at - at - 9));
  const size_t column = std::stoul(message.substr(column_at + 8));
  size_t feeds = 0;
  for (const char c : text) feeds += c == '\n';
  require(line >= 1 && line <= feeds + 1);
  require(column <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> failure = tavrel::json::check_strict(text);
  if (failure) check_position(text, *failure);

  const std::optional<std::string> decoded = tavrel::json::decode_string(text);
  if (decoded) {
    // Every literal the decoder takes is one the strict check takes.
    require(!failure);
    const std::string encoded = tavrel::json::encode_string(*decoded);
    require(!tavrel::json::check_strict(encoded));
    require(tavrel::json::decode_string(encoded) == decoded);
  }

  // Encoding arbitrary bytes must stay in bounds and keep them between quotes.
  const std::string encoded = tavrel::json::encode_string(text);
  require(encoded.size() >= text.size() + 2 && encoded.front() == '"' && encoded.back() == '"');
  return 0;
}
