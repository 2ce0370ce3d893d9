// The rules every reader applies while it builds fields, in one place: the
// sensitive words, the unquoting of scalars, the duplicate-key set and the
// shared failure messages. Internal to formats.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"

namespace tavrel::formats::detail {

// A field is sensitive when a segment of its path, fully lower-cased,
// contains one of these.
inline constexpr std::array<std::string_view, 4> kSensitiveWords = {"password", "secret", "apikey", "token"};

// The sensitive rule for one segment; ASCII segments, by far the most common,
// skip the full Unicode lower-casing.
bool segment_is_sensitive(std::string_view segment);

// unquote, with a shortcut for the common double-quoted text without escapes.
std::string unquote_scalar(std::string_view source);

// "Structure is deeper than 128 levels" (the YAML and JSON depth limit).
Error structure_too_deep();
// "Line {line}: duplicate key {key}".
Error duplicate_key(uint32_t line, std::string_view key);
// "{format} line {line}, column {column}: syntax error" at a 0-based row and byte column.
Error syntax_error(Format format, uint32_t row, uint32_t column);

// Keys of one mapping, for the duplicate check: a linear scan while the
// mapping is small, an open-addressing hash table of indices once it grows.
class KeySet {
 public:
  void clear() {
    keys_.clear();
    table_.clear();
  }
  // False when `key` was already present.
  bool insert(const std::string& key);

 private:
  void rebuild(size_t size);

  std::vector<std::string> keys_;
  std::vector<uint32_t> table_;  // indices into keys_, kEmpty where free
};

}  // namespace tavrel::formats::detail
