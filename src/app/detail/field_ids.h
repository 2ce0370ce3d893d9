// Field ids (Field::id texts) of a whole list without rebuilding every path:
// walking the list in order, each id is its parent's plus one segment.
// Internal to the app module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/fields.h"
#include "json/string_literal.h"

namespace tavrel::app::detail {

// Feed it fields in document order, each after its parent (a field's parent
// must be the last field fed at the depth above: feed every field, or a
// field's ancestors and then its subtree). The cost is the segments' text,
// not each whole path again.
class IdWalk {
 public:
  // Makes `field` the current one.
  void enter(const formats::FieldRef& field) {
    const size_t depth = field.depth();
    if (lengths_.size() <= depth) lengths_.resize(depth + 1);
    text_.resize(depth == 0 ? 1 : lengths_[depth - 1]);
    if (depth > 1) text_ += ',';
    json::append_encoded_string(text_, field.label());
    lengths_[depth] = text_.size();
    depth_ = depth;
  }
  size_t depth() const { return depth_; }
  // The id of the current field's ancestor at depth k (1 <= k <= depth()),
  // the field itself at k == depth().
  std::string id(size_t k) const {
    std::string out;
    out.reserve(lengths_[k] + 1);
    out.append(text_, 0, lengths_[k]);
    out += ']';
    return out;
  }
  std::string id() const { return id(depth_); }

 private:
  std::string text_ = "[";          // the current id without its "]"
  std::vector<size_t> lengths_{1};  // lengths_[k]: length of that text for the ancestor at depth k
  size_t depth_ = 0;
};

}  // namespace tavrel::app::detail
