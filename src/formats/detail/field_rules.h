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

// The path of the node a reader is in, each segment with its sensitive flag
// (a segment is sensitive by its own name or below a sensitive one), and the
// fields made at that path.
class FieldPath {
 public:
  void push(std::string segment, bool may_be_sensitive);
  void pop();
  size_t depth() const { return segments_.size(); }
  bool empty() const { return segments_.empty(); }
  // Appends a field at the current path to `out`; the root's path is "$".
  void produce(std::vector<Field>& out, std::string value, const char* kind, uint64_t start, uint64_t end,
               bool container, bool editable) const;

 private:
  std::vector<std::string> segments_;
  std::vector<bool> sensitive_;
};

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
