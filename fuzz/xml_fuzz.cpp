// Feeds arbitrary bytes to the XML reader and to parse as XML, and holds them
// to what callers rely on: ranges lie inside the text and nest (children
// inside their parent, siblings in order, attribute values inside their start
// tag); a failure names a position inside the text; parse succeeds exactly when
// the reader does, unless the tree is too deep; fields have spans inside the
// text, editable ones without markup, and paths of at most 129 segments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "i18n/lang.h"
#include "xml/reader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The row at the end of "... at R:C", when the message has one.
void check_position(std::string_view text, const std::string& message) {
  const size_t at = message.rfind(" at ");
  if (at == std::string::npos) return;
  const size_t colon = message.find(':', at);
  if (colon == std::string::npos || message.find_first_not_of("0123456789", at + 4) != colon) return;
  const size_t row = std::stoul(message.substr(at + 4, colon - at - 4));
  const size_t column = std::stoul(message.substr(colon + 1, message.find(' ', colon) - colon - 1));
  size_t feeds = 0;
  for (const char c : text) feeds += c == '\n';
  require(row >= 1 && row <= feeds + 1 && column >= 1 && column <= text.size() + 1);
}

void check_tree(std::string_view text, const tavrel::xml::Document& doc) {
  using namespace tavrel::xml;
  require(doc.root_element() != kNoNode && doc.node(doc.root_element()).kind == NodeKind::Element);
  // Node ids are in document order, so one loop sees each parent before its children.
  for (NodeId id = 1; id < doc.node_count(); ++id) {
    const Node& n = doc.node(id);
    const Node& parent = doc.node(n.parent);
    require(n.parent < id && n.start < n.end && n.end <= text.size());
    require(n.parent == kNoNode || (parent.start <= n.start && n.end <= parent.end));
    if (n.next_sibling != kNoNode) require(doc.node(n.next_sibling).start >= n.end);
    if (n.kind == NodeKind::Element) {
      require(text[n.start] == '<' && text[n.end - 1] == '>');
      for (const Attribute& a : doc.attributes(id)) {
        require(n.start < a.name_start && a.value_start <= a.value_end && a.value_end < n.end);
        require(doc.view(a.value).size() <= a.value_end - a.value_start);
      }
    }
    if (n.kind == NodeKind::Text) require(doc.text(id).size() <= n.end - n.start);
  }
}

void check_fields(std::string_view text, const std::vector<tavrel::formats::Field>& fields) {
  require(!fields.empty());
  for (const tavrel::formats::Field& f : fields) {
    require(!f.path.empty() && f.path.size() <= 129 && f.label == f.path.back());
    require(f.start <= f.end && f.end <= text.size());
    require(f.sensitive == tavrel::formats::is_sensitive_path(f.path));
    if (f.editable) require(text.substr(f.start, f.end - f.start).find('<') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrel::i18n::set_current_lang(tavrel::i18n::Lang::English);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // parse hands the reader the text after a byte-order mark.
  const std::string_view body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;

  tavrel::base::Result<tavrel::xml::Document> doc = tavrel::xml::parse(body);
  if (doc) {
    check_tree(body, *doc);
  } else {
    require(!doc.error().message().empty());
    check_position(body, doc.error().message());
  }

  auto fields = tavrel::formats::parse(tavrel::formats::Format::Xml, text);
  if (fields) {
    require(static_cast<bool>(doc));
    check_fields(text, fields->copy_all());
  } else if (doc) {
    require(fields.error().text() == "XML structure is deeper than 128 levels");
  }
  return 0;
}
