// The XML reader: one forward pass over the text with an explicit stack of
// open elements, so nesting depth costs heap, never native stack.
//
// In file order: byte classes and UTF-8 decoding; names; the Parser with its
// failure helpers; the prolog, elements and end tags; attributes and namespace
// declarations; character data, CDATA, references; comments and processing
// instructions; the XML declaration; parse.
//
// Character data is scanned twice only when it must be decoded: the first pass
// finds where a run ends and checks its characters, the second resolves
// references and line ends into the decoded store. Failures are reported in the
// order a reader going front to back meets them, except that a run's "]]>" is
// reported (at the run's end) before the references inside the run.
#include "xml/reader.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include "base/unicode.h"

namespace tavrel::xml {

namespace {

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";
constexpr uint32_t kNoNamespace = 0;
constexpr uint32_t kXmlNamespace = 1;

// ---- Byte classes -----------------------------------------------------------

enum : uint8_t {
  kTextStop = 1 << 0,    // ends a plain stretch of character data
  kValueStop = 1 << 1,   // ends a plain stretch of an attribute value
  kMarkupStop = 1 << 2,  // ends a plain stretch inside a comment, PI or CDATA section
  kNameStart = 1 << 3,   // ASCII letters and "_" (":" is handled on its own)
  kNameChar = 1 << 4,    // kNameStart plus digits, "-", "." and ":"
  kSpace = 1 << 5,       // the four XML white-space bytes
};

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t c = 0;
    const bool control = b < 0x20 && b != '\t' && b != '\n' && b != '\r';
    // Control bytes and every non-ASCII byte stop all scans: they need the
    // character check (and non-ASCII bytes a UTF-8 decode).
    if (control || b >= 0x80) c |= kTextStop | kValueStop | kMarkupStop;
    if (b == '<' || b == '&' || b == '\r' || b == ']') c |= kTextStop;
    if (b == '<' || b == '&' || b == '"' || b == '\'' || b == '\t' || b == '\n' || b == '\r') c |= kValueStop;
    if (b == '-' || b == '?' || b == ']' || b == '\r') c |= kMarkupStop;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') c |= kNameStart | kNameChar;
    if ((b >= '0' && b <= '9') || b == '-' || b == '.' || b == ':') c |= kNameChar;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') c |= kSpace;
    t[b] = c;
  }
  return t;
}

constexpr std::array<uint8_t, 256> kClass = make_classes();
static_assert(kClass['<'] & kTextStop && !(kClass['a'] & kTextStop) && kClass[0xC3] & kValueStop);

struct Char {
  int32_t code;     // -1: not valid UTF-8
  uint32_t length;  // bytes, at least 1
};

// Decodes one UTF-8 character at `pos` (< n); -1 for bytes that are not
// valid UTF-8 (overlong forms, surrogates, values above U+10FFFF).
Char decode(const unsigned char* s, size_t n, size_t pos) {
  const base::Decoded d = base::decode_utf8(std::string_view(reinterpret_cast<const char*>(s), n), pos);
  if (!d.valid) return {-1, 1};
  return {static_cast<int32_t>(d.code), static_cast<uint32_t>(d.length)};
}

bool is_xml_char(int64_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c <= 0xD7FF) return true;
  if (c < 0xE000) return false;
  if (c <= 0xFFFD) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// NameStartChar above ASCII.
bool is_name_start(int32_t c) {
  if (c < 0x80) return c < 0 ? false : (kClass[c] & kNameStart) != 0 || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(int32_t c) {
  if (c < 0x80) return c < 0 ? false : (kClass[c] & kNameChar) != 0;
  return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// ---- Names ------------------------------------------------------------------

// What scan_name found. A Name is XML 1.0's production (colons allowed
// anywhere); a QName is the Namespaces form: NCName, or NCName ":" NCName.
struct NameScan {
  size_t end;          // one past the name; equal to the start when there is no Name
  size_t colon;        // offset of the first colon, 0 when there is none
  bool qname = true;   // the Name is also a QName
};

// A namespace binding in scope: prefix to namespace id. Bindings of an element
// are popped when the element ends; `shadowed` restores the outer binding.
struct Binding {
  std::string_view prefix;  // "" for the default namespace
  uint32_t uri;             // namespace id
  int64_t shadowed;         // index of the binding this one hides, or -1
};

struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// An attribute as read from a start tag, before its prefix is resolved.
struct RawAttribute {
  uint32_t name_start;  // the qualified name
  uint32_t name_end;
  uint32_t colon;       // offset of the colon, 0 when unprefixed
  uint32_t value_start;
  uint32_t value_end;
  TextRef value;
};

// An element whose end tag has not been read yet.
struct OpenElement {
  NodeId id;
  uint32_t qname_start;   // the qualified name, which the end tag must repeat
  uint32_t qname_size;
  uint32_t binding_mark;  // bindings at or above this index belong to the element
  NodeId last_child;      // kNoNode until the first child
};

}  // namespace

namespace detail {

class Parser {
 public:
  Parser(std::string_view text, Document& doc)
      : text_(text), b_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()), doc_(doc) {}

  bool run();
  std::string& error() { return error_; }

 private:
  // ---- failures ----
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  std::string where(size_t offset) const;
  std::string describe(size_t offset) const;
  bool end_of_stream() { return fail("unexpected end of stream"); }
  // A comment, PI or CDATA section still open at the end of the text: the
  // closing marker was expected where the text ends.
  bool unclosed(std::string_view marker) { return fail(fmt::format("expected '{}' at {}", marker, where(size_))); }
  bool non_xml(size_t offset);
  bool non_xml_code(uint32_t code, size_t offset);
  bool expected(char c);
  bool expected_what(std::string_view what);
  bool unknown_token();
  bool invalid_name(size_t offset) { return fail(fmt::format("invalid name token at {}", where(offset))); }
  bool bad_char_at_pos();

  // ---- scanning helpers ----
  bool at_end() const { return pos_ >= size_; }
  bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  bool skip_space() {
    const size_t before = pos_;
    while (pos_ < size_ && (kClass[b_[pos_]] & kSpace)) ++pos_;
    return pos_ != before;
  }
  bool check_char();
  NameScan scan_name(size_t start) const;
  bool expect(char c) {
    if (pos_ < size_ && b_[pos_] == static_cast<unsigned char>(c)) {
      ++pos_;
      return true;
    }
    return expected(c);
  }

  // ---- tree building ----
  NodeId add_node(NodeKind kind, size_t start);
  TextRef source_ref(size_t start, size_t end) const {
    return TextRef{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start), 0};
  }

  // ---- grammar ----
  bool declaration();
  bool element_tree();
  bool start_tag();
  bool attribute(uint32_t mark);
  bool declare(std::string_view prefix, TextRef value, size_t name_start, uint32_t mark);
  bool resolve(std::string_view prefix, size_t offset, uint32_t& id);
  uint32_t default_namespace() const;
  uint32_t namespace_id(std::string_view uri);
  bool add_attributes(uint32_t& first);
  bool end_tag();
  void pop_bindings(uint32_t mark);
  bool text_run();
  bool cdata();
  enum class Decode { None, Text, LineEnds };
  bool add_text(size_t start, size_t end, size_t content_start, size_t content_end, Decode decode);
  bool decode_into(std::string& out, size_t start, size_t end, Decode decode, bool attribute);
  bool reference(std::string& out, size_t amp, size_t end, size_t& after);
  bool comment();
  bool processing_instruction();

  std::string_view text_;
  const unsigned char* b_;
  size_t size_;
  size_t pos_ = 0;
  Document& doc_;
  std::string error_;

  std::vector<OpenElement> open_;
  NodeId document_last_child_ = kNoNode;
  // The character-data node that further text, CDATA or references extend;
  // any other markup ends it.
  NodeId text_node_ = kNoNode;

  std::vector<Binding> bindings_;
  std::unordered_map<std::string_view, int64_t> in_scope_;  // prefix -> index in bindings_
  std::unordered_map<std::string, uint32_t, TransparentHash, std::equal_to<>> namespace_ids_;
  std::vector<RawAttribute> tag_attributes_;  // the start tag being read, reused
};

// ---- Failures ---------------------------------------------------------------

// "{row}:{column}": rows split at line feeds only; columns count characters.
std::string Parser::where(size_t offset) const {
  size_t row = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < size_; ++i) {
    if (b_[i] == '\n') {
      ++row;
      line_start = i + 1;
    }
  }
  size_t column = 1;
  for (size_t i = line_start; i < offset && i < size_; ++i) {
    if ((b_[i] & 0xC0) != 0x80) ++column;
  }
  return fmt::format("{}:{}", row, column);
}

// The character at `offset` for a one-line message: itself, or an escape for
// tab, line feed and carriage return.
std::string Parser::describe(size_t offset) const {
  const Char c = decode(b_, size_, offset);
  switch (c.code) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return std::string(text_.substr(offset, c.length));
  }
}

// Characters outside XML's Char production are shown as U+XXXX; bytes that
// are not UTF-8 at all as \xNN.
bool Parser::non_xml(size_t offset) {
  const Char c = decode(b_, size_, offset);
  if (c.code < 0) return fail(fmt::format("a non-XML character \\x{:02X} found at {}", b_[offset], where(offset)));
  return non_xml_code(static_cast<uint32_t>(c.code), offset);
}

bool Parser::non_xml_code(uint32_t code, size_t offset) {
  return fail(fmt::format("a non-XML character U+{:04X} found at {}", code, where(offset)));
}

// Fails at pos_ when the character there is not legal at all; returns true
// when it is an ordinary character the caller must name.
bool Parser::bad_char_at_pos() {
  const Char c = decode(b_, size_, pos_);
  if (c.code < 0 || !is_xml_char(c.code)) {
    non_xml(pos_);
    return true;
  }
  return false;
}

bool Parser::expected(char c) {
  if (at_end()) return end_of_stream();
  if (bad_char_at_pos()) return false;
  return fail(fmt::format("expected '{}' not '{}' at {}", c, describe(pos_), where(pos_)));
}

bool Parser::expected_what(std::string_view what) {
  if (at_end()) return end_of_stream();
  if (bad_char_at_pos()) return false;
  return fail(fmt::format("expected {} not '{}' at {}", what, describe(pos_), where(pos_)));
}

bool Parser::unknown_token() {
  if (bad_char_at_pos()) return false;
  return fail(fmt::format("unknown token at {}", where(pos_)));
}

// Checks the control or non-ASCII character at pos_ and steps over it.
bool Parser::check_char() {
  const Char c = decode(b_, size_, pos_);
  if (c.code < 0 || !is_xml_char(c.code)) return non_xml(pos_);
  pos_ += c.length;
  return true;
}

NameScan Parser::scan_name(size_t start) const {
  NameScan r{start, 0};
  size_t i = start;
  bool part_start = true;  // the next character starts the name or its local part
  while (i < size_) {
    const unsigned char b = b_[i];
    if (b < 0x80) {
      if (!(kClass[b] & kNameChar)) break;
      if (b == ':') {
        if (part_start || r.colon != 0 || i == start) r.qname = false;
        if (r.colon == 0) r.colon = i;
        part_start = true;
        ++i;
        continue;
      }
      if (part_start && !(kClass[b] & kNameStart)) {
        if (i == start) return r;
        r.qname = false;
      }
      part_start = false;
      ++i;
    } else {
      const Char c = decode(b_, size_, i);
      if (c.code < 0 || !is_name_char(c.code)) break;
      if (part_start && !is_name_start(c.code)) {
        if (i == start) return r;
        r.qname = false;
      }
      part_start = false;
      i += c.length;
    }
  }
  if (part_start && i != start) r.qname = false;  // ends with a colon
  r.end = i;
  return r;
}

// ---- Tree building ----------------------------------------------------------

NodeId Parser::add_node(NodeKind kind, size_t start) {
  const NodeId id = static_cast<NodeId>(doc_.nodes_.size());
  const NodeId parent = open_.empty() ? kNoNode : open_.back().id;
  NodeId& last = open_.empty() ? document_last_child_ : open_.back().last_child;
  Node node;
  node.kind = kind;
  node.start = static_cast<uint32_t>(start);
  node.parent = parent;
  doc_.nodes_.push_back(node);
  if (last == kNoNode) {
    doc_.nodes_[parent].first_child = id;
  } else {
    doc_.nodes_[last].next_sibling = id;
  }
  last = id;
  return id;
}

// ---- Document, elements, end tags -------------------------------------------

bool Parser::run() {
  doc_.source_ = text_;
  doc_.namespaces_ = {std::string(), std::string(kXmlUri)};
  namespace_ids_.emplace(std::string(), kNoNamespace);
  namespace_ids_.emplace(std::string(kXmlUri), kXmlNamespace);
  // Offsets are 32-bit and text sizes 31-bit; every node takes at least one
  // byte, so node counts fit too.
  if (size_ >= (size_t{1} << 31)) return fail("nodes limit reached");
  // Generous: pages of the reserve that no node reaches are never touched, so
  // they cost address space, not memory, and the table never moves.
  doc_.nodes_.reserve(size_ / 8 + 16);
  doc_.nodes_.push_back(Node{});
  doc_.nodes_[0].end = static_cast<uint32_t>(size_);

  // The declaration is only one where the text begins; "<?xml" anywhere else
  // is a processing instruction with a reserved target.
  if (starts_with("<?xml") && size_ > 5 && (kClass[b_[5]] & kSpace)) {
    if (!declaration()) return false;
  }
  bool seen_root = false;
  while (true) {
    skip_space();
    if (at_end()) break;
    // Outside the root element anything but markup is an unknown token, a
    // control character included.
    if (b_[pos_] != '<') return fail(fmt::format("unknown token at {}", where(pos_)));
    if (starts_with("<!--")) {
      if (!comment()) return false;
    } else if (starts_with("<?")) {
      if (!processing_instruction()) return false;
    } else if (seen_root) {
      return fail(fmt::format("unknown token at {}", where(pos_)));
    } else if (starts_with("<!DOCTYPE")) {
      return fail("XML with DTD detected");
    } else {
      if (!element_tree()) return false;
      seen_root = true;
    }
  }
  if (!seen_root) return fail("the document does not have a root node");
  return true;
}

// The root element and everything inside it.
bool Parser::element_tree() {
  if (!start_tag()) return false;
  while (!open_.empty()) {
    if (at_end()) return fail("the root node was opened but never closed");
    if (b_[pos_] != '<') {
      if (!text_run()) return false;
      continue;
    }
    if (pos_ + 1 >= size_) return unknown_token();
    bool ok;
    switch (b_[pos_ + 1]) {
      case '/': ok = end_tag(); break;
      case '?': ok = processing_instruction(); break;
      case '!':
        if (starts_with("<!--")) {
          ok = comment();
        } else if (starts_with("<![CDATA[")) {
          ok = cdata();
        } else {
          return unknown_token();
        }
        break;
      default: ok = start_tag(); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool Parser::start_tag() {
  const size_t start = pos_;
  const size_t name_start = ++pos_;
  const NameScan name = scan_name(name_start);
  if (name.end == name_start || !name.qname) return invalid_name(name_start);
  pos_ = name.end;
  const std::string_view prefix = name.colon ? text_.substr(name_start, name.colon - name_start) : std::string_view();
  const size_t local_start = name.colon ? name.colon + 1 : name_start;
  if (prefix == "xmlns") {
    return fail(fmt::format("the 'xmlns' prefix is used at {}, but it must not be", where(name_start)));
  }

  const bool is_root = open_.empty();
  text_node_ = kNoNode;
  const NodeId id = add_node(NodeKind::Element, start);
  doc_.nodes_[id].value = source_ref(local_start, name.end);
  if (is_root) doc_.root_element_ = id;

  const uint32_t mark = static_cast<uint32_t>(bindings_.size());
  tag_attributes_.clear();
  bool empty = false;
  while (true) {
    // A tag cut off right after its name or an attribute leaves no element.
    if (at_end()) {
      return fail(is_root ? "the document does not have a root node" : "the root node was opened but never closed");
    }
    const bool space = skip_space();
    if (at_end()) return end_of_stream();
    const unsigned char c = b_[pos_];
    if (c == '/') {
      ++pos_;
      if (!expect('>')) return false;
      empty = true;
      break;
    }
    if (c == '>') {
      ++pos_;
      break;
    }
    if (!space) return expected_what("a whitespace");
    if (!attribute(mark)) return false;
  }

  // Declarations anywhere in the tag apply to the element's own name and to
  // all its attributes, so prefixes are resolved once the tag is complete:
  // the attributes' first, so that in <p:a p:x="1"/> with p unbound the
  // attribute is the one reported.
  uint32_t first = 0;
  if (!add_attributes(first)) return false;
  uint32_t ns = kNoNamespace;
  if (prefix.empty()) {
    ns = default_namespace();
  } else if (!resolve(prefix, name_start, ns)) {
    return false;
  }
  Node& node = doc_.nodes_[id];
  node.namespace_id = ns;
  node.first_attribute = first;
  node.attribute_count = static_cast<uint32_t>(doc_.attributes_.size() - first);

  if (empty) {
    node.end = static_cast<uint32_t>(pos_);
    pop_bindings(mark);
  } else {
    open_.push_back(OpenElement{id, static_cast<uint32_t>(name_start), static_cast<uint32_t>(name.end - name_start),
                                mark, kNoNode});
  }
  return true;
}

bool Parser::end_tag() {
  const size_t start = pos_;
  pos_ += 2;
  const size_t name_start = pos_;
  const NameScan name = scan_name(name_start);
  if (name.end == name_start || !name.qname) return invalid_name(name_start);
  pos_ = name.end;
  skip_space();
  if (!expect('>')) return false;

  const OpenElement top = open_.back();
  const std::string_view wanted = text_.substr(top.qname_start, top.qname_size);
  const std::string_view found = text_.substr(name_start, name.end - name_start);
  if (wanted != found) {
    return fail(fmt::format("expected '{}' tag, not '{}' at {}", wanted, found, where(start)));
  }
  doc_.nodes_[top.id].end = static_cast<uint32_t>(pos_);
  pop_bindings(top.binding_mark);
  open_.pop_back();
  text_node_ = kNoNode;
  return true;
}

// ---- Attributes and namespaces ----------------------------------------------

bool Parser::attribute(uint32_t mark) {
  const size_t name_start = pos_;
  const NameScan name = scan_name(name_start);
  if (name.end == name_start || !name.qname) return invalid_name(name_start);
  pos_ = name.end;
  skip_space();
  if (!expect('=')) return false;
  skip_space();
  if (at_end()) return end_of_stream();
  const unsigned char quote = b_[pos_];
  if (quote != '"' && quote != '\'') return expected_what("a quote");
  const size_t value_start = ++pos_;
  bool plain = true;
  while (true) {
    while (pos_ < size_ && !(kClass[b_[pos_]] & kValueStop)) ++pos_;
    if (at_end()) return end_of_stream();
    const unsigned char b = b_[pos_];
    if (b == quote) break;
    if (b == '"' || b == '\'') {
      ++pos_;
    } else if (b == '<') {
      return fail(fmt::format("expected '{}' not '<' at {}", static_cast<char>(quote), where(pos_)));
    } else if (b == '&' || b == '\t' || b == '\n' || b == '\r') {
      plain = false;
      ++pos_;
    } else if (!check_char()) {
      return false;
    }
  }
  const size_t value_end = pos_++;

  TextRef value = source_ref(value_start, value_end);
  if (!plain) {
    std::string& out = doc_.decoded_;
    const size_t offset = out.size();
    if (!decode_into(out, value_start, value_end, Decode::Text, true)) return false;
    value = TextRef{static_cast<uint32_t>(offset), static_cast<uint32_t>(out.size() - offset), 1};
  }

  const std::string_view qname = text_.substr(name_start, name.end - name_start);
  if (qname == "xmlns") return declare(std::string_view(), value, name_start, mark);
  if (name.colon && text_.substr(name_start, name.colon - name_start) == "xmlns") {
    return declare(text_.substr(name.colon + 1, name.end - name.colon - 1), value, name_start, mark);
  }
  tag_attributes_.push_back(RawAttribute{static_cast<uint32_t>(name_start), static_cast<uint32_t>(name.end),
                                         static_cast<uint32_t>(name.colon), static_cast<uint32_t>(value_start),
                                         static_cast<uint32_t>(value_end), value});
  return true;
}

// A namespace declaration: prefix "" is the default namespace.
bool Parser::declare(std::string_view prefix, TextRef value, size_t name_start, uint32_t mark) {
  const std::string_view uri = doc_.view(value);
  if (uri == kXmlnsUri) {
    return fail(fmt::format("the 'xmlns' URI is used at {}, but it must not be declared", where(name_start)));
  }
  if (prefix == "xmlns") {
    return fail(fmt::format("the 'xmlns' prefix is used at {}, but it must not be", where(name_start)));
  }
  const bool xml_uri = uri == kXmlUri;
  if (prefix == "xml") {
    if (!xml_uri) return fail(fmt::format("'xml' namespace prefix mapped to wrong URI at {}", where(name_start)));
  } else if (xml_uri) {
    return fail(fmt::format("the 'xml' namespace URI is used for not 'xml' prefix at {}", where(name_start)));
  }
  // Namespaces 1.0 has no way to undeclare a prefix.
  if (!prefix.empty() && uri.empty()) {
    return fail(fmt::format("namespace '{}' at {} is mapped to an empty URI", prefix, where(name_start)));
  }
  const auto it = in_scope_.find(prefix);
  const int64_t shadowed = it == in_scope_.end() ? -1 : it->second;
  if (shadowed >= static_cast<int64_t>(mark)) {
    if (prefix.empty()) return fail(fmt::format("attribute 'xmlns' at {} is already defined", where(name_start)));
    return fail(fmt::format("namespace '{}' at {} is already defined", prefix, where(name_start)));
  }
  const int64_t index = static_cast<int64_t>(bindings_.size());
  bindings_.push_back(Binding{prefix, namespace_id(uri), shadowed});
  in_scope_[prefix] = index;
  return true;
}

uint32_t Parser::namespace_id(std::string_view uri) {
  const auto it = namespace_ids_.find(uri);
  if (it != namespace_ids_.end()) return it->second;
  const auto id = static_cast<uint32_t>(doc_.namespaces_.size());
  doc_.namespaces_.emplace_back(uri);
  namespace_ids_.emplace(std::string(uri), id);
  return id;
}

bool Parser::resolve(std::string_view prefix, size_t offset, uint32_t& id) {
  if (prefix == "xml") {
    id = kXmlNamespace;
    return true;
  }
  const auto it = in_scope_.find(prefix);
  if (it == in_scope_.end()) {
    return fail(fmt::format("an unknown namespace prefix '{}' at {}", prefix, where(offset)));
  }
  id = bindings_[it->second].uri;
  return true;
}

uint32_t Parser::default_namespace() const {
  if (in_scope_.empty()) return kNoNamespace;
  const auto it = in_scope_.find(std::string_view());
  return it == in_scope_.end() ? kNoNamespace : bindings_[it->second].uri;
}

void Parser::pop_bindings(uint32_t mark) {
  while (bindings_.size() > mark) {
    const Binding& b = bindings_.back();
    if (b.shadowed < 0) {
      in_scope_.erase(b.prefix);
    } else {
      in_scope_[b.prefix] = b.shadowed;
    }
    bindings_.pop_back();
  }
}

// Resolves the prefixes of the tag's attributes, refuses two with the same
// expanded name (namespace and local name), and stores them in the document.
bool Parser::add_attributes(uint32_t& first) {
  if (doc_.attributes_.size() + tag_attributes_.size() >= std::numeric_limits<uint32_t>::max()) {
    return fail("more than 2^32 attributes were parsed");
  }
  first = static_cast<uint32_t>(doc_.attributes_.size());
  // Pairwise comparison is cheapest for the usual handful of attributes; past
  // that an open-addressing table (sized for this tag, so no later tag pays to
  // clear it) keeps a tag with a million attributes linear. A slot holds the
  // upper half of the key's hash and 1 + the attribute's index in the tag.
  constexpr size_t kPairwise = 16;
  std::vector<uint64_t> slots;
  size_t mask = 0;
  if (tag_attributes_.size() > kPairwise) {
    size_t capacity = 64;
    while (capacity < 2 * tag_attributes_.size()) capacity *= 2;
    slots.assign(capacity, 0);
    mask = capacity - 1;
  }

  for (const RawAttribute& a : tag_attributes_) {
    uint32_t ns = kNoNamespace;
    if (a.colon != 0 && !resolve(text_.substr(a.name_start, a.colon - a.name_start), a.name_start, ns)) return false;
    const size_t local_start = a.colon != 0 ? a.colon + 1 : a.name_start;
    const std::string_view local = text_.substr(local_start, a.name_end - local_start);
    const auto same = [&](const Attribute& other) {
      return other.namespace_id == ns && doc_.view(other.local_name) == local;
    };

    bool duplicate = false;
    const size_t index = doc_.attributes_.size() - first;
    if (slots.empty()) {
      for (size_t i = first; i < doc_.attributes_.size() && !duplicate; ++i) duplicate = same(doc_.attributes_[i]);
    } else {
      const uint64_t hash = std::hash<std::string_view>{}(local) ^ (ns * 0x9E3779B97F4A7C15ull);
      const uint64_t tag = hash >> 32 << 32;
      for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots[i];
        if (slot == 0) {
          slots[i] = tag | (index + 1);
          break;
        }
        if ((slot >> 32 << 32) == tag && same(doc_.attributes_[first + (slot & 0xFFFFFFFFu) - 1])) {
          duplicate = true;
          break;
        }
      }
    }
    if (duplicate) return fail(fmt::format("attribute '{}' at {} is already defined", local, where(a.name_start)));
    Attribute attribute;
    attribute.local_name = source_ref(local_start, a.name_end);
    attribute.value = a.value;
    attribute.name_start = a.name_start;
    attribute.value_start = a.value_start;
    attribute.value_end = a.value_end;
    attribute.namespace_id = ns;
    doc_.attributes_.push_back(attribute);
  }
  return true;
}

// ---- Character data ---------------------------------------------------------

// Text up to the next "<" (or the end). Characters are checked first; "]]>"
// fails at the end of the run; references are resolved last.
bool Parser::text_run() {
  const size_t start = pos_;
  bool plain = true;
  bool cdata_end = false;
  while (true) {
    while (pos_ < size_ && !(kClass[b_[pos_]] & kTextStop)) ++pos_;
    if (at_end()) break;
    const unsigned char b = b_[pos_];
    if (b == '<') break;
    if (b == '&' || b == '\r') {
      plain = false;
      ++pos_;
    } else if (b == ']') {
      if (pos_ + 2 < size_ && b_[pos_ + 1] == ']' && b_[pos_ + 2] == '>') cdata_end = true;
      ++pos_;
    } else if (!check_char()) {
      return false;
    }
  }
  if (cdata_end) return fail(fmt::format("']]>' at {} is not allowed inside a character data", where(pos_)));
  return add_text(start, pos_, start, pos_, plain ? Decode::None : Decode::Text);
}

bool Parser::cdata() {
  const size_t start = pos_;
  pos_ += 9;  // <![CDATA[
  const size_t content_start = pos_;
  bool plain = true;
  while (true) {
    while (pos_ < size_ && !(kClass[b_[pos_]] & kMarkupStop)) ++pos_;
    if (at_end()) return unclosed("]]>");
    const unsigned char b = b_[pos_];
    if (b == ']') {
      if (starts_with("]]>")) break;
      ++pos_;
    } else if (b == '\r') {
      plain = false;
      ++pos_;
    } else if (b == '-' || b == '?') {
      ++pos_;
    } else if (!check_char()) {
      return false;
    }
  }
  const size_t content_end = pos_;
  pos_ += 3;
  return add_text(start, pos_, content_start, content_end, plain ? Decode::None : Decode::LineEnds);
}

// Adds one piece of character data: a new Text node, or the continuation of
// the node just before it. [start, end) is the piece's source, [content_start,
// content_end) the part that carries its text.
bool Parser::add_text(size_t start, size_t end, size_t content_start, size_t content_end, Decode decode) {
  std::string& out = doc_.decoded_;
  if (text_node_ != kNoNode) {
    // Merging: the node's text moves to the decoded store (if it is not there
    // yet) and the piece is appended. Nothing else is stored while a text
    // node is open, so its text is always the store's tail.
    TextRef ref = doc_.nodes_[text_node_].value;
    if (!ref.decoded) {
      const size_t offset = out.size();
      out.append(text_.substr(ref.offset, ref.size));
      ref = TextRef{static_cast<uint32_t>(offset), ref.size, 1};
    }
    if (!decode_into(out, content_start, content_end, decode, false)) return false;
    ref.size = static_cast<uint32_t>(out.size() - ref.offset);
    Node& node = doc_.nodes_[text_node_];
    node.value = ref;
    node.end = static_cast<uint32_t>(end);
    return true;
  }
  TextRef ref = source_ref(content_start, content_end);
  if (decode != Decode::None) {
    const size_t offset = out.size();
    if (!decode_into(out, content_start, content_end, decode, false)) return false;
    ref = TextRef{static_cast<uint32_t>(offset), static_cast<uint32_t>(out.size() - offset), 1};
  }
  const NodeId id = add_node(NodeKind::Text, start);
  Node& node = doc_.nodes_[id];
  node.end = static_cast<uint32_t>(end);
  node.value = ref;
  text_node_ = id;
  return true;
}

// Appends the text of [start, end) to `out`. Line ends (CR LF, lone CR) read
// as one line feed; in attribute values every literal tab, line feed and line
// end reads as one space. Decode::Text also resolves references.
bool Parser::decode_into(std::string& out, size_t start, size_t end, Decode decode, bool attribute) {
  size_t i = start;
  size_t copied = start;  // [copied, i) is pending verbatim text
  while (i < end) {
    const unsigned char b = b_[i];
    if (b == '&' && decode == Decode::Text) {
      out.append(text_.substr(copied, i - copied));
      if (!reference(out, i, end, i)) return false;
      copied = i;
    } else if (b == '\r') {
      out.append(text_.substr(copied, i - copied));
      out += attribute ? ' ' : '\n';
      i += (i + 1 < end && b_[i + 1] == '\n') ? 2 : 1;
      copied = i;
    } else if (attribute && (b == '\t' || b == '\n')) {
      out.append(text_.substr(copied, i - copied));
      out += ' ';
      copied = ++i;
    } else {
      ++i;
    }
  }
  out.append(text_.substr(copied, end - copied));
  return true;
}

// The reference at `amp` (before `end`): a character reference or one of the
// five predefined entities. Sets `after` past its ";".
bool Parser::reference(std::string& out, size_t amp, size_t end, size_t& after) {
  size_t j = amp + 1;
  if (j < end && b_[j] == '#') {
    ++j;
    const bool hex = j < end && b_[j] == 'x';
    if (hex) ++j;
    const size_t digits_start = j;
    uint64_t value = 0;
    while (j < end) {
      const unsigned char b = b_[j];
      int digit;
      if (b >= '0' && b <= '9') {
        digit = b - '0';
      } else if (hex && b >= 'a' && b <= 'f') {
        digit = b - 'a' + 10;
      } else if (hex && b >= 'A' && b <= 'F') {
        digit = b - 'A' + 10;
      } else {
        break;
      }
      // Saturate: any value past U+10FFFF is as bad as any other.
      value = std::min<uint64_t>(value * (hex ? 16 : 10) + digit, 0x110000);
      ++j;
    }
    if (j == digits_start || j >= end || b_[j] != ';') {
      return fail(fmt::format("malformed entity reference at {}", where(amp)));
    }
    // A reference to a character XML forbids is as malformed as one past U+10FFFF.
    if (!is_xml_char(static_cast<int64_t>(value))) {
      return fail(fmt::format("malformed entity reference at {}", where(amp)));
    }
    base::append_utf8(out, static_cast<char32_t>(value));
    after = j + 1;
    return true;
  }
  const NameScan name = scan_name(j);
  if (name.end == j || name.end >= end || b_[name.end] != ';') {
    return fail(fmt::format("malformed entity reference at {}", where(amp)));
  }
  const std::string_view entity = text_.substr(j, name.end - j);
  char c;
  if (entity == "lt") {
    c = '<';
  } else if (entity == "gt") {
    c = '>';
  } else if (entity == "amp") {
    c = '&';
  } else if (entity == "apos") {
    c = '\'';
  } else if (entity == "quot") {
    c = '"';
  } else {
    return fail(fmt::format("unknown entity reference '{}' at {}", entity, where(amp)));
  }
  out += c;
  after = name.end + 1;
  return true;
}

// ---- Comments and processing instructions -----------------------------------

bool Parser::comment() {
  const size_t start = pos_;
  pos_ += 4;  // <!--
  const size_t content_start = pos_;
  while (true) {
    while (pos_ < size_ && !(kClass[b_[pos_]] & kMarkupStop)) ++pos_;
    if (at_end()) return unclosed("-->");
    const unsigned char b = b_[pos_];
    if (b == '-') {
      if (pos_ + 1 < size_ && b_[pos_ + 1] == '-') {
        if (pos_ + 2 >= size_) return unclosed("-->");
        if (b_[pos_ + 2] == '>') break;
        return fail(fmt::format("comment at {} contains '--'", where(start)));
      }
      ++pos_;
    } else if (b == '?' || b == ']' || b == '\r') {
      ++pos_;
    } else if (!check_char()) {
      return false;
    }
  }
  const size_t content_end = pos_;
  pos_ += 3;
  text_node_ = kNoNode;
  const NodeId id = add_node(NodeKind::Comment, start);
  doc_.nodes_[id].end = static_cast<uint32_t>(pos_);
  doc_.nodes_[id].value = source_ref(content_start, content_end);
  return true;
}

bool Parser::processing_instruction() {
  const size_t start = pos_;
  const size_t name_start = pos_ += 2;
  const NameScan name = scan_name(name_start);
  // Targets may not hold colons under Namespaces.
  if (name.end == name_start || !name.qname || name.colon != 0) return invalid_name(name_start);
  pos_ = name.end;
  const std::string_view target = text_.substr(name_start, name.end - name_start);
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
    return fail(fmt::format("unexpected XML declaration at {}", where(start)));
  }
  size_t content_start = pos_;
  if (!starts_with("?>")) {
    if (at_end()) return unclosed("?>");
    if (!(kClass[b_[pos_]] & kSpace)) return expected_what("a whitespace");
    skip_space();
    content_start = pos_;
    while (true) {
      while (pos_ < size_ && !(kClass[b_[pos_]] & kMarkupStop)) ++pos_;
      if (at_end()) return unclosed("?>");
      const unsigned char b = b_[pos_];
      if (b == '?') {
        if (pos_ + 1 < size_ && b_[pos_ + 1] == '>') break;
        ++pos_;
      } else if (b == '-' || b == ']' || b == '\r') {
        ++pos_;
      } else if (!check_char()) {
        return false;
      }
    }
  }
  const size_t content_end = pos_;
  pos_ += 2;
  text_node_ = kNoNode;
  const NodeId id = add_node(NodeKind::ProcessingInstruction, start);
  Node& node = doc_.nodes_[id];
  node.end = static_cast<uint32_t>(pos_);
  node.value = source_ref(content_start, content_end);
  return true;
}

// ---- XML declaration --------------------------------------------------------

// '<?xml' S 'version' Eq "1.n" (S 'encoding' Eq EncName)? (S 'standalone' Eq
// ('yes'|'no'))? S? '?>', with either quote around each value.
bool Parser::declaration() {
  pos_ = 5;
  skip_space();
  const auto equals_and_quote = [&](unsigned char& quote) {
    skip_space();
    if (!expect('=')) return false;
    skip_space();
    if (at_end()) return end_of_stream();
    quote = b_[pos_];
    if (quote != '"' && quote != '\'') return expected_what("a quote");
    ++pos_;
    return true;
  };
  const auto is_digit = [&] { return pos_ < size_ && b_[pos_] >= '0' && b_[pos_] <= '9'; };

  if (!starts_with("version")) return fail(fmt::format("expected 'version' at {}", where(pos_)));
  pos_ += 7;
  unsigned char quote;
  if (!equals_and_quote(quote) || !expect('1') || !expect('.')) return false;
  if (!is_digit()) return expected_what("a digit");
  while (is_digit()) ++pos_;
  if (!expect(static_cast<char>(quote))) return false;

  bool space = skip_space();
  if (starts_with("encoding")) {
    if (!space) return expected_what("a whitespace");
    pos_ += 8;
    if (!equals_and_quote(quote)) return false;
    const auto is_letter = [&] { return pos_ < size_ && ((b_[pos_] | 0x20) >= 'a' && (b_[pos_] | 0x20) <= 'z'); };
    if (!is_letter()) return expected_what("an encoding name");
    while (is_letter() || is_digit() || (pos_ < size_ && (b_[pos_] == '.' || b_[pos_] == '_' || b_[pos_] == '-'))) {
      ++pos_;
    }
    if (!expect(static_cast<char>(quote))) return false;
    space = skip_space();
  }
  if (starts_with("standalone")) {
    if (!space) return expected_what("a whitespace");
    pos_ += 10;
    if (!equals_and_quote(quote)) return false;
    if (starts_with("yes")) {
      pos_ += 3;
    } else if (starts_with("no")) {
      pos_ += 2;
    } else {
      return fail(fmt::format("expected 'yes' or 'no' at {}", where(pos_)));
    }
    if (!expect(static_cast<char>(quote))) return false;
    skip_space();
  }
  if (!starts_with("?>")) return fail(fmt::format("expected '?>' at {}", where(pos_)));
  pos_ += 2;
  return true;
}

}  // namespace detail

// ---- Document -----------------------------------------------------------------

std::string_view Document::name(NodeId id) const {
  const Node& n = nodes_[id];
  if (n.kind == NodeKind::Element) return view(n.value);
  if (n.kind != NodeKind::ProcessingInstruction) return std::string_view();
  // The target is not stored: it runs from after "<?" to white space or "?>".
  size_t end = n.start + 2;
  while (end < n.end && !(kClass[static_cast<unsigned char>(source_[end])] & kSpace) && source_[end] != '?') ++end;
  return source_.substr(n.start + 2, end - n.start - 2);
}

std::string_view Document::text(NodeId id) const {
  const Node& n = nodes_[id];
  return n.kind == NodeKind::Element || n.kind == NodeKind::Document ? std::string_view() : view(n.value);
}

// ---- parse ------------------------------------------------------------------

base::Result<Document> parse(std::string_view text) {
  Document doc;
  detail::Parser parser(text, doc);
  if (!parser.run()) return base::Error(std::move(parser.error()));
  return doc;
}

}  // namespace tavrel::xml
