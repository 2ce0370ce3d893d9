// The YAML reader, and the tree-sitter route for JSON. YAML is read through
// tree-sitter, whose concrete syntax tree decides validity, locates the first
// syntax error and gives every value's byte range. JSON is read by the strict
// JSON check's own pass (json.cpp); the route through the strict check and
// tree-sitter's JSON grammar stays here as the oracle that pass is tested
// against. One builder walks the tree of either grammar and produces the
// fields.
//
// In this file, in order: the grammar tables (node roles resolved once per
// language, so the walk compares small integers instead of type names), the
// guards that run before tree-sitter, the builder, the YAML-only checks (tabs
// as indentation, where a syntax error is), and the reader itself.
#include <tree_sitter/api.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/detail/field_rules.h"
#include "formats/detail/readers.h"
#include "formats/detail/yaml_grammar.h"
#include "formats/detail/yaml_json_guard.h"
#include "i18n/text.h"
#include "json/strict.h"

namespace tavrel::formats::detail {

namespace {

// ---- Grammar tables ---------------------------------------------------------

// What the builder needs to know about a node type of either grammar.
enum class Role : uint8_t {
  Other,          // any other scalar type: kind "string"
  Stream,         // the whole text: YAML "stream", JSON "document"
  Document,       // one YAML document
  Wrapper,        // looked through when it has exactly one filtered child
  SequenceItem,   // a YAML block sequence item: a wrapper, or a null when empty
  BlockMapping,   // kind "object"
  FlowMapping,    // kind "object"; also a JSON object
  BlockSequence,  // kind "array"
  FlowSequence,   // kind "array"; also a JSON array
  Pair,           // a mapping entry; alone in a flow sequence, a one-entry mapping
  Property,       // a YAML tag or anchor
  Comment,        // left out of the filtered children
  Directive,      // a YAML directive other than %YAML: no field
  YamlDirective,  // %YAML: no field, at most one per document
  Boolean,
  Null,
  Number,
  Alias,
  Block,   // a YAML block scalar
  Quoted,  // a YAML quoted scalar: kind "string"
};

bool is_mapping(Role role) { return role == Role::BlockMapping || role == Role::FlowMapping; }
bool is_sequence(Role role) { return role == Role::BlockSequence || role == Role::FlowSequence; }
bool is_wrapper(Role role) { return role == Role::Wrapper || role == Role::SequenceItem; }

// The role of each YAML node type.
Role role_of(YamlSymbol symbol) {
  switch (symbol) {
    case YamlSymbol::Stream: return Role::Stream;
    case YamlSymbol::Document: return Role::Document;
    case YamlSymbol::BlockNode:
    case YamlSymbol::FlowNode:
    case YamlSymbol::PlainScalar: return Role::Wrapper;
    case YamlSymbol::BlockSequenceItem: return Role::SequenceItem;
    case YamlSymbol::BlockMapping: return Role::BlockMapping;
    case YamlSymbol::FlowMapping: return Role::FlowMapping;
    case YamlSymbol::BlockSequence: return Role::BlockSequence;
    case YamlSymbol::FlowSequence: return Role::FlowSequence;
    case YamlSymbol::BlockMappingPair:
    case YamlSymbol::FlowPair: return Role::Pair;
    case YamlSymbol::Tag:
    case YamlSymbol::Anchor: return Role::Property;
    case YamlSymbol::Comment: return Role::Comment;
    case YamlSymbol::YamlDirective: return Role::YamlDirective;
    case YamlSymbol::OtherDirective: return Role::Directive;
    case YamlSymbol::BooleanScalar: return Role::Boolean;
    case YamlSymbol::NullScalar: return Role::Null;
    case YamlSymbol::IntegerScalar:
    case YamlSymbol::FloatScalar: return Role::Number;
    case YamlSymbol::Alias: return Role::Alias;
    case YamlSymbol::BlockScalar: return Role::Block;
    case YamlSymbol::DoubleQuoteScalar:
    case YamlSymbol::SingleQuoteScalar: return Role::Quoted;
    case YamlSymbol::Other:
    case YamlSymbol::OtherScalar:
    case YamlSymbol::StartMarker:
    case YamlSymbol::EndMarker:
    case YamlSymbol::Question:
    case YamlSymbol::Colon: break;
  }
  return Role::Other;
}

// The role of each named JSON node type.
Role json_role_of(std::string_view type) {
  struct Entry {
    std::string_view type;
    Role role;
  };
  static constexpr Entry kJson[] = {
      {"document", Role::Stream}, {"object", Role::FlowMapping}, {"array", Role::FlowSequence},
      {"true", Role::Boolean},    {"false", Role::Boolean},      {"null", Role::Null},
      {"number", Role::Number},   {"comment", Role::Comment},
  };
  for (const Entry& e : kJson) {
    if (e.type == type) return e.role;
  }
  return Role::Other;
}

// One grammar with its node roles by symbol id and its field ids.
struct Grammar {
  const TSLanguage* language = nullptr;
  std::vector<Role> roles;  // indexed by symbol id; anonymous symbols are Other
  TSFieldId key = 0;        // the mapping entry's "key" field
  TSFieldId value = 0;      // the mapping entry's "value" field

  Role role(TSNode node) const {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < roles.size() ? roles[symbol] : Role::Other;
  }
};

Grammar make_yaml_grammar() {
  const YamlGrammar& yaml = yaml_grammar();
  Grammar grammar;
  grammar.language = yaml.language;
  grammar.roles.reserve(yaml.by_id.size());
  for (const YamlSymbol symbol : yaml.by_id) grammar.roles.push_back(role_of(symbol));
  grammar.key = yaml.key;
  grammar.value = yaml.value;
  return grammar;
}

Grammar make_json_grammar() {
  Grammar grammar;
  grammar.language = tree_sitter_json();
  const uint32_t count = ts_language_symbol_count(grammar.language);
  grammar.roles.assign(count, Role::Other);
  for (uint32_t i = 0; i < count; ++i) {
    const auto symbol = static_cast<TSSymbol>(i);
    const char* name = ts_language_symbol_name(grammar.language, symbol);
    if (name != nullptr && ts_language_symbol_type(grammar.language, symbol) == TSSymbolTypeRegular) {
      grammar.roles[i] = json_role_of(name);
    }
  }
  grammar.key = ts_language_field_id_for_name(grammar.language, "key", 3);
  grammar.value = ts_language_field_id_for_name(grammar.language, "value", 5);
  return grammar;
}

// The tables are built on first use and never change afterwards.
const Grammar& grammar_of(Format format) {
  static const Grammar yaml = make_yaml_grammar();
  static const Grammar json = make_json_grammar();
  return format == Format::Yaml ? yaml : json;
}

// ---- JSON input for tree-sitter ------------------------------------------------

// The JSON grammar does not accept an exponent written with "+" (1e+5), which
// standard JSON allows. tree-sitter reads a copy in which such a "+" is a "0":
// same length, so every byte range still indexes the original text.
std::string json_input(std::string_view text) {
  std::string copy(text);
  bool in_string = false;
  for (size_t i = 0; i < copy.size(); ++i) {
    const char c = copy[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '+' && i > 0 && (copy[i - 1] == 'e' || copy[i - 1] == 'E')) {
      copy[i] = '0';
    }
  }
  return copy;
}

// ---- Builder ----------------------------------------------------------------

// Walks a tree without errors and produces its fields in pre-order. The walk
// recurses once per mapping value, sequence item and document, so its native
// depth is bounded by the path limit (a few levels more at most). Each level
// keeps its own tree cursor and key set, reused from one node to the next, so
// that visiting a node allocates nothing but the field it produces.
class Builder {
 public:
  Builder(const Grammar& grammar, std::string_view text, const CancelFlag* cancel)
      : grammar_(grammar), text_(text), cancel_(cancel) {}
  ~Builder() {
    for (TSTreeCursor& cursor : cursors_) ts_tree_cursor_delete(&cursor);
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Result<FieldList> run(TSNode root) {
    if (!build(root, 0)) return std::move(*error_);
    return std::move(fields_);
  }

 private:
  struct Level {
    KeySet keys;
  };

  // The cursor of recursion level `level`, reset to `node`. A deque keeps the
  // references of outer levels valid while inner levels are added.
  TSTreeCursor& cursor_at(size_t level, TSNode node) {
    while (cursors_.size() <= level) {
      cursors_.push_back(ts_tree_cursor_new(node));
      levels_.emplace_back();
    }
    TSTreeCursor& cursor = cursors_[level];
    ts_tree_cursor_reset(&cursor, node);
    return cursor;
  }

  bool filtered(TSNode node) const {
    if (!ts_node_is_named(node)) return false;
    const Role role = grammar_.role(node);
    return role != Role::Property && role != Role::Comment;
  }

  struct Content {
    TSNode node;              // the node after looking through wrappers
    bool properties = false;  // the node or a wrapper around it has a tag or anchor
  };

  // Wrappers with exactly one filtered child stand for that child. Notes on
  // the way whether any of them carries a tag or anchor: in "- !!str 80" the
  // tag sits on the node inside the sequence item, and a scalar written with
  // a tag must not be edited as if it were plain.
  Content look_through(TSNode node, TSTreeCursor& cursor) {
    Content content{node};
    while (is_wrapper(grammar_.role(node))) {
      ts_tree_cursor_reset(&cursor, node);
      if (!ts_tree_cursor_goto_first_child(&cursor)) break;
      TSNode only{};
      int count = 0;
      do {
        const TSNode child = ts_tree_cursor_current_node(&cursor);
        if (!ts_node_is_named(child)) continue;
        const Role role = grammar_.role(child);
        if (role == Role::Property) {
          content.properties = true;
        } else if (role != Role::Comment && ++count == 1) {
          only = child;
        }
        // Properties come before the content they belong to, so a wrapper
        // can be left as soon as it has two filtered children.
      } while (count < 2 && ts_tree_cursor_goto_next_sibling(&cursor));
      if (count != 1) break;
      node = only;
    }
    content.node = node;
    return content;
  }

  std::string_view source(TSNode node) const {
    const uint32_t start = ts_node_start_byte(node);
    return text_.substr(start, ts_node_end_byte(node) - start);
  }

  void produce(std::string_view value, Kind kind, uint32_t start, uint32_t end, bool container, bool editable) {
    path_.produce(value, kind, start, end, container, editable);
  }

  bool fail(Error error) {
    error_.emplace(std::move(error));
    return false;
  }

  bool build(TSNode node, size_t level) {
    if (path_.depth() > kMaxDepth) {
      return fail(structure_too_deep());
    }
    if ((++visits_ & 0xFFFF) == 0 && is_cancelled(cancel_)) return fail(cancelled());
    TSTreeCursor& cursor = cursor_at(level, node);
    const Content content = look_through(node, cursor);
    const TSNode c = content.node;
    const Role role = grammar_.role(c);
    ts_tree_cursor_reset(&cursor, c);

    if (role == Role::Stream || role == Role::Document) return build_stream(c, level, cursor);
    if (is_mapping(role) || is_sequence(role)) {
      if (!path_.empty()) {
        produce({}, is_mapping(role) ? Kind::Object : Kind::Array, ts_node_start_byte(c), ts_node_end_byte(c), true,
                false);
      }
      return is_mapping(role) ? build_mapping(c, level, cursor) : build_sequence(level, cursor);
    }
    if (role == Role::Pair) {
      // "[ a: b ]": a pair alone in a flow sequence is a mapping of one entry.
      // Read as a string, an edit would replace the whole pair with one quoted text.
      produce({}, Kind::Object, ts_node_start_byte(c), ts_node_end_byte(c), true, false);
      KeySet& keys = levels_[level].keys;
      keys.clear();
      return build_entry(c, level, keys, cursor_at(level + 1, c));
    }
    if (role == Role::SequenceItem) {
      // A "-" with nothing after it is a null item, as a key without a value is.
      const uint32_t end = ts_node_end_byte(c);
      produce("null", Kind::Null, end, end, false, false);
      return true;
    }
    if (role == Role::Block) {
      if (const std::optional<TSPoint> fault = block_scalar_fault(c)) {
        return fail(syntax_error(Format::Yaml, fault->row, fault->column));
      }
    }

    Kind kind = Kind::String;
    bool plain = true;
    switch (role) {
      case Role::Boolean: kind = Kind::Boolean; break;
      case Role::Null: kind = Kind::Null; break;
      case Role::Number: kind = Kind::Number; break;
      case Role::Alias:
        kind = Kind::Alias;
        plain = false;
        break;
      case Role::Block:
        kind = Kind::Block;
        plain = false;
        break;
      default: break;
    }
    // Strings are shown unquoted; every other scalar as written.
    const std::string_view text = source(c);
    const bool editable = plain && !content.properties;
    if (kind == Kind::String) {
      produce(unquote_scalar(text), kind, ts_node_start_byte(c), ts_node_end_byte(c), false, editable);
    } else {
      produce(text, kind, ts_node_start_byte(c), ts_node_end_byte(c), false, editable);
    }
    return true;
  }

  bool build_stream(TSNode c, size_t level, TSTreeCursor& cursor) {
    int documents = 0;
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        const TSNode child = ts_tree_cursor_current_node(&cursor);
        if (filtered(child) && grammar_.role(child) == Role::Document) ++documents;
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    if (documents >= 2) {
      return fail(Error(i18n::tr("Edit multi-document YAML files one document at a time", "多文件 YAML 請分開編輯")));
    }
    ts_tree_cursor_reset(&cursor, c);
    if (!ts_tree_cursor_goto_first_child(&cursor)) return true;
    bool yaml_directive = false;
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (!filtered(child) || grammar_.role(child) == Role::Directive) continue;
      if (grammar_.role(child) == Role::YamlDirective) {
        // A document states its YAML version once.
        if (yaml_directive) {
          const TSPoint point = ts_node_start_point(child);
          return fail(syntax_error(Format::Yaml, point.row, point.column));
        }
        yaml_directive = true;
        continue;
      }
      if (!build(child, level + 1)) return false;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
    return true;
  }

  // Where a block scalar whose indentation is detected from its first content
  // line has a leading empty line with more spaces than that line: YAML
  // refuses it (the content would start deeper than its first line), at the
  // first content character.
  std::optional<TSPoint> block_scalar_fault(TSNode node) const {
    const std::string_view s = source(node);
    size_t i = 1;  // past "|" or ">"
    while (i < s.size() && (s[i] == '+' || s[i] == '-' || (s[i] >= '1' && s[i] <= '9'))) {
      if (s[i] != '+' && s[i] != '-') return std::nullopt;  // an explicit indentation
      ++i;
    }
    size_t line = s.find('\n', i);
    uint32_t row = ts_node_start_point(node).row;
    size_t deepest_empty = 0;
    while (line != std::string_view::npos && line + 1 < s.size()) {
      const size_t begin = line + 1;
      ++row;
      size_t k = begin;
      while (k < s.size() && s[k] == ' ') ++k;
      const bool empty = k == s.size() || s[k] == '\n' || (s[k] == '\r' && (k + 1 == s.size() || s[k + 1] == '\n'));
      if (!empty) {
        if (deepest_empty > k - begin) return TSPoint{row, static_cast<uint32_t>(k - begin)};
        return std::nullopt;
      }
      deepest_empty = std::max(deepest_empty, k - begin);
      line = s.find('\n', k);
    }
    return std::nullopt;
  }

  bool build_mapping(TSNode c, size_t level, TSTreeCursor& cursor) {
    KeySet& keys = levels_[level].keys;
    keys.clear();
    if (!ts_tree_cursor_goto_first_child(&cursor)) return true;
    // Looking through a key needs a cursor of its own; the next level's is free here.
    TSTreeCursor& inner = cursor_at(level + 1, c);
    do {
      const TSNode entry = ts_tree_cursor_current_node(&cursor);
      if (!filtered(entry)) continue;
      if (!build_entry(entry, level, keys, inner)) return false;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
    return true;
  }

  // One mapping entry: its key joins `keys`, its value is built below the key.
  // `inner` is a cursor this level may use.
  bool build_entry(TSNode entry, size_t level, KeySet& keys, TSTreeCursor& inner) {
    // The entry's "key" and "value" children, read with a cursor: asking the
    // node for each field would walk its children once per field.
    TSNode key_node{};
    TSNode value_node{};
    bool has_key = false;
    bool has_value = false;
    ts_tree_cursor_reset(&inner, entry);
    if (ts_tree_cursor_goto_first_child(&inner)) {
      do {
        const TSFieldId field = ts_tree_cursor_current_field_id(&inner);
        if (field == grammar_.key && !has_key) {
          key_node = ts_tree_cursor_current_node(&inner);
          has_key = true;
        } else if (field == grammar_.value && !has_value) {
          value_node = ts_tree_cursor_current_node(&inner);
          has_value = true;
        }
      } while (ts_tree_cursor_goto_next_sibling(&inner));
    }
    if (!has_key) return true;
    const TSNode key_content = look_through(key_node, inner).node;
    const Role key_role = grammar_.role(key_content);
    if (is_mapping(key_role) || is_sequence(key_role) || key_role == Role::Pair) {
      return fail(Error(i18n::tr("Complex YAML keys must be edited in source mode", "複雜 YAML 鍵請以原始碼編輯")));
    }
    std::string key = unquote_scalar(source(key_content));
    if (!keys.insert(key)) {
      const uint32_t line = ts_node_start_point(key_content).row + 1;
      return fail(duplicate_key(line, key));
    }
    path_.push(key, true);
    if (!has_value) {
      const uint32_t end = ts_node_end_byte(entry);
      produce("null", Kind::Null, end, end, false, false);
    } else if (!build(value_node, level + 1)) {
      return false;
    }
    path_.pop();
    return true;
  }

  bool build_sequence(size_t level, TSTreeCursor& cursor) {
    if (!ts_tree_cursor_goto_first_child(&cursor)) return true;
    uint32_t index = 0;
    do {
      const TSNode item = ts_tree_cursor_current_node(&cursor);
      if (!filtered(item)) continue;
      path_.push_position(index++);
      if (!build(item, level + 1)) return false;
      path_.pop();
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
    return true;
  }

  const Grammar& grammar_;
  std::string_view text_;
  std::deque<TSTreeCursor> cursors_;  // one per recursion level
  std::deque<Level> levels_;          // scratch per recursion level
  const CancelFlag* cancel_;
  size_t visits_ = 0;  // nodes visited, to look at the cancel flag now and then
  FieldList fields_;
  FieldPath path_{fields_};  // the path of the node being built
  std::optional<Error> error_;
};

// ---- Errors -----------------------------------------------------------------

// The first error node: from the root, the first child (named or not) that has
// an error or is missing, again and again until there is none.
TSNode first_error_node(TSNode root) {
  TSNode node = root;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    bool found = false;
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        const TSNode child = ts_tree_cursor_current_node(&cursor);
        if (ts_node_has_error(child) || ts_node_is_missing(child)) {
          node = child;
          found = true;
          break;
        }
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    if (!found) break;
  }
  ts_tree_cursor_delete(&cursor);
  return node;
}

// Row and byte column of `offset`, rows split at line feeds as tree-sitter splits them.
TSPoint point_at(std::string_view text, size_t offset) {
  const size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const size_t line_start = feed == std::string_view::npos ? 0 : feed + 1;
  const auto row = static_cast<uint32_t>(std::count(text.begin(), text.begin() + line_start, '\n'));
  return TSPoint{row, static_cast<uint32_t>(offset - line_start)};
}

// An ERROR node (the runtime here has no ts_node_is_error).
bool is_error(TSNode node) { return ts_node_symbol(node) == static_cast<TSSymbol>(-1); }

bool is_yaml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t offset) {
  while (offset < text.size() && is_yaml_space(text[offset])) ++offset;
  return offset;
}

// Where a quoted scalar opened at `quote` really ends: after its closing
// quote (an escaped one in double quotes, a doubled one in single quotes does
// not close it), at the next token; the end of the text when it never closes.
size_t after_quoted(std::string_view text, size_t quote) {
  const char q = text[quote];
  for (size_t i = quote + 1; i < text.size(); ++i) {
    if (q == '"' && text[i] == '\\') {
      ++i;
    } else if (text[i] == q) {
      if (q == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
        continue;
      }
      return skip_space(text, i + 1);
    }
  }
  return text.size();
}

// Where a YAML syntax error is reported. The first error node is where
// tree-sitter gave up on a construct, which may be the whole text or a
// construct that began far before the fault; the fault itself is where the
// text stops matching the tree:
// 1. a missing node is where something was expected;
// 2. a quoted scalar that tree-sitter could not close (a lone quote in the
//    error node) ends where the quote really closes, or at the end of the
//    text: whatever follows is the fault;
// 3. an error node without children is text tree-sitter skipped: the fault is
//    its first token;
// 4. an error node that is the whole tree, or spans more than one line, holds
//    what could be read before the fault: the fault is the first token after
//    it (when it ends before the text does).
TSPoint yaml_error_point(TSNode root, std::string_view text) {
  const TSNode node = first_error_node(root);
  if (ts_node_is_missing(node) || !(is_error(node) || ts_node_eq(node, root))) return ts_node_start_point(node);
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (ts_node_child_count(node) == 0) {
    const size_t first = skip_space(text.substr(0, end), start);
    return point_at(text, first < end ? first : start);
  }
  // A cursor: an error node may have many children, and asking for each by
  // index would walk them from the first every time.
  std::optional<uint32_t> quote;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      const uint32_t child_start = ts_node_start_byte(child);
      if (!ts_node_is_named(child) && ts_node_end_byte(child) == child_start + 1 &&
          (text[child_start] == '"' || text[child_start] == '\'')) {
        quote = child_start;
      }
    } while (!quote && ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  if (quote) return point_at(text, after_quoted(text, *quote));
  if (ts_node_eq(node, root) || ts_node_start_point(node).row < ts_node_end_point(node).row) {
    const size_t after = skip_space(text, end);
    if (after < text.size()) return point_at(text, after);
  }
  return ts_node_start_point(node);
}

// tree-sitter stops reading a text at its first NUL byte, so the rest would
// silently vanish from the fields and from a tidied text. YAML has no place
// for a NUL: it is a syntax error where it stands.
std::optional<TSPoint> nul_point(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return point_at(text, nul);
}

// ---- Tabs used as indentation --------------------------------------------------

// A line whose leading white space holds a tab before content (not a comment).
struct TabLine {
  uint32_t tab;     // offset of the first tab
  uint32_t spaces;  // spaces before it
};

std::vector<TabLine> tab_indented_lines(std::string_view text) {
  std::vector<TabLine> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t k = begin;
    while (k < text.size() && text[k] == ' ') ++k;
    if (k < text.size() && text[k] == '\t') {
      const size_t tab = k;
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      if (k < text.size() && text[k] != '#' && text[k] != '\n' && text[k] != '\r') {
        lines.push_back({static_cast<uint32_t>(tab), static_cast<uint32_t>(tab - begin)});
      }
    }
    const size_t feed = text.find('\n', k);
    if (feed == std::string_view::npos) break;
    begin = feed + 1;
  }
  return lines;
}

// YAML indents block collections with spaces only: a tab in the indentation
// of a line that belongs to a block collection is an error at the tab, unless
// it is text (inside a quoted or block scalar) or inside a flow collection,
// where lines have no indentation to speak of. A line continuing a node of a
// block collection must be indented deeper than the collection with spaces
// before any tab, so "- x\n\t- y" is refused where "- x\n \ty" is not.
//
// One walk with a tree cursor visits the lines in text order and moves only
// forward among siblings, so a mapping with many entries is not scanned again
// for every line.
std::optional<TSPoint> indentation_tab(const Grammar& grammar, TSNode root, std::string_view text) {
  const std::vector<TabLine> lines = tab_indented_lines(text);
  if (lines.empty()) return std::nullopt;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::vector<TSNode> path{root};  // the cursor's node and its ancestors
  bool children_done = false;      // every child of the cursor's node lies before the line
  std::optional<TSPoint> fault;
  for (const TabLine& line : lines) {
    const uint32_t p = line.tab;
    size_t innermost = 0;  // how many nodes of `path` contain p
    for (;;) {
      const TSNode node = path.back();
      if (ts_node_end_byte(node) <= p) {
        if (path.size() == 1) break;  // past the root: top level
        if (ts_tree_cursor_goto_next_sibling(&cursor)) {
          path.back() = ts_tree_cursor_current_node(&cursor);
          children_done = false;
        } else {
          ts_tree_cursor_goto_parent(&cursor);
          path.pop_back();
          children_done = true;
        }
        continue;
      }
      if (ts_node_start_byte(node) > p) {  // in the gap before this node
        innermost = path.size() - 1;
        break;
      }
      if (!children_done && ts_tree_cursor_goto_first_child(&cursor)) {
        path.push_back(ts_tree_cursor_current_node(&cursor));
        continue;
      }
      innermost = path.size();
      break;
    }
    if (innermost == 0) continue;
    const Role leaf = grammar.role(path[innermost - 1]);
    if (leaf == Role::Quoted || leaf == Role::Block) continue;
    bool flow = false;
    std::optional<uint32_t> collection_column;
    for (size_t k = innermost; k-- > 0;) {
      const Role role = grammar.role(path[k]);
      if (role == Role::FlowMapping || role == Role::FlowSequence) {
        flow = true;
        break;
      }
      if (!collection_column && (role == Role::BlockMapping || role == Role::BlockSequence)) {
        collection_column = ts_node_start_point(path[k]).column;
      }
    }
    if (!flow && collection_column && line.spaces <= *collection_column) {
      fault = point_at(text, p);
      break;
    }
  }
  ts_tree_cursor_delete(&cursor);
  return fault;
}

}  // namespace

namespace {

Result<FieldList> read_yaml_or_json(Format format, std::string_view text, const CancelFlag* cancel) {
  const bool yaml = format == Format::Yaml;
  std::string json_copy;
  std::string_view input = text;
  if (yaml) {
    if (const std::optional<TSPoint> nul = nul_point(text)) return syntax_error(format, nul->row, nul->column);
    // Deep flow nesting crashes the tree-sitter runtime; refuse it first.
    if (exceeds_flow_depth(text)) return structure_too_deep();
  } else {
    if (std::optional<std::string> message = json::check_strict(text)) return Error(std::move(*message));
    json_copy = json_input(text);
    input = json_copy;
  }

  const Grammar& grammar = grammar_of(format);
  // parse_tree releases the parser's stacks before the fields are made; the
  // JSON copy goes too, to lower the peak memory.
  Result<Tree> tree = parse_tree(grammar.language, input, cancel);
  if (!tree) return std::move(tree).error();
  std::string().swap(json_copy);

  const TSNode root = ts_tree_root_node(tree->get());
  if (ts_node_has_error(root)) {
    const TSPoint point = yaml ? yaml_error_point(root, text) : ts_node_start_point(first_error_node(root));
    return syntax_error(format, point.row, point.column);
  }
  if (yaml) {
    if (const std::optional<TSPoint> tab = indentation_tab(grammar, root, text)) {
      return syntax_error(format, tab->row, tab->column);
    }
  }
  Builder builder(grammar, text, cancel);
  return builder.run(root);
}

}  // namespace

Result<FieldList> read_yaml(std::string_view text, const CancelFlag* cancel) {
  return read_yaml_or_json(Format::Yaml, text, cancel);
}

Result<FieldList> read_json_with_tree_sitter(std::string_view text) {
  return read_yaml_or_json(Format::Json, text, nullptr);
}

}  // namespace tavrel::formats::detail
