// The nesting guard for YAML. It keeps an estimate of how many collections are
// open: the flow collections ("[" and "{" not yet closed) plus the block
// indicators ("- ", "? ", ": ") seen at node starts on the current line, which
// is how "- - - x" nests without indentation. Block nesting that comes from
// indentation needs a line per level and cannot approach the crash within the
// 10 MiB limit, so it is not counted.
//
// Everything the guard takes for text (a quoted scalar, a comment, a plain
// scalar in block context, a block scalar's content) is also measured: the
// deepest raw bracket nesting inside it, added to the estimate, must stay
// within the limit too. A region misread as text therefore cannot hide a deep
// nesting, while ordinary text ("[a-z]+", "{{ name }}") nests a level or two.
#include "formats/detail/yaml_json_guard.h"

namespace tavrel::formats::detail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }
bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

class Guard {
 public:
  explicit Guard(std::string_view text) : t_(text) {}

  bool run() {
    while (i_ < t_.size() && !too_deep_) {
      if (flow_ > 0) {
        flow_step();
      } else {
        block_step();
      }
    }
    return too_deep_;
  }

 private:
  char at(size_t i) const { return i < t_.size() ? t_[i] : '\0'; }
  bool ends_token(size_t i) const { return i >= t_.size() || is_blank(t_[i]) || is_break(t_[i]); }

  size_t line_end(size_t from) const {
    while (from < t_.size() && !is_break(t_[from])) ++from;
    return from;
  }

  void check(size_t extra = 0) {
    if (flow_ + compact_ + extra > kFlowGuardLimit) too_deep_ = true;
  }

  // Text from `from` to `to`: its own bracket nesting counts on top of the estimate.
  void text(size_t from, size_t to) {
    size_t depth = 0;
    size_t deepest = 0;
    for (size_t k = from; k < to; ++k) {
      const char c = t_[k];
      if (c == '[' || c == '{') {
        if (++depth > deepest) deepest = depth;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
    }
    check(deepest);
  }

  // A quoted scalar from its opening quote; leaves i_ after the closing quote,
  // or at the end of the text when there is none.
  void quoted() {
    const size_t start = i_;
    const char quote = t_[i_++];
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (quote == '"' && c == '\\') {
        i_ += 2;
        continue;
      }
      if (c == quote) {
        if (quote == '\'' && at(i_ + 1) == '\'') {
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      ++i_;
    }
    if (i_ > t_.size()) i_ = t_.size();
    text(start, i_);
  }

  void comment() {
    const size_t end = line_end(i_);
    text(i_, end);
    i_ = end;
  }

  // A tag, anchor or alias: up to the next blank, line break or flow indicator.
  void property() {
    const size_t start = i_;
    while (i_ < t_.size() && !is_blank(t_[i_]) && !is_break(t_[i_]) && !(flow_ > 0 && is_flow_indicator(t_[i_]))) {
      ++i_;
    }
    text(start, i_);
  }

  size_t column(size_t pos) const { return pos - line_start_; }

  // ---- Block context --------------------------------------------------------

  void new_line() {
    // A CR LF pair or a lone CR or LF.
    if (t_[i_] == '\r' && at(i_ + 1) == '\n') ++i_;
    ++i_;
    line_start_ = i_;
    compact_ = 0;
    node_start_ = true;
    owner_column_ = 0;
    at_line_start_ = true;
  }

  void block_step() {
    if (at_line_start_) {
      at_line_start_ = false;
      while (i_ < t_.size() && is_blank(t_[i_])) ++i_;
      owner_column_ = column(i_);
      if (column(i_) == 0 && (t_.substr(i_, 3) == "---" || t_.substr(i_, 3) == "...") && ends_token(i_ + 3)) {
        i_ += 3;
        return;
      }
      if (column(i_) == 0 && at(i_) == '%') {
        comment();  // a directive: text to the end of the line
        return;
      }
    }
    if (i_ >= t_.size()) return;
    const char c = t_[i_];
    if (is_break(c)) {
      new_line();
      return;
    }
    if (is_blank(c)) {
      ++i_;
      return;
    }
    if (c == '#' && (i_ == line_start_ || is_blank(at(i_ - 1)))) {
      comment();
      return;
    }
    if ((c == '-' || c == '?' || c == ':') && ends_token(i_ + 1)) {
      // "- " and "? " open a collection at a node start; ": " ends a key, and
      // whatever follows on the line may open another.
      if (node_start_ || c == ':') {
        ++compact_;
        if (c != ':') owner_column_ = column(i_);
        if (c == ':') owner_column_ = key_column_;
        node_start_ = true;
        ++i_;
        check();
        return;
      }
    }
    if (!node_start_) {
      plain();
      return;
    }
    key_column_ = column(i_);
    switch (c) {
      case '[':
      case '{':
        ++flow_;
        ++i_;
        after_scalar_ = false;
        check();
        return;
      case '"':
      case '\'':
        quoted();
        node_start_ = false;
        return;
      case '|':
      case '>':
        block_scalar();
        return;
      case '!':
      case '&':
        property();
        return;
      case '*':
        property();
        node_start_ = false;
        return;
      default:
        plain();
        return;
    }
  }

  // A plain scalar in block context: up to the end of the line, a comment, or
  // ": " (then it was a key). Brackets inside it are text.
  void plain() {
    const size_t start = i_;
    if (node_start_) key_column_ = column(i_);
    while (i_ < t_.size() && !is_break(t_[i_])) {
      const char c = t_[i_];
      if (c == ':' && ends_token(i_ + 1)) break;
      if (c == '#' && i_ > start && is_blank(t_[i_ - 1])) break;
      ++i_;
    }
    text(start, i_);
    node_start_ = false;
  }

  // A block scalar from its "|" or ">": the header line, then the lines indented
  // deeper than the node that owns it (blank lines included).
  void block_scalar() {
    size_t pos = line_end(i_);
    text(i_, pos);
    const size_t owner = owner_column_;
    size_t indent = 0;  // the content's indentation, once known
    const size_t content_start = pos;
    size_t content_end = pos;
    while (pos < t_.size()) {
      size_t next = pos;
      if (t_[next] == '\r' && at(next + 1) == '\n') ++next;
      ++next;  // past the line break
      size_t spaces = 0;
      while (next + spaces < t_.size() && t_[next + spaces] == ' ') ++spaces;
      size_t k = next + spaces;
      while (k < t_.size() && is_blank(t_[k])) ++k;
      const bool blank_line = k >= t_.size() || is_break(t_[k]);
      if (!blank_line) {
        if (indent == 0) {
          if (spaces <= owner) break;
          indent = spaces;
        } else if (spaces < indent) {
          break;
        }
      }
      pos = line_end(next);
      content_end = pos;
    }
    text(content_start, content_end);
    i_ = content_end;
    node_start_ = false;
  }

  // ---- Flow context ---------------------------------------------------------

  void flow_step() {
    const char c = t_[i_];
    if (is_break(c)) {
      if (c == '\r' && at(i_ + 1) == '\n') ++i_;
      ++i_;
      line_start_ = i_;
      return;
    }
    if (is_blank(c)) {
      ++i_;
      return;
    }
    if (c == '#' && (i_ == line_start_ || is_blank(at(i_ - 1)))) {
      comment();
      return;
    }
    switch (c) {
      case '[':
      case '{':
        ++flow_;
        ++i_;
        after_scalar_ = false;
        check();
        return;
      case ']':
      case '}':
        --flow_;
        ++i_;
        after_scalar_ = false;
        if (flow_ == 0) {
          // Back in block context, after a complete node on this line.
          node_start_ = false;
          at_line_start_ = false;
        }
        return;
      case ',':
        ++i_;
        after_scalar_ = false;
        return;
      default:
        break;
    }
    if ((c == '?' || c == ':' || c == '-') && (ends_token(i_ + 1) || is_flow_indicator(at(i_ + 1)))) {
      ++i_;
      after_scalar_ = false;
      return;
    }
    // A quote opens a quoted scalar only where a node can start; after a plain
    // scalar's text (even on an earlier line) it belongs to that scalar.
    if (!after_scalar_ && (c == '"' || c == '\'')) {
      quoted();
      return;
    }
    if (!after_scalar_ && (c == '!' || c == '&' || c == '*')) {
      property();
      return;
    }
    after_scalar_ = true;
    ++i_;
  }

  std::string_view t_;
  size_t i_ = 0;
  size_t flow_ = 0;             // flow collections open
  size_t compact_ = 0;          // block indicators at node starts on the current line
  bool too_deep_ = false;
  size_t line_start_ = 0;       // offset of the current line
  bool at_line_start_ = true;   // block context: indentation not yet read
  bool node_start_ = true;      // block context: a node may start here
  size_t owner_column_ = 0;     // column of the node that owns what follows on this line
  size_t key_column_ = 0;       // column where the last block node began
  bool after_scalar_ = false;   // flow context: the last token was plain scalar text
};

}  // namespace

bool exceeds_flow_depth(std::string_view text) { return Guard(text).run(); }

}  // namespace tavrel::formats::detail
