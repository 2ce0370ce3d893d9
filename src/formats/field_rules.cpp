/*
 * Helpers shared by the format readers: a sensitivity test for one path segment, a fast unquote
 * for YAML scalars, the localized errors, a duplicate-key set and a path builder. KeySet keeps its
 * keys in insertion order and scans them linearly until there are more than kLinearLimit; after
 * that it adds an open-addressing index of positions into that vector. FieldPath holds a stack of
 * levels whose first used_ entries are the live path. push or push_position opens a level, and
 * produce writes that level's field into out_ below the field recorded one level up, so a level's
 * field must be produced before anything under it.
 */
#include "formats/detail/field_rules.h"

#include <functional>

#include "base/check.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

namespace {

// Naive substring search that lowers only A–Z in the haystack, so the needle must already be lower
// case. Example: "DB_Password" matches "password" at i = 3.
bool ascii_contains_ignoring_case(std::string_view haystack, std::string_view lower_needle) {
  if (lower_needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + lower_needle.size() <= haystack.size(); ++i) {
    size_t j = 0;
    while (j < lower_needle.size()) {
      char c = haystack[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower_needle[j]) break;
      ++j;
    }
    if (j == lower_needle.size()) return true;
  }
  return false;
}

// KeySet scans linearly up to this many keys; the 17th insert builds a 64-slot table.
constexpr size_t kLinearLimit = 16;
// Marks a free slot in KeySet's table; key indices stay below it.
constexpr uint32_t kEmpty = UINT32_MAX;

size_t hash(const std::string& key) { return std::hash<std::string>{}(key); }

}  // namespace

// Any byte of 0x80 or above sends the whole segment to is_sensitive_path, whose lowering is not
// limited to ASCII; otherwise each sensitive word is searched for with ASCII case folding.
bool segment_is_sensitive(std::string_view segment) {
  for (unsigned char c : segment) {
    if (c >= 0x80) return is_sensitive_path({std::string(segment)});
  }
  for (std::string_view word : kSensitiveWords) {
    if (ascii_contains_ignoring_case(segment, word)) return true;
  }
  return false;
}

// Decoding a double-quoted text without escapes gives the inner text, and so
// does the fallback when decoding fails (a raw tab or line break in YAML, or
// invalid UTF-8).
std::string unquote_scalar(std::string_view source) {
  // Fast path: a double-quoted text with no backslash and no quote inside is returned as its inner
  // bytes, so "abc" in double quotes gives abc without decoding.
  if (source.size() >= 2 && source.front() == '"' && source.back() == '"') {
    const std::string_view inner = source.substr(1, source.size() - 2);
    if (inner.find_first_of("\\\"") == std::string_view::npos) return std::string(inner);
  }
  return unquote(source);
}

Error structure_too_deep() {
  return Error(i18n::tr("Structure is deeper than {} levels", "結構深度超過 {} 層", kMaxDepth));
}

Error duplicate_key(uint32_t line, std::string_view key) {
  return Error(i18n::tr("Line {}: duplicate key {}", "第 {} 行：重複鍵 {}", line, key));
}

// row and column come 0-based from the parser and are shown 1-based.
Error syntax_error(Format format, uint32_t row, uint32_t column) {
  return Error(i18n::tr("{} line {}, column {}: syntax error", "{} 第 {} 行，第 {} 欄：語法錯誤", format.name(),
                        row + 1, column + 1));
}

// Returns false when the key is already present. While table_ is empty, the keys vector is the
// whole set.
bool KeySet::insert(const std::string& key) {
  if (table_.empty()) {
    for (const std::string& k : keys_) {
      if (k == key) return false;
    }
    keys_.push_back(key);
    if (keys_.size() > kLinearLimit) rebuild(64);
    return true;
  }
  // Linear probing over a power-of-two table (64 slots, then doubled), as the mask needs; the
  // table is at most half full after each insert, so a free slot is always reached.
  const size_t mask = table_.size() - 1;
  for (size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
    const uint32_t index = table_[slot];
    if (index == kEmpty) {
      table_[slot] = static_cast<uint32_t>(keys_.size());
      keys_.push_back(key);
      if (keys_.size() * 2 > table_.size()) rebuild(table_.size() * 2);
      return true;
    }
    if (keys_[index] == key) return false;
  }
}

// Re-slots every key into `size` slots, which must be a power of two; a slot holds the key's index
// in keys_.
void KeySet::rebuild(size_t size) {
  table_.assign(size, kEmpty);
  const size_t mask = size - 1;
  for (uint32_t i = 0; i < keys_.size(); ++i) {
    size_t slot = hash(keys_[i]) & mask;
    while (table_[slot] != kEmpty) slot = (slot + 1) & mask;
    table_[slot] = i;
  }
}

// Reuses the Level record past used_ when one exists instead of adding one. A new level starts
// sensitive when its parent level is, and has no field until produce sets one.
FieldPath::Level& FieldPath::push_level() {
  if (used_ == levels_.size()) levels_.emplace_back();
  Level& level = levels_[used_++];
  level.sensitive = used_ > 1 && levels_[used_ - 2].sensitive;
  level.field = FieldList::kNone;
  return level;
}

void FieldPath::push(std::string_view name, bool may_be_sensitive) {
  Level& level = push_level();
  level.name.assign(name);
  level.is_position = false;
  // A name is tested only when the caller allows it and the level did not inherit sensitivity;
  // positions never add it.
  if (!level.sensitive && may_be_sensitive) level.sensitive = segment_is_sensitive(name);
}

void FieldPath::push_position(uint32_t position) {
  Level& level = push_level();
  level.position = position;
  level.is_position = true;
}

uint32_t FieldPath::produce(std::string_view value, Kind kind, uint64_t start, uint64_t end, bool container,
                            bool editable) {
  // With no level pushed, the field is the root: it is named "$", sits at top level and is never
  // sensitive.
  if (used_ == 0) return out_.add(FieldList::kNone, "$", value, kind, start, end, container, editable, false);
  Level& level = levels_[used_ - 1];
  const uint32_t parent = used_ > 1 ? levels_[used_ - 2].field : FieldList::kNone;
  // Readers make the field of every segment before anything below it.
  TAVREL_CHECK(used_ == 1 || parent != FieldList::kNone, "a field made below a segment that has none");
  // The index is kept in the level so that deeper levels can name it as their parent.
  level.field = level.is_position
                    ? out_.add_at(parent, level.position, value, kind, start, end, container, editable, level.sensitive)
                    : out_.add(parent, level.name, value, kind, start, end, container, editable, level.sensitive);
  return level.field;
}

Error cancelled() { return Error(i18n::tr("Parsing was cancelled", "解析已取消")); }

}  // namespace tavrel::formats::detail
