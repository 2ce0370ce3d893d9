#include "formats/detail/field_rules.h"

#include <functional>

#include "i18n/text.h"

namespace tavrel::formats::detail {

namespace {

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

constexpr size_t kLinearLimit = 16;
constexpr uint32_t kEmpty = UINT32_MAX;

size_t hash(const std::string& key) { return std::hash<std::string>{}(key); }

}  // namespace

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

Error syntax_error(Format format, uint32_t row, uint32_t column) {
  return Error(i18n::tr("{} line {}, column {}: syntax error", "{} 第 {} 行，第 {} 欄：語法錯誤", format.name(),
                        row + 1, column + 1));
}

bool KeySet::insert(const std::string& key) {
  if (table_.empty()) {
    for (const std::string& k : keys_) {
      if (k == key) return false;
    }
    keys_.push_back(key);
    if (keys_.size() > kLinearLimit) rebuild(64);
    return true;
  }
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

void KeySet::rebuild(size_t size) {
  table_.assign(size, kEmpty);
  const size_t mask = size - 1;
  for (uint32_t i = 0; i < keys_.size(); ++i) {
    size_t slot = hash(keys_[i]) & mask;
    while (table_[slot] != kEmpty) slot = (slot + 1) & mask;
    table_[slot] = i;
  }
}

void FieldPath::push(std::string segment, bool may_be_sensitive) {
  const bool sensitive =
      (!sensitive_.empty() && sensitive_.back()) || (may_be_sensitive && segment_is_sensitive(segment));
  segments_.push_back(std::move(segment));
  sensitive_.push_back(sensitive);
}

void FieldPath::pop() {
  segments_.pop_back();
  sensitive_.pop_back();
}

void FieldPath::produce(std::vector<Field>& out, std::string value, const char* kind, uint64_t start, uint64_t end,
                        bool container, bool editable) const {
  Field& field = out.emplace_back();
  if (segments_.empty()) {
    field.path.emplace_back(1, '$');
    field.label = field.path.back();
  } else {
    field.path = segments_;
    field.label = segments_.back();
    field.sensitive = sensitive_.back();
  }
  field.value = std::move(value);
  field.kind = kind;
  field.start = start;
  field.end = end;
  field.container = container;
  field.editable = editable;
}

}  // namespace tavrel::formats::detail
