// An XML 1.0 reader with namespaces. It checks that a text is a well-formed,
// namespace-well-formed UTF-8 document without a document type declaration,
// and gives its read-only node tree with byte ranges into the text.
//
// The tree is flat: nodes sit in one table in document order (a parent before
// its children), linked by index. Text that reads exactly as written refers
// to the source bytes; only text that differs (references, line ends, merged
// pieces, normalised attribute values) is copied, so a large document costs
// little more than its node table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrel::xml {

namespace detail {
class Parser;
}  // namespace detail

// ---- Nodes ------------------------------------------------------------------

// Index of a node in Document's table. Node 0 is the document itself; it is
// never a child or a sibling, so kNoNode doubles as "none" in the links.
using NodeId = uint32_t;
inline constexpr NodeId kNoNode = 0;

enum class NodeKind : uint8_t {
  Document,               // node 0: holds the root element and the comments and PIs around it
  Element,                // an element, from "<" of its start tag to the end of its end tag
  Text,                   // character data: text, CDATA sections and references merged
  Comment,                // a comment
  ProcessingInstruction,  // a processing instruction (never the XML declaration)
};

// A piece of text held by the document: bytes of the source, or bytes the
// reader decoded. Resolve it with Document::view.
struct TextRef {
  uint32_t offset = 0;       // into the source, or into the decoded store
  uint32_t size : 31 = 0;    // bytes
  uint32_t decoded : 1 = 0;  // 1: the bytes live in the decoded store
};

struct Node {
  NodeKind kind = NodeKind::Document;
  uint32_t start = 0;             // first byte of the node in the text
  uint32_t end = 0;               // one past its last byte
  NodeId parent = kNoNode;        // kNoNode for the document node
  NodeId first_child = kNoNode;   // kNoNode when there are no children
  NodeId next_sibling = kNoNode;  // kNoNode for the last child
  uint32_t first_attribute = 0;   // elements: index of the first attribute
  uint32_t attribute_count = 0;   // elements: attributes, namespace declarations excluded
  uint32_t namespace_id = 0;      // elements: see Document::namespace_uri
  // Element: the local name. Text: the decoded value. Comment and PI: the
  // content as written.
  TextRef value;
};

// One attribute of an element. Namespace declarations (xmlns, xmlns:p) are
// not attributes.
struct Attribute {
  TextRef local_name;         // the name without its prefix
  TextRef value;              // references resolved, white space normalised
  uint32_t name_start = 0;    // where the qualified name begins in the text
  uint32_t value_start = 0;   // first byte after the opening quote
  uint32_t value_end = 0;     // the closing quote
  uint32_t namespace_id = 0;  // see Document::namespace_uri
};

// ---- Document ---------------------------------------------------------------

// A parsed document. It refers to the text it was parsed from, which must
// outlive it and stay unchanged.
class Document {
 public:
  // The root element (a parsed document always has one).
  NodeId root_element() const { return root_element_; }
  // Number of nodes, the document node included.
  size_t node_count() const { return nodes_.size(); }
  const Node& node(NodeId id) const { return nodes_[id]; }

  std::string_view view(TextRef ref) const {
    return ref.decoded ? std::string_view(decoded_).substr(ref.offset, ref.size)
                       : source_.substr(ref.offset, ref.size);
  }
  // The local name of an element or the target of a PI; "" for other nodes.
  std::string_view name(NodeId id) const;
  // The value of a Text node (references resolved, CR LF and lone CR read as
  // LF), or the content of a Comment or PI as written; "" for other nodes.
  std::string_view text(NodeId id) const;
  // An element's attributes in document order.
  std::span<const Attribute> attributes(NodeId id) const {
    const Node& n = nodes_[id];
    return std::span<const Attribute>(attributes_).subspan(n.first_attribute, n.attribute_count);
  }
  // Number of attributes in the document.
  size_t attribute_count() const { return attributes_.size(); }
  // The namespace name behind a namespace_id: "" for none (id 0).
  std::string_view namespace_uri(uint32_t id) const { return namespaces_[id]; }
  // The text the document was parsed from.
  std::string_view source() const { return source_; }

 private:
  friend class detail::Parser;

  std::string_view source_;
  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  std::string decoded_;                  // text that differs from its source bytes
  std::vector<std::string> namespaces_;  // [0] is "" (no namespace)
  NodeId root_element_ = kNoNode;
};

// ---- parse ------------------------------------------------------------------

// Parses a whole UTF-8 document (without a byte-order mark). On failure the
// error holds the reader's fixed English message, most ending in
// " at {row}:{column}" (both from 1, the column counted in characters), such as
// "XML with DTD detected", "the document does not have a root node" or
// "unknown entity reference 'x' at 2:7". Only the five predefined entities
// exist. Runs in linear time without recursion, whatever the nesting depth.
base::Result<Document> parse(std::string_view text);

}  // namespace tavrel::xml
