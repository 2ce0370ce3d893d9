// The JSON reader: the fields are built from the structure events of the
// strict JSON check, in its single pass over the text, so the text is read
// once and no syntax tree is made. The fields are those the tree-sitter route
// of the YAML and JSON reader gives for the same text (a differential test
// and a fuzz target hold the two to it): the same paths, kinds, value texts,
// spans, duplicate-key message and depth limit.
//
// A failure of the check wins over a failure of the builder (a duplicate key
// before a syntax error), as when the check ran first over the whole text: the
// builder keeps its first failure and ignores the rest of the text, the check
// goes on to the end.
#include <string>
#include <string_view>
#include <vector>

#include "formats/detail/field_rules.h"
#include "formats/detail/readers.h"
#include "json/strict.h"

namespace tavrel::formats::detail {

namespace {

class Builder final : public json::Events {
 public:
  Builder(std::string_view text, const CancelFlag* cancel) : text_(text), cancel_(cancel) {}

  Result<FieldList> finish() {
    if (error_) return std::move(*error_);
    return std::move(fields_);
  }

  void open(bool object, size_t start) override {
    if (error_ || !enter_value()) return;
    uint32_t field = FieldList::kNone;
    if (!path_.empty()) field = path_.produce({}, object ? Kind::Object : Kind::Array, start, start, true, false);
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
    if (level.field != FieldList::kNone) fields_.set_end(level.field, end);
    leave_value();
  }

  void key(size_t start, size_t end) override {
    if (error_) return;
    std::string key = unquote_scalar(text_.substr(start, end - start));
    if (!levels_[depth_ - 1].keys.insert(key)) {
      error_.emplace(duplicate_key(line_of(start), key));
      return;
    }
    path_.push(key, true);
  }

  void scalar(json::Scalar kind, size_t start, size_t end) override {
    if (error_ || !enter_value()) return;
    const std::string_view source = text_.substr(start, end - start);
    switch (kind) {
      case json::Scalar::String: path_.produce(unquote_scalar(source), Kind::String, start, end, false, true); break;
      case json::Scalar::Number: path_.produce(source, Kind::Number, start, end, false, true); break;
      case json::Scalar::Boolean: path_.produce(source, Kind::Boolean, start, end, false, true); break;
      case json::Scalar::Null: path_.produce(source, Kind::Null, start, end, false, true); break;
    }
    leave_value();
  }

 private:
  // One open container.
  struct Level {
    bool object = false;                // an object (members) or an array (items)
    uint32_t field = FieldList::kNone;  // its field, whose end is set when it closes; none for the root
    uint32_t index = 0;                 // arrays: the position of the next item
    KeySet keys;                        // objects: the keys so far
  };

  // A value begins: an array item gets its "[i]" segment (a member's key
  // segment is already there). False once the path is too long or the parse
  // was cancelled.
  bool enter_value() {
    if (depth_ > 0 && !levels_[depth_ - 1].object) path_.push_position(levels_[depth_ - 1].index++);
    if ((++values_ & 0xFFFF) == 0 && is_cancelled(cancel_)) {
      error_.emplace(cancelled());
      return false;
    }
    if (path_.depth() > kMaxDepth) {
      error_.emplace(structure_too_deep());
      return false;
    }
    return true;
  }

  // A value ended: its segment goes (the root has none).
  void leave_value() {
    if (depth_ > 0) path_.pop();
  }

  // The 1-based line of `offset`, lines split at line feeds.
  uint32_t line_of(size_t offset) const {
    uint32_t line = 1;
    for (size_t i = 0; i < offset; ++i) line += text_[i] == '\n';
    return line;
  }

  std::string_view text_;
  const CancelFlag* cancel_;
  std::vector<Level> levels_;  // levels_[0, depth_) are open; kept to reuse their key sets
  size_t depth_ = 0;
  size_t values_ = 0;  // values seen, to look at the cancel flag now and then
  FieldList fields_;
  FieldPath path_{fields_};     // the path of the value being read
  std::optional<Error> error_;  // the builder's first failure
};

}  // namespace

Result<FieldList> read_json(std::string_view text, const CancelFlag* cancel) {
  Builder builder(text, cancel);
  if (std::optional<std::string> message = json::check_strict(text, builder)) return Error(std::move(*message));
  return builder.finish();
}

}  // namespace tavrel::formats::detail
