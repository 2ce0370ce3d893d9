// The XML layout, built from slices of the source. An element whose children
// are only elements, comments and processing instructions (with white space
// between them) gets one child per line, two spaces per level; every other
// node is copied exactly as written: text, mixed content, empty elements,
// xml:space="preserve", and anything holding a CDATA section, whose bytes are
// data. Start and end tags are never rewritten. The walk keeps its own stack,
// so nesting depth costs no native stack.
#include <algorithm>
#include <vector>

#include "formats/detail/layouts.h"
#include "xml/reader.h"

namespace tavrel::formats::detail {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kCdataOpen = "<![CDATA[";

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

class Layout {
 public:
  Layout(std::string_view src, const xml::Document& doc) : src_(src), doc_(doc) {
    for (size_t at = src.find(kCdataOpen); at != std::string_view::npos; at = src.find(kCdataOpen, at + 1)) {
      cdata_.push_back(static_cast<uint32_t>(at));
    }
  }

  Result<std::string> run() {
    out_.reserve(src_.size() + src_.size() / 4);
    uint32_t previous_end = 0;
    for (xml::NodeId id = doc_.node(xml::kNoNode).first_child; id != xml::kNoNode; id = doc_.node(id).next_sibling) {
      const xml::Node& n = doc_.node(id);
      if (n.kind == xml::NodeKind::Text) continue;  // white space around the root
      const std::string_view gap = trim(slice(previous_end, n.start));
      if (!gap.empty()) {
        out_ += gap;
        out_ += '\n';
      }
      if (!node(id)) return formatted_too_large();
      out_ += '\n';
      previous_end = n.end;
    }
    out_ += trim(src_.substr(previous_end));
    if (out_.size() > kMaxDocumentBytes) return formatted_too_large();
    return std::move(out_);
  }

 private:
  std::string_view slice(uint32_t start, uint32_t end) const { return src_.substr(start, end - start); }

  bool has_cdata(uint32_t start, uint32_t end) const {
    auto it = std::lower_bound(cdata_.begin(), cdata_.end(), start);
    return it != cdata_.end() && *it + kCdataOpen.size() <= end;
  }

  bool preserves_space(xml::NodeId id) const {
    for (const xml::Attribute& a : doc_.attributes(id)) {
      if (doc_.view(a.local_name) == "space" && doc_.namespace_uri(a.namespace_id) == kXmlNamespace &&
          doc_.view(a.value) == "preserve") {
        return true;
      }
    }
    return false;
  }

  // Blank text means XML white space only in the source: a CDATA section or
  // a character reference is data even when it reads as white space.
  bool laid_out(xml::NodeId id) const {
    const xml::Node& n = doc_.node(id);
    if (n.kind != xml::NodeKind::Element || preserves_space(id)) return false;
    bool any_markup = false;
    for (xml::NodeId c = n.first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
      const xml::Node& child = doc_.node(c);
      if (child.kind == xml::NodeKind::Text) {
        if (!trim(slice(child.start, child.end)).empty()) return false;
      } else {
        if (has_cdata(child.start, child.end)) return false;
        any_markup = true;
      }
    }
    return any_markup;
  }

  void indent(size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  // Writes one node at `depth`; false once the output passes the limit.
  bool node(xml::NodeId top) {
    struct Frame {
      xml::NodeId element;
      xml::NodeId next;  // the next child to write, or kNoNode when done
      xml::NodeId last;  // the last non-text child: where the end tag's slice starts
    };
    std::vector<Frame> stack;
    auto open = [&](xml::NodeId id) {
      if (!laid_out(id)) {
        const xml::Node& n = doc_.node(id);
        out_ += slice(n.start, n.end);
        return;
      }
      const xml::Node& n = doc_.node(id);
      xml::NodeId first = xml::kNoNode;
      xml::NodeId last = xml::kNoNode;
      for (xml::NodeId c = n.first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
        if (doc_.node(c).kind == xml::NodeKind::Text) continue;
        if (first == xml::kNoNode) first = c;
        last = c;
      }
      out_ += trim_end(slice(n.start, doc_.node(first).start));
      stack.push_back({id, first, last});
    };
    open(top);
    while (!stack.empty()) {
      if (out_.size() > kMaxDocumentBytes) return false;
      Frame& f = stack.back();
      if (f.next == xml::kNoNode) {
        const xml::Node& n = doc_.node(f.element);
        const uint32_t tail = doc_.node(f.last).end;
        stack.pop_back();
        indent(stack.size());
        out_ += trim_start(slice(tail, n.end));
        continue;
      }
      const xml::NodeId child = f.next;
      xml::NodeId next = doc_.node(child).next_sibling;
      while (next != xml::kNoNode && doc_.node(next).kind == xml::NodeKind::Text) next = doc_.node(next).next_sibling;
      f.next = next;
      indent(stack.size());
      open(child);
    }
    return out_.size() <= kMaxDocumentBytes;
  }

  std::string_view src_;
  const xml::Document& doc_;
  std::vector<uint32_t> cdata_;  // every "<![CDATA[" in the source, ascending
  std::string out_;
};

}  // namespace

Result<std::string> layout_xml(std::string_view text) {
  Result<xml::Document> doc = xml::parse(text);
  if (!doc) return std::move(doc).error();
  return Layout(text, *doc).run();
}

}  // namespace tavrel::formats::detail
