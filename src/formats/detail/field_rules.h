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

// "Parsing was cancelled".
Error cancelled();
// True when `cancel` is given and set.
inline bool is_cancelled(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}
// "Structure is deeper than 128 levels" (the YAML and JSON depth limit).
Error structure_too_deep();
// "Line {line}: duplicate key {key}".
Error duplicate_key(uint32_t line, std::string_view key);
// "{format} line {line}, column {column}: syntax error" at a 0-based row and byte column.
Error syntax_error(Format format, uint32_t row, uint32_t column);

// The path of the node a reader is in, each segment with its sensitive flag
// (a segment is sensitive by its own name or below a sensitive one) and the
// field made at it, and the fields made along that path. Every segment gets
// its field before anything deeper is made.
class FieldPath {
 public:
  explicit FieldPath(FieldList& out) : out_(out) {}
  // A key or name segment.
  void push(std::string_view name, bool may_be_sensitive);
  // An array position, written "[position]".
  void push_position(uint32_t position);
  void pop() { --used_; }
  size_t depth() const { return used_; }
  bool empty() const { return used_ == 0; }
  // Appends a field at the current path (the root's path is "$") and returns
  // its index.
  uint32_t produce(std::string_view value, Kind kind, uint64_t start, uint64_t end, bool container, bool editable);

 private:
  struct Level {
    std::string name;
    uint32_t position = 0;
    bool is_position = false;
    bool sensitive = false;
    uint32_t field = FieldList::kNone;
  };
  Level& push_level();

  FieldList& out_;
  std::vector<Level> levels_;
  size_t used_ = 0;  // levels_[0, used_) are the path; the rest keep their string storage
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
