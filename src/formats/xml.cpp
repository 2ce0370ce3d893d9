// The XML branch of parse: the xml module checks the text and gives its node
// tree; this file walks the tree from the root element and makes one field
// per element, per attribute and per piece of character data that is not
// blank. The walk keeps its own stack of at most 128 frames (deeper paths
// fail), so no nesting depth reaches the native stack.
//
// A large document has hundreds of thousands of fields, so the sensitive
// flag is worked out once per distinct name instead of once per segment of
// every path; the result is the same as make_field's.
#include <charconv>
#include <memory>
#include <unordered_map>

#include "base/unicode.h"
#include "formats/detail/field_rules.h"
#include "formats/detail/readers.h"
#include "i18n/text.h"
#include "xml/reader.h"

namespace tavrel::formats::detail {

namespace {

// One element whose children are being visited.
struct Frame {
  uint32_t field = FieldList::kNone;      // the element's field
  xml::NodeId next_child = xml::kNoNode;  // the next child to visit
  uint32_t texts = 0;                     // non-blank character data counted so far
  bool sensitive = false;                 // the element's path is sensitive
  // Child elements seen per name: a short list for the usual few names, a map
  // once there are many, so a parent of a million distinct names stays linear.
  std::vector<std::pair<std::string_view, uint32_t>> few;
  std::unique_ptr<std::unordered_map<std::string_view, uint32_t>> many;

  void reset(uint32_t element_field, xml::NodeId first_child, bool is_sensitive) {
    field = element_field;
    next_child = first_child;
    texts = 0;
    sensitive = is_sensitive;
    few.clear();
    many.reset();
  }

  // Counts one more child named `name` and returns its 1-based number.
  uint32_t count(std::string_view name) {
    constexpr size_t kFewNames = 16;
    if (!many) {
      for (auto& [seen, n] : few) {
        if (seen == name) return ++n;
      }
      if (few.size() < kFewNames) {
        few.emplace_back(name, 1);
        return 1;
      }
      many = std::make_unique<std::unordered_map<std::string_view, uint32_t>>(few.begin(), few.end());
    }
    return ++(*many)[name];
  }
};

// "{name}[{n}]", "#text[{n}]" and the like, written into `out`.
std::string_view indexed(std::string& out, std::string_view name, uint32_t n) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.assign(name);
  out += '[';
  out.append(digits, end);
  out += ']';
  return out;
}

Error too_deep() { return Error(i18n::tr("XML structure is deeper than {} levels", "XML 結構超過 {} 層", kMaxDepth)); }

class Builder {
 public:
  Builder(std::string_view text, const xml::Document& doc, const CancelFlag* cancel)
      : text_(text), doc_(doc), cancel_(cancel) {}
  Result<FieldList> run();

 private:
  bool enter(xml::NodeId id, uint32_t parent, std::string_view segment, bool sensitive);
  void text_field(Frame& frame, xml::NodeId id);
  bool name_is_sensitive(std::string_view name);

  std::string_view text_;
  const xml::Document& doc_;
  const CancelFlag* cancel_;
  FieldList fields_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are in use; kept to reuse their storage
  size_t depth_ = 0;
  std::string segment_;  // scratch for the segment being made
  std::unordered_map<std::string_view, bool> sensitive_names_;
};

// Whether a segment made from `name` ("name", "name[n]", "@name") is
// sensitive. The words looked for hold no "@", "[" or digits, so the name
// alone decides.
bool Builder::name_is_sensitive(std::string_view name) {
  const auto [it, inserted] = sensitive_names_.try_emplace(name, false);
  if (inserted) it->second = is_sensitive_path({std::string(name)});
  return it->second;
}

// Adds the fields of element `id` (below `parent`, with segment `segment`)
// and of its attributes, and opens a frame for its children. False when too deep.
bool Builder::enter(xml::NodeId id, uint32_t parent, std::string_view segment, bool sensitive) {
  if (depth_ + 1 > kMaxDepth) return false;
  const xml::Node& node = doc_.node(id);
  const uint32_t field = fields_.add(parent, segment, {}, Kind::Element, node.start, node.end, true, false, sensitive);
  for (const xml::Attribute& attribute : doc_.attributes(id)) {
    const std::string_view name = doc_.view(attribute.local_name);
    segment_.assign("@");
    segment_ += name;
    fields_.add(field, segment_, doc_.view(attribute.value), Kind::String, attribute.value_start, attribute.value_end,
                false, true, sensitive || name_is_sensitive(name));
  }
  if (depth_ == frames_.size()) frames_.emplace_back();
  frames_[depth_++].reset(field, node.first_child, sensitive);
  return true;
}

void Builder::text_field(Frame& frame, xml::NodeId id) {
  const std::string_view value = doc_.text(id);
  if (base::trim_white_space(value).empty()) return;  // indentation between elements
  const uint32_t n = ++frame.texts;
  const xml::Node& node = doc_.node(id);
  uint64_t start = node.start;
  uint64_t end = node.end;
  const std::string_view source = text_.substr(start, end - start);
  const bool cdata = source.starts_with("<![CDATA[");
  if (cdata && source.size() >= 12 && source.ends_with("]]>")) {
    start += 9;
    end -= 3;
  }
  // A span that still holds "<" covers markup (merged pieces, or a CDATA
  // section with "<" inside), which an in-place edit would break.
  const bool editable = text_.substr(start, end - start).find('<') == std::string_view::npos;
  fields_.add(frame.field, indexed(segment_, cdata ? "#cdata" : "#text", n), value, cdata ? Kind::Cdata : Kind::String,
              start, end, false, editable, frame.sensitive);
}

Result<FieldList> Builder::run() {
  const xml::NodeId root = doc_.root_element();
  if (!enter(root, FieldList::kNone, doc_.name(root), name_is_sensitive(doc_.name(root)))) return too_deep();
  size_t visits = 0;
  while (depth_ > 0) {
    if ((++visits & 0xFFFF) == 0 && is_cancelled(cancel_)) return cancelled();
    Frame& frame = frames_[depth_ - 1];
    const xml::NodeId id = frame.next_child;
    if (id == xml::kNoNode) {
      --depth_;
      continue;
    }
    const xml::Node& node = doc_.node(id);
    frame.next_child = node.next_sibling;
    if (node.kind == xml::NodeKind::Element) {
      const std::string_view name = doc_.name(id);
      const bool sensitive = frame.sensitive || name_is_sensitive(name);
      const uint32_t parent = frame.field;
      // `frame` may move once enter() opens a new frame: not used after this.
      if (!enter(id, parent, indexed(segment_, name, frame.count(name)), sensitive)) return too_deep();
    } else if (node.kind == xml::NodeKind::Text) {
      text_field(frame, id);
    }
    // Comments and processing instructions give nothing.
  }
  return std::move(fields_);
}

}  // namespace

Result<FieldList> read_xml(std::string_view text, const CancelFlag* cancel) {
  Result<xml::Document> parsed = xml::parse(text);
  // The reader's own messages reach the user unchanged.
  if (!parsed) return Error(parsed.error().message());
  if (is_cancelled(cancel)) return cancelled();
  return Builder(text, *parsed, cancel).run();
}

}  // namespace tavrel::formats::detail
