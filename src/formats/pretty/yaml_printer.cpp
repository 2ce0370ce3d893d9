// The YAML pretty-printer. It reads the text with tree-sitter's YAML grammar
// into a small model (collections, entries, scalars, properties, comments)
// and writes it again:
//
// - block mappings and sequences two spaces per level, sequences under a key
//   indented below it, "- " before items, a mapping or sequence inside an item
//   starting on the dash line;
// - flow collections on one line as "[a, b]" and "{ a: 1 }" while they fit in
//   100 columns and hold no comment; otherwise one entry per line;
// - scalars as written, except that a one-line single-quoted scalar becomes
//   double-quoted when that reads the same; lines inside multi-line scalars
//   move with their parent's indentation and are otherwise kept;
// - comments copied as written: one after content stays at the end of that
//   line, one on its own line goes before the entry that follows it (or to the
//   end of its block when its column says it belongs there); one blank line is
//   kept where the source had blank lines, and all of those after a block
//   scalar with "+" chomping, which are part of its value;
// - a comment line "# tavrel-ignore" keeps the entry after it as written.
//
// Everything the printer cannot re-lay safely (explicit "?" keys, ignored
// entries) is copied with its lines moved as a whole. format_text checks the
// result by parsing it and comparing the fields.
#include <tree_sitter/api.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "formats/detail/field_rules.h"
#include "formats/detail/layouts.h"
#include "formats/detail/yaml_grammar.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

namespace {

constexpr size_t kWidth = 100;
// Nesting of the model is bounded by the reader's 128 levels; this bounds the
// native recursion of the model builder and printer on anything else.
constexpr int kMaxNesting = 4 * 128 + 16;

struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
};

// ---- Model ------------------------------------------------------------------

struct Node {
  enum Type : uint8_t { Empty, Scalar, Block, Alias, Map, Seq, FlowMap, FlowSeq, Entry };
  Type type = Empty;
  uint32_t start = 0;          // content (Entry: the whole entry)
  uint32_t end = 0;
  uint32_t outer = 0;          // first byte of the properties, else start
  std::vector<Span> props;     // anchors and tags in source order
  std::vector<int32_t> items;  // entries of a collection
  int32_t key = -1;            // Entry: key node, -1 for none
  int32_t value = -1;          // Entry: value node, -1 for none
  bool pair = false;           // Entry of a mapping (or a single pair in a flow sequence)
  bool colon = false;          // Entry written with ":"
  bool verbatim = false;       // Entry that is copied as written ("?" keys)
};

using Sym = YamlSymbol;

// One document: its parts in source order.
struct Part {
  enum Kind : uint8_t { Directive, Start, End, Root };
  Kind kind;
  Span span;
  int32_t node = -1;  // Root
};

struct Model {
  std::vector<Node> nodes;
  std::vector<Span> comments;  // every comment, in source order
  std::vector<Part> parts;
};

class Builder {
 public:
  explicit Builder(Model& model) : model_(model), sym_(yaml_grammar()) {}
  ~Builder() {
    if (cursor_ready_) ts_tree_cursor_delete(&cursor_);
  }

  Result<void> stream(TSNode root) {
    for (TSNode child : children(root)) {
      const Sym s = sym(child);
      if (s == Sym::Document) {
        Result<void> r = document(child);
        if (!r) return r;
      } else if (s == Sym::Comment) {
        comment(child);
      } else if (is_directive(s)) {
        model_.parts.push_back({Part::Directive, span(child)});
      } else if (s == Sym::StartMarker) {
        model_.parts.push_back({Part::Start, span(child)});
      } else if (s == Sym::EndMarker) {
        model_.parts.push_back({Part::End, span(child)});
      }
    }
    std::sort(model_.comments.begin(), model_.comments.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    return {};
  }

 private:
  Sym sym(TSNode n) const { return sym_.symbol(n); }
  static Span span(TSNode n) { return {ts_node_start_byte(n), ts_node_end_byte(n)}; }
  void comment(TSNode n) { model_.comments.push_back(span(n)); }

  // Children through one reused cursor: ts_node_child is linear in the index,
  // which would make wide collections quadratic.
  std::vector<TSNode> children(TSNode n) {
    if (!cursor_ready_) {
      cursor_ = ts_tree_cursor_new(n);
      cursor_ready_ = true;
    } else {
      ts_tree_cursor_reset(&cursor_, n);
    }
    std::vector<TSNode> out;
    if (ts_tree_cursor_goto_first_child(&cursor_)) {
      do out.push_back(ts_tree_cursor_current_node(&cursor_));
      while (ts_tree_cursor_goto_next_sibling(&cursor_));
    }
    return out;
  }

  Error too_deep() const {
    return structure_too_deep();
  }

  int32_t add(Node node) {
    model_.nodes.push_back(std::move(node));
    return static_cast<int32_t>(model_.nodes.size() - 1);
  }

  Result<void> document(TSNode doc) {
    for (TSNode child : children(doc)) {
      const Sym s = sym(child);
      if (s == Sym::Comment) {
        comment(child);
      } else if (is_directive(s)) {
        model_.parts.push_back({Part::Directive, span(child)});
      } else if (s == Sym::StartMarker) {
        model_.parts.push_back({Part::Start, span(child)});
      } else if (s == Sym::EndMarker) {
        model_.parts.push_back({Part::End, span(child)});
      } else if (ts_node_is_named(child)) {
        Result<int32_t> root = value(child, 0);
        if (!root) return std::move(root).error();
        model_.parts.push_back({Part::Root, span(child), *root});
      }
    }
    return {};
  }

  // A value node: a wrapper with properties, or a collection or scalar itself.
  Result<int32_t> value(TSNode n, int depth) {
    if (depth > kMaxNesting) return too_deep();
    const Sym s = sym(n);
    if (s == Sym::BlockNode || s == Sym::FlowNode) {
      std::vector<Span> props;
      std::optional<TSNode> content;
      for (TSNode child : children(n)) {
        const Sym cs = sym(child);
        if (cs == Sym::Anchor || cs == Sym::Tag) {
          props.push_back(span(child));
        } else if (cs == Sym::Comment) {
          comment(child);
        } else if (ts_node_is_named(child)) {
          content = child;
        }
      }
      int32_t id;
      if (content) {
        Result<int32_t> inner = value(*content, depth + 1);
        if (!inner) return inner;
        id = *inner;
      } else {
        Node empty;
        empty.type = Node::Empty;
        empty.start = empty.end = props.empty() ? ts_node_end_byte(n) : props.back().end;
        empty.outer = empty.start;
        id = add(std::move(empty));
      }
      Node& node = model_.nodes[id];
      if (!props.empty()) {
        node.outer = props.front().start;
        node.props.insert(node.props.begin(), props.begin(), props.end());
      }
      return id;
    }
    Node node;
    node.start = ts_node_start_byte(n);
    node.end = ts_node_end_byte(n);
    node.outer = node.start;
    switch (s) {
      case Sym::BlockMapping:
      case Sym::BlockSequence:
      case Sym::FlowMapping:
      case Sym::FlowSequence: {
        node.type = s == Sym::BlockMapping  ? Node::Map
                    : s == Sym::BlockSequence ? Node::Seq
                    : s == Sym::FlowMapping  ? Node::FlowMap
                                         : Node::FlowSeq;
        for (TSNode child : children(n)) {
          const Sym cs = sym(child);
          if (cs == Sym::Comment) {
            comment(child);
          } else if (ts_node_is_named(child)) {
            Result<int32_t> e = entry(child, s, depth + 1);
            if (!e) return e;
            node.items.push_back(*e);
          }
        }
        return add(std::move(node));
      }
      case Sym::BlockScalar:
        node.type = Node::Block;
        // A comment after the header belongs to the block's text.
        for (TSNode child : children(n)) {
          if (sym(child) == Sym::Comment) comment(child);
        }
        return add(std::move(node));
      case Sym::Alias:
        node.type = Node::Alias;
        return add(std::move(node));
      default:
        node.type = Node::Scalar;
        return add(std::move(node));
    }
  }

  // One entry of a collection of type `parent`.
  Result<int32_t> entry(TSNode n, Sym parent, int depth) {
    if (depth > kMaxNesting) return too_deep();
    const Sym s = sym(n);
    Node e;
    e.type = Node::Entry;
    e.start = ts_node_start_byte(n);
    e.end = ts_node_end_byte(n);
    e.outer = e.start;
    if (s == Sym::BlockMappingPair || s == Sym::FlowPair) {
      e.pair = true;
      for (TSNode child : children(n)) {
        const Sym cs = sym(child);
        if (cs == Sym::Question) e.verbatim = true;
        if (cs == Sym::Colon) e.colon = true;
        if (cs == Sym::Comment) comment(child);
      }
      const TSNode key = ts_node_child_by_field_id(n, sym_.key);
      const TSNode val = ts_node_child_by_field_id(n, sym_.value);
      // A block entry without a key (": v") is kept as written.
      if (ts_node_is_null(key) && s == Sym::BlockMappingPair) e.verbatim = true;
      if (!ts_node_is_null(key)) {
        Result<int32_t> k = value(key, depth + 1);
        if (!k) return k;
        e.key = *k;
      }
      if (!ts_node_is_null(val)) {
        Result<int32_t> v = value(val, depth + 1);
        if (!v) return v;
        e.value = *v;
      }
      return add(std::move(e));
    }
    if (s == Sym::BlockSequenceItem) {
      for (TSNode child : children(n)) {
        const Sym cs = sym(child);
        if (cs == Sym::Comment) {
          comment(child);
        } else if (ts_node_is_named(child)) {
          Result<int32_t> v = value(child, depth + 1);
          if (!v) return v;
          e.value = *v;
        }
      }
      return add(std::move(e));
    }
    // A lone node in a flow mapping is a key without a value; in a flow
    // sequence it is an item.
    Result<int32_t> v = value(n, depth + 1);
    if (!v) return v;
    if (parent == Sym::FlowMapping) {
      e.pair = true;
      e.key = *v;
    } else {
      e.value = *v;
    }
    e.outer = model_.nodes[*v].outer;
    e.start = e.outer;
    return add(std::move(e));
  }

  Model& model_;
  const YamlGrammar& sym_;
  TSTreeCursor cursor_{};
  bool cursor_ready_ = false;
};

// ---- Printer ----------------------------------------------------------------

// Where a value sits: the indentation of the block entry that holds it, in the
// source and in the output (-1 at the document level). Lines inside block
// scalars and multi-line flow scalars move by the difference, which keeps
// them, and any explicit indentation indicator, in the same place relative to
// that entry.
struct Context {
  long old_indent = -1;
  long new_indent = -1;
  long delta() const { return new_indent - old_indent; }
};

class Printer {
 public:
  Printer(std::string_view src, const Model& model) : src_(src), m_(model) {
    line_starts_.push_back(0);
    for (size_t at = src.find('\n'); at != std::string_view::npos; at = src.find('\n', at + 1)) {
      line_starts_.push_back(static_cast<uint32_t>(at + 1));
    }
    for (const Node& n : m_.nodes) {
      if (n.type == Node::Block && keeps_trailing_lines(n)) keep_ends_.push_back(n.end);
    }
    std::sort(keep_ends_.begin(), keep_ends_.end());
  }

  Result<std::string> print() {
    for (size_t i = 0; i < m_.parts.size(); ++i) {
      const Part& part = m_.parts[i];
      const uint32_t limit = i + 1 < m_.parts.size() ? m_.parts[i + 1].span.start : src_.size();
      switch (part.kind) {
        case Part::Directive:
          flush(part.span.start, 0);
          new_line(0, part.span.start);
          write(text(part.span));
          break;
        case Part::Start:
          flush(part.span.start, 0);
          new_line(0, part.span.start);
          write("---");
          break;
        case Part::End:
          flush(part.span.start, 0);
          new_line(0, part.span.start);
          write("...");
          break;
        case Part::Root: {
          const Node& root = m_.nodes[part.node];
          flush(root.outer, 0);
          if (take_ignore()) {
            separate(0, root.outer);
            copy_moved(Span{root.outer, root.end}, 0);
          } else {
            value(part.node, Context{}, 0, limit, false);
          }
          break;
        }
      }
      if (out_.size() > kMaxDocumentBytes) return formatted_too_large();
    }
    flush(static_cast<uint32_t>(src_.size()), 0);
    if (out_.size() > kMaxDocumentBytes) return formatted_too_large();
    out_ += '\n';
    return std::move(out_);
  }

 private:
  // ---- source helpers ----

  std::string_view text(Span s) const { return src_.substr(s.start, s.end - s.start); }

  // By binary search over the line table: scanning back would make every
  // entry of a long one-line flow collection cost the whole line.
  size_t line_start_of(uint32_t pos) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), pos);
    return *(it - 1);
  }
  long column(uint32_t pos) const { return static_cast<long>(pos - line_start_of(pos)); }

  // Does `pos` start its source line, after a blank line?
  bool blank_line_before(uint32_t pos) const {
    const size_t start = line_start_of(pos);
    if (start == 0) return false;
    if (!starts_line(pos)) return false;
    const size_t prev = line_start_of(static_cast<uint32_t>(start - 1));
    const std::string_view line = src_.substr(prev, start - 1 - prev);
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
  }

  // Is there nothing but blanks before `pos` on its source line? Looks back
  // only over the blanks, so entries of a long line cost no more than themselves.
  bool starts_line(uint32_t pos) const {
    size_t i = pos;
    while (i > 0 && (src_[i - 1] == ' ' || src_[i - 1] == '\t')) --i;
    return i == 0 || src_[i - 1] == '\n';
  }

  // Is there content before the comment on its source line?
  bool after_content(Span c) const { return !starts_line(c.start); }

  bool keeps_trailing_lines(const Node& block) const {
    std::string_view header = text(Span{block.start, block.end});
    header = header.substr(0, header.find('\n'));
    header = header.substr(0, header.find('#'));
    return header.find('+') != std::string_view::npos;
  }

  // Blank lines directly after a block scalar with "+" chomping: its value.
  size_t kept_lines_after(uint32_t end) const {
    if (!std::binary_search(keep_ends_.begin(), keep_ends_.end(), end)) return 0;
    size_t line_feeds = 0;
    for (size_t i = end; i < src_.size(); ++i) {
      const char c = src_[i];
      if (c == '\n') {
        ++line_feeds;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
    }
    return line_feeds > 0 ? line_feeds - 1 : 0;
  }

  bool has_comment_in(uint32_t start, uint32_t end) const {
    auto it = std::lower_bound(m_.comments.begin(), m_.comments.end(), start,
                               [](const Span& c, uint32_t pos) { return c.start < pos; });
    return it != m_.comments.end() && it->start < end;
  }

  // ---- output helpers ----

  // Past the size limit nothing more is written; print() then fails. This
  // keeps deep indentation on a huge flow collection from growing the output
  // without bound before the check.
  void write(std::string_view s) {
    if (overflow()) return;
    out_ += s;
    has_content_ = true;
  }
  bool overflow() const { return out_.size() > kMaxDocumentBytes; }

  size_t current_column() const { return base::display_width(std::string_view(out_).substr(line_begin_)); }

  // Ends the current line and starts one at `indent`. One blank line is kept
  // where the source had one before `pos`; after a "+" block scalar exactly
  // its blank lines are written instead.
  void new_line(long indent, uint32_t pos) {
    if (overflow()) return;
    if (separator_end_ > 0 && out_.size() == separator_end_) out_.pop_back();  // a blank left by separate()
    if (!out_.empty() || has_content_) {
      out_ += '\n';
      if (kept_blank_ > 0) {
        out_.append(kept_blank_, '\n');
      } else if (blank_line_before(pos) && !out_.ends_with("\n\n")) {
        out_ += '\n';
      }
    }
    kept_blank_ = 0;
    line_begin_ = out_.size();
    out_.append(static_cast<size_t>(std::max(indent, 0L)), ' ');
    has_content_ = false;
    commented_ = false;
  }

  // Before inline content: a blank on a line that has content, a new line
  // when the current one ends in a comment.
  void separate(long indent, uint32_t pos) {
    if (commented_) {
      new_line(indent, pos);
    } else if (has_content_) {
      write(" ");
      separator_end_ = out_.size();
    }
  }

  // Writes the comments that start before `limit`. One after content on its
  // source line goes to the end of the current line; the others get lines of
  // their own at `indent`. With `min_column`, stops at the first own-line
  // comment left of that column: it belongs to an enclosing block.
  void flush(uint32_t limit, long indent, long min_column = -1) {
    while (next_comment_ < m_.comments.size() && m_.comments[next_comment_].start < limit) {
      const Span c = m_.comments[next_comment_];
      const bool trailing = after_content(c) && has_content_ && !commented_;
      if (!trailing) {
        if (min_column >= 0 && column(c.start) < min_column) return;
        new_line(indent, c.start);
        const std::string_view body = base::trim_white_space_end(text(c));
        if (body == kYamlIgnoreDirective) ignore_next_ = true;
      } else {
        write(" ");
      }
      write(text(c));
      commented_ = true;
      ++next_comment_;
    }
  }

  bool take_ignore() {
    const bool ignore = ignore_next_;
    ignore_next_ = false;
    return ignore;
  }

  void skip_comments_before(uint32_t end) {
    while (next_comment_ < m_.comments.size() && m_.comments[next_comment_].start < end) ++next_comment_;
  }

  // Copies source text; every line after the first moves by `delta` columns
  // (blanks added, or removed as far as there are blanks).
  void copy_lines(std::string_view s, long delta) {
    size_t pos = 0;
    bool first = true;
    while (pos <= s.size()) {
      size_t nl = s.find('\n', pos);
      if (nl == std::string_view::npos) nl = s.size();
      std::string_view line = s.substr(pos, nl - pos);
      if (overflow()) return;
      if (!first) {
        out_ += '\n';
        line_begin_ = out_.size();
        if (delta > 0 && !line.empty()) {
          out_.append(static_cast<size_t>(delta), ' ');
        } else if (delta < 0) {
          size_t drop = 0;
          while (drop < static_cast<size_t>(-delta) && drop < line.size() && line[drop] == ' ') ++drop;
          line.remove_prefix(drop);
        }
      }
      write(line);
      first = false;
      pos = nl + 1;
    }
  }

  // A node or entry copied as written, moved to start at the current column
  // whose block indentation is `indent`.
  void copy_moved(Span s, long indent) {
    copy_lines(text(s), indent - column(s.start));
    skip_comments_before(s.end);
    kept_blank_ = kept_lines_after(s.end);
  }

  // ---- scalars and flow content ----

  // A scalar as written, or a one-line single-quoted scalar in double quotes
  // when that reads the same: no double quote, backslash or control
  // character inside, and no apostrophe at either end (which the reader's
  // unquoting would treat differently).
  std::string scalar_text(const Node& n) const {
    const std::string_view s = text(Span{n.start, n.end});
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return std::string(s);
    const std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.starts_with('\'') || inner.ends_with('\'')) return std::string(s);
    for (const char c : inner) {
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string(s);
    }
    std::string out = "\"";
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'') ++i;  // '' stands for one apostrophe
    }
    out += '"';
    return out;
  }

  std::string props_text(const Node& n) const {
    std::string out;
    for (const Span& p : n.props) {
      if (!out.empty()) out += ' ';
      out += text(p);
    }
    return out;
  }

  // The one-line form of a flow node, or nothing when it has a comment, a
  // line break or a verbatim entry inside, or is longer than `budget`.
  std::optional<std::string> inline_form(int32_t id, size_t budget, int depth) const {
    if (depth > kMaxNesting) return std::nullopt;
    const Node& n = m_.nodes[id];
    std::string out = props_text(n);
    std::string content;
    switch (n.type) {
      case Node::Empty: break;
      case Node::Scalar:
      case Node::Alias:
        if (text(Span{n.start, n.end}).find('\n') != std::string_view::npos) return std::nullopt;
        content = n.type == Node::Scalar ? scalar_text(n) : std::string(text(Span{n.start, n.end}));
        break;
      case Node::FlowSeq:
      case Node::FlowMap: {
        std::optional<std::string> c = inline_content(n, budget, depth);
        if (!c) return std::nullopt;
        content = std::move(*c);
        break;
      }
      default: return std::nullopt;
    }
    if (!content.empty()) {
      if (!out.empty()) out += ' ';
      out += content;
    }
    if (out.size() > budget) return std::nullopt;
    return out;
  }

  std::optional<std::string> inline_entry(int32_t id, size_t budget, int depth) const {
    const Node& e = m_.nodes[id];
    if (e.verbatim) {
      const std::string_view s = text(Span{e.start, e.end});
      if (s.find('\n') != std::string_view::npos) return std::nullopt;
      return std::string(s);
    }
    if (!e.pair) return inline_form(e.value, budget, depth);
    std::string out;
    if (e.key >= 0) {
      std::optional<std::string> k = inline_form(e.key, budget, depth);
      if (!k) return std::nullopt;
      out = *k;
      if (needs_space_before_colon(e.key)) out += ' ';
    }
    if (e.colon) out += ':';
    if (e.value >= 0) {
      std::optional<std::string> v = inline_form(e.value, budget, depth);
      if (!v) return std::nullopt;
      if (!v->empty()) {
        if (e.colon) out += ' ';
        out += *v;
      }
    }
    return out;
  }

  // An alias (or a key that ends in one of its properties) would take a
  // directly following colon into its name.
  bool needs_space_before_colon(int32_t key) const {
    const Node& k = m_.nodes[key];
    return k.type == Node::Alias || (k.type == Node::Empty && !k.props.empty());
  }

  // A scalar at the current position. Continuation lines of a multi-line
  // flow scalar lose their leading blanks, which YAML does not read, and get
  // `indent`; block scalar content moves as a whole (see block_scalar).
  void scalar(const Node& n, Context ctx, long indent) {
    const std::string_view s = text(Span{n.start, n.end});
    if (n.type == Node::Block) {
      block_scalar(n, ctx, indent);
      return;
    }
    if (s.find('\n') == std::string_view::npos) {
      write(n.type == Node::Scalar ? scalar_text(n) : std::string(s));
      return;
    }
    size_t pos = 0;
    bool first = true;
    while (pos <= s.size()) {
      size_t nl = s.find('\n', pos);
      if (nl == std::string_view::npos) nl = s.size();
      std::string_view line = s.substr(pos, nl - pos);
      if (overflow()) return;
      if (!first) {
        const size_t content = line.find_first_not_of(" \t\r");
        out_ += '\n';
        line_begin_ = out_.size();
        if (content == std::string_view::npos) {
          line = {};
        } else {
          out_.append(static_cast<size_t>(std::max(indent, 0L)), ' ');
          line.remove_prefix(content);
        }
      }
      write(line);
      first = false;
      pos = nl + 1;
    }
  }

  // Block scalar content goes to `indent` as a whole. With an explicit
  // indentation indicator, which counts from the entry that holds the scalar,
  // the lines move with that entry instead; at the document level they stay.
  void block_scalar(const Node& n, Context ctx, long indent) {
    const std::string_view s = text(Span{n.start, n.end});
    const size_t header_end = s.find('\n');
    std::string_view header = s.substr(0, header_end);
    header = header.substr(0, header.find('#'));
    const bool indicator = header.find_first_of("123456789") != std::string_view::npos;
    long shift = 0;
    if (ctx.old_indent >= 0) {
      shift = ctx.delta();
      if (!indicator && header_end != std::string_view::npos) {
        // The first line with content sets the indentation of the rest.
        size_t pos = header_end + 1;
        while (pos < s.size()) {
          size_t nl = s.find('\n', pos);
          if (nl == std::string_view::npos) nl = s.size();
          const std::string_view line = s.substr(pos, nl - pos);
          const size_t first = line.find_first_not_of(' ');
          if (first != std::string_view::npos && line[first] != '\r') {
            shift = indent - static_cast<long>(first);
            break;
          }
          pos = nl + 1;
        }
      }
    }
    copy_lines(s, shift);
    skip_comments_before(n.end);
    kept_blank_ = kept_lines_after(n.end);
  }

  // A flow node (or scalar) at the current position; broken collections put
  // their entries at `base` + 2 and the closing bracket at `base`.
  void flow(int32_t id, Context ctx, long base, int depth, bool own_line = false) {
    const Node& n = m_.nodes[id];
    if (!n.props.empty()) {
      write(props_text(n));
      if (n.type == Node::Empty) return;
      flush(n.start, base + 2);
      separate(base + 2, n.start);
    }
    switch (n.type) {
      case Node::Empty: return;
      case Node::Scalar:
      case Node::Alias:
      case Node::Block: scalar(n, ctx, base + 2); return;
      case Node::FlowSeq:
      case Node::FlowMap: break;
      default: copy_moved(Span{n.start, n.end}, base); return;
    }
    const size_t used = current_column();
    const size_t budget = used < kWidth ? kWidth - used : 0;
    if (std::optional<std::string> one = inline_content(n, budget, depth)) {
      write(*one);
      return;
    }
    if (own_line) {
      base += 2;
      new_line(base, n.start);
    }
    const bool map = n.type == Node::FlowMap;
    write(map ? "{" : "[");
    for (size_t i = 0; i < n.items.size(); ++i) {
      const Node& e = m_.nodes[n.items[i]];
      flush(e.start, base + 2);
      new_line(base + 2, e.start);
      if (take_ignore() || e.verbatim) {
        copy_moved(Span{e.start, e.end}, base + 2);
      } else {
        flow_entry(n.items[i], ctx, base + 2, depth + 1);
      }
      if (i + 1 < n.items.size()) write(",");
    }
    const uint32_t close = n.end - 1;
    flush(close, base + 2);
    new_line(base, close);
    write(map ? "}" : "]");
  }

  // The one-line form of a collection without its properties.
  std::optional<std::string> inline_content(const Node& n, size_t budget, int depth) const {
    if (has_comment_in(n.start, n.end)) return std::nullopt;
    const bool map = n.type == Node::FlowMap;
    if (n.items.empty()) return std::string(map ? "{}" : "[]");
    std::string content = map ? "{ " : "[";
    for (size_t i = 0; i < n.items.size(); ++i) {
      if (i > 0) content += ", ";
      std::optional<std::string> e = inline_entry(n.items[i], budget, depth + 1);
      if (!e) return std::nullopt;
      content += *e;
      if (content.size() > budget) return std::nullopt;
    }
    content += map ? " }" : "]";
    if (content.size() > budget) return std::nullopt;
    return content;
  }

  void flow_entry(int32_t id, Context ctx, long indent, int depth) {
    const Node& e = m_.nodes[id];
    if (!e.pair) {
      flow(e.value, ctx, indent, depth);
      return;
    }
    if (e.key >= 0) {
      flow(e.key, ctx, indent, depth);
      if (needs_space_before_colon(e.key)) write(" ");
    }
    if (e.colon) write(":");
    if (e.value >= 0) {
      const Node& v = m_.nodes[e.value];
      flush(v.outer, indent + 2);
      if (v.type == Node::Empty && v.props.empty()) return;
      separate(indent + 2, v.outer);
      flow(e.value, ctx, indent, depth);
    }
  }

  // ---- block content ----

  // The value of a mapping entry, sequence item or document at the current
  // position (right after "key:", "-" or "---", or at the start of the
  // output). `child` is the indentation of nested block entries.
  void value(int32_t id, Context ctx, long child, uint32_t limit, bool in_item, int depth = 0) {
    if (id < 0) return;
    const Node& n = m_.nodes[id];
    flush(n.outer, child);
    if (n.type == Node::Map || n.type == Node::Seq) {
      bool compact = in_item && n.props.empty();
      if (!n.props.empty()) {
        separate(child, n.outer);
        write(props_text(n));
      }
      block_collection(id, child, compact, limit, ctx.old_indent + 1, depth + 1);
      return;
    }
    if (n.type == Node::Block) {
      if (!n.props.empty()) {
        separate(child, n.outer);
        write(props_text(n));
      }
      flush(n.start, child);
      separate(child, n.start);
      block_scalar(n, ctx, child);
      return;
    }
    if (n.type == Node::Empty && n.props.empty()) return;
    separate(child, n.outer);
    if (n.type != Node::FlowMap && n.type != Node::FlowSeq) {
      if (!n.props.empty()) {
        write(props_text(n));
        if (n.type == Node::Empty) return;
        flush(n.start, child);
        separate(child, n.start);
      }
      scalar(n, ctx, child);
      return;
    }
    // A mapping value that must be broken over lines starts on a line of its
    // own, so that its closing bracket can sit at the value's indentation.
    const bool own_line = !in_item && ctx.old_indent >= 0;
    flow(id, ctx, own_line ? child - 2 : child, depth + 1, own_line);
  }

  // The entries of a block mapping or sequence at `indent`. With `compact`,
  // the first entry continues the current line (after "- "). Comments after
  // the last entry stay in this block when they are at least as far right as
  // its entries and right of the entry that holds it (`owner_column`): a
  // sequence written at its key's column does not take the key's comments.
  void block_collection(int32_t id, long indent, bool compact, uint32_t limit, long owner_column, int depth) {
    const Node& n = m_.nodes[id];
    const long first_column = n.items.empty() ? 0 : column(m_.nodes[n.items.front()].start);
    const long old_indent = std::max(first_column, owner_column);
    for (size_t i = 0; i < n.items.size(); ++i) {
      const int32_t eid = n.items[i];
      const Node& e = m_.nodes[eid];
      const uint32_t next = i + 1 < n.items.size() ? m_.nodes[n.items[i + 1]].start : limit;
      flush(e.start, indent);
      if (i == 0 && compact && has_content_ && !commented_) {
        write(" ");
      } else {
        new_line(indent, e.start);
      }
      if (take_ignore() || e.verbatim) {
        copy_moved(Span{e.start, e.end}, indent);
        continue;
      }
      const Context ctx{column(e.start), indent};
      if (n.type == Node::Seq) {
        write("-");
        value(e.value, ctx, indent + 2, next, true, depth + 1);
        continue;
      }
      if (e.key >= 0) {
        flow(e.key, ctx, indent, depth + 1);
        if (needs_space_before_colon(e.key)) write(" ");
      }
      write(":");
      value(e.value, ctx, indent + 2, next, false, depth + 1);
    }
    flush(limit, indent, old_indent);
  }

  std::string_view src_;
  const Model& m_;
  std::string out_;
  size_t line_begin_ = 0;          // where the current output line starts
  size_t separator_end_ = 0;       // end of the last blank written by separate()
  bool has_content_ = false;       // the current line has more than indentation
  bool commented_ = false;         // the current line ends in a comment
  bool ignore_next_ = false;       // an ignore directive waits for its entry
  size_t next_comment_ = 0;        // the first comment not yet written
  size_t kept_blank_ = 0;          // blank lines owed to a "+" block scalar
  std::vector<uint32_t> keep_ends_;  // ends of "+" block scalars
  std::vector<uint32_t> line_starts_;  // offset of every source line, ascending
};

}  // namespace

Result<std::string> layout_yaml(std::string_view text) {
  Result<Tree> tree = parse_tree(yaml_grammar().language, text);
  if (!tree) return std::move(tree).error();
  Model model;
  Result<void> built = [&] {
    Builder builder(model);
    return builder.stream(ts_tree_root_node(tree->get()));
  }();
  tree->reset();
  if (!built) return std::move(built).error();
  return Printer(text, model).print();
}

}  // namespace tavrel::formats::detail
