// The JSON reader: the fields are built from the structure events of the
// strict JSON check, in its single pass over the text, so the text is read
// once and no syntax tree is made. The fields are those the tree-sitter route
// of the YAML and JSON reader gives for the same text (a differential test
// and a fuzz target hold the two to it): the same paths, kinds, value texts,
// spans, duplicate-key message and depth limit.
//
// A failure of the check wins over a failure of the builder (a duplicate key
// before a syntax error), as when the check ran first over the whole text: a
// first pass only counts the values (and fails on its own), the second builds.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "formats/detail/field_rules.h"
#include "formats/detail/readers.h"
#include "json/strict.h"

namespace tavrel::formats::detail {

namespace {

// Counts the values of a text: a first pass that also settles whether the
// text is valid, so that a failure costs one pass and a success reserves the
// field list once, at its size (a flat array of empty arrays holds a field
// for every three bytes; growing the list would copy it and hold both copies
// at once).
class Counter final : public json::Events {
 public:
  size_t values = 0;
  void open(bool, size_t) override { ++values; }
  void close(size_t) override {}
  void key(size_t, size_t) override {}
  void scalar(json::Scalar, size_t, size_t) override { ++values; }
};

class Builder final : public json::Events {
 public:
  Builder(std::string_view text, size_t values) : text_(text) { fields_.reserve(values); }

  Result<std::vector<Field>> finish() {
    if (error_) return std::move(*error_);
    return std::move(fields_);
  }

  void open(bool object, size_t start) override {
    if (error_ || !enter_value()) return;
    size_t field = kNone;
    if (!path_.empty()) {
      field = fields_.size();
      produce(std::string(), object ? "object" : "array", start, start, true, false);
    }
    if (depth_ == levels_.size()) levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.object = object;
    level.field = field;
    level.index = 0;
    if (object) level.keys.clear();
  }

  void close(size_t end) override {
    if (error_) return;
    const Level& level = levels_[--depth_];
    if (level.field != kNone) fields_[level.field].end = end;
    leave_value();
  }

  void key(size_t start, size_t end) override {
    if (error_) return;
    std::string key = unquote_scalar(text_.substr(start, end - start));
    if (!levels_[depth_ - 1].keys.insert(key)) {
      error_.emplace(duplicate_key(line_of(start), key));
      return;
    }
    push_segment(std::move(key), true);
  }

  void scalar(json::Scalar kind, size_t start, size_t end) override {
    if (error_ || !enter_value()) return;
    const std::string_view source = text_.substr(start, end - start);
    switch (kind) {
      case json::Scalar::String: produce(unquote_scalar(source), "string", start, end, false, true); break;
      case json::Scalar::Number: produce(std::string(source), "number", start, end, false, true); break;
      case json::Scalar::Boolean: produce(std::string(source), "boolean", start, end, false, true); break;
      case json::Scalar::Null: produce(std::string(source), "null", start, end, false, true); break;
    }
    leave_value();
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // One open container.
  struct Level {
    bool object = false;  // an object (members) or an array (items)
    size_t field = kNone; // its field, whose end is set when it closes; kNone for the root
    size_t index = 0;     // arrays: the position of the next item
    KeySet keys;          // objects: the keys so far
  };

  // A value begins: an array item gets its "[i]" segment (a member's key
  // segment is already there). False once the path is too long.
  bool enter_value() {
    if (depth_ > 0 && !levels_[depth_ - 1].object) {
      Level& level = levels_[depth_ - 1];
      char digits[24] = "[";
      char* end = std::to_chars(digits + 1, digits + sizeof digits - 1, level.index++).ptr;
      *end++ = ']';
      push_segment(std::string(digits, end), false);
    }
    if (path_.depth() > kMaxDepth) {
      error_.emplace(structure_too_deep());
      return false;
    }
    return true;
  }

  // A value ended: its segment goes (the root has none).
  void leave_value() {
    if (depth_ > 0) pop_segment();
  }

  void push_segment(std::string segment, bool may_be_sensitive) { path_.push(std::move(segment), may_be_sensitive); }
  void pop_segment() { path_.pop(); }
  void produce(std::string value, const char* kind, size_t start, size_t end, bool container, bool editable) {
    path_.produce(fields_, std::move(value), kind, start, end, container, editable);
  }

  // The 1-based line of `offset`, lines split at line feeds.
  uint32_t line_of(size_t offset) const {
    uint32_t line = 1;
    for (size_t i = 0; i < offset; ++i) line += text_[i] == '\n';
    return line;
  }

  std::string_view text_;
  std::vector<Level> levels_;      // levels_[0, depth_) are open; kept to reuse their key sets
  size_t depth_ = 0;
  detail::FieldPath path_;  // the path of the value being read
  std::vector<Field> fields_;
  std::optional<Error> error_;     // the builder's first failure
};

}  // namespace

Result<std::vector<Field>> read_json(std::string_view text) {
  Counter counter;
  if (std::optional<std::string> message = json::check_strict(text, counter)) return Error(std::move(*message));
  Builder builder(text, counter.values);
  if (std::optional<std::string> message = json::check_strict(text, builder)) return Error(std::move(*message));
  return builder.finish();
}

}  // namespace tavrel::formats::detail
