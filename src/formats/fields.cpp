/*
 * Implements the compact structure tree declared in fields.h. FieldList appends fields in
 * pre-order; each Entry holds its parent index, its depth and a segment that is either an interned
 * name index or a position tagged with kPosition, while values sit length-prefixed in one string
 * arena. FieldRef rebuilds a field's full path by following parent links, and Field is its owned
 * copy. find walks siblings by depth, and splice builds a new list from a prefix, a replacement
 * list and a shifted suffix, re-interning names because name indices belong to each list.
 */
#include "formats/fields.h"

#include <algorithm>
#include <array>

#include "base/check.h"
#include "json/string_literal.h"

namespace tavrel::formats {

namespace {

// FNV-1a over the bytes of an interned name; it places names in name_table_.
uint64_t hash_name(std::string_view name) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Array positions print as bracketed numbers, e.g. 3 gives "[3]".
std::string position_text(uint32_t position) { return "[" + std::to_string(position) + "]"; }

}  // namespace

std::string_view kind_name(Kind kind) {
  // Indexed by the Kind value, in the enum's order; each of the 11 kinds has a name.
  static constexpr std::array<std::string_view, 11> kNames = {
      "object", "array", "string", "number", "boolean", "null", "alias", "block", "section", "element", "cdata"};
  return kNames[static_cast<size_t>(kind)];
}

// Each segment is written as an encoded JSON string, comma-separated with no spaces: the segments
// server and port give ["server","port"].
std::string path_id(const std::vector<std::string>& path) {
  std::string out = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ',';
    json::append_encoded_string(out, path[i]);
  }
  out += ']';
  return out;
}

std::string Field::id() const { return path_id(path); }

// ---- FieldRef ---------------------------------------------------------------

std::vector<std::string> FieldRef::path() const {
  // Walks parent links from this field up to the top, filling segments from the back; depth()
  // gives the count, so the top-level ancestor lands at index 0.
  std::vector<std::string> segments(depth());
  uint32_t at = index_;
  for (size_t i = segments.size(); i-- > 0;) {
    const FieldList::Entry& e = list_->entry(at);
    segments[i] = list_->segment_text(e.segment);
    at = e.parent;
  }
  return segments;
}

std::string FieldRef::label() const { return list_->segment_text(list_->entry(index_).segment); }

std::string FieldRef::id() const { return path_id(path()); }

Field FieldRef::copy() const {
  Field field;
  field.path = path();
  // label repeats the last path segment, as Field's contract says.
  field.label = field.path.empty() ? std::string() : field.path.back();
  field.value = std::string(value());
  field.kind = kind();
  field.start = start();
  field.end = end();
  field.container = container();
  field.editable = editable();
  field.sensitive = sensitive();
  return field;
}

// ---- FieldList --------------------------------------------------------------

std::vector<Field> FieldList::copy_all() const {
  std::vector<Field> out;
  out.reserve(size());
  for (FieldRef field : *this) out.push_back(field.copy());
  return out;
}

uint32_t FieldList::find(const std::vector<std::string>& path) const {
  // Example: for the path a, b, the first pass stops at the first depth-1 field named a; the next
  // pass starts at a's first child and looks only at depth-2 fields.
  if (path.empty() || entries_.empty()) return kNone;
  // Siblings at one depth: the next one is the first later field that is not
  // deeper than the current one.
  uint32_t at = 0;
  const uint32_t count = static_cast<uint32_t>(entries_.size());
  for (size_t level = 0; level < path.size(); ++level) {
    const uint32_t depth = static_cast<uint32_t>(level + 1);
    while (true) {
      // A field shallower than the level being matched means the subtree being searched has ended.
      if (at >= count || entries_[at].depth < depth) return kNone;
      if (entries_[at].depth == depth && segment_text(entries_[at].segment) == path[level]) break;
      ++at;
    }
    if (level + 1 == path.size()) return at;
    ++at;  // its first child, if any, comes next
  }
  return kNone;
}

uint32_t FieldList::add(uint32_t parent, std::string_view name, std::string_view value, Kind kind, uint64_t start,
                        uint64_t end, bool container, bool editable, bool sensitive) {
  return append(parent, intern(name), value, kind, start, end, container, editable, sensitive);
}

uint32_t FieldList::add_at(uint32_t parent, uint32_t position, std::string_view value, Kind kind, uint64_t start,
                           uint64_t end, bool container, bool editable, bool sensitive) {
  // Bit 31 tags positions, so a position must fit in the low 31 bits.
  TAVREL_CHECK(position < kPosition, "array position out of range");
  return append(parent, kPosition | position, value, kind, start, end, container, editable, sensitive);
}

uint32_t FieldList::append(uint32_t parent, uint32_t segment, std::string_view value, Kind kind, uint64_t start,
                           uint64_t end, bool container, bool editable, bool sensitive) {
  // Spans fit 32 bits: documents are limited to 10 MiB.
  TAVREL_CHECK(end <= UINT32_MAX && start <= end && values_.size() + value.size() + 8 < UINT32_MAX,
               "field span or values beyond 32 bits");
  TAVREL_CHECK(entries_.size() < kNone, "too many fields");
  // Top-level fields have depth 1 and a child is one deeper than its parent; the uint8_t caps
  // depth at 255.
  uint8_t depth = 1;
  if (parent != kNone) {
    TAVREL_CHECK(parent < entries_.size() && entries_[parent].depth < UINT8_MAX, "parent field missing or too deep");
    depth = static_cast<uint8_t>(entries_[parent].depth + 1);
  }
  uint32_t offset = kNone;
  // Empty values take no arena space and are recorded as kNone. Others are stored after their
  // length as a little-endian base-128 varint, 7 bits per byte with the high bit set while more
  // bytes follow: 300 is stored as 0xAC 0x02, and FieldRef::value reads it back as 44 | 2 << 7.
  if (!value.empty()) {
    offset = static_cast<uint32_t>(values_.size());
    for (size_t size = value.size();; size >>= 7) {
      if (size < 0x80) {
        values_ += static_cast<char>(size);
        break;
      }
      values_ += static_cast<char>(0x80 | (size & 0x7F));
    }
    values_.append(value);
  }
  const uint8_t flags = (container ? kContainer : 0) | (editable ? kEditable : 0) | (sensitive ? kSensitive : 0);
  entries_.push_back(
      Entry{parent, segment, offset, static_cast<uint32_t>(start), static_cast<uint32_t>(end), kind, flags, depth});
  return static_cast<uint32_t>(entries_.size() - 1);
}

uint32_t FieldList::intern(std::string_view name) {
  // name_offsets_ always begins with a 0, so name i spans offsets i and i + 1; count is the number
  // of names so far.
  if (name_offsets_.empty()) name_offsets_.push_back(0);
  const uint32_t count = static_cast<uint32_t>(name_offsets_.size() - 1);
  // Grows before inserting so that the table is at most half full afterwards. Sizes start at 64
  // and double, keeping them powers of two for the mask, and existing names are re-slotted by
  // their hash.
  if (name_table_.size() < 2 * (static_cast<size_t>(count) + 1)) {
    // Grow to keep the table at most half full.
    std::vector<uint32_t> table(std::max<size_t>(64, name_table_.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (uint32_t i = 0; i < count; ++i) {
      const std::string_view existing =
          std::string_view(name_chars_).substr(name_offsets_[i], name_offsets_[i + 1] - name_offsets_[i]);
      size_t slot = hash_name(existing) & mask;
      while (table[slot] != 0) slot = (slot + 1) & mask;
      table[slot] = i + 1;
    }
    name_table_ = std::move(table);
  }
  const size_t mask = name_table_.size() - 1;
  for (size_t slot = hash_name(name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = name_table_[slot];
    // A free slot ends the probe: the name is new and gets index count. Slots store index + 1 so
    // that 0 can mean free.
    if (held == 0) {
      // The index must stay below kPosition, or the segment would read as an array position.
      TAVREL_CHECK(name_chars_.size() + name.size() <= UINT32_MAX && count < kPosition,
                   "interned names beyond 32 bits");
      name_table_[slot] = count + 1;
      name_chars_.append(name);
      name_offsets_.push_back(static_cast<uint32_t>(name_chars_.size()));
      return count;
    }
    const uint32_t i = held - 1;
    if (std::string_view(name_chars_).substr(name_offsets_[i], name_offsets_[i + 1] - name_offsets_[i]) == name) {
      return i;
    }
  }
}

std::string FieldList::segment_text(uint32_t segment) const {
  // A position segment decodes to "[n]"; a name segment slices name_chars_.
  if (segment & kPosition) return position_text(segment & ~kPosition);
  return std::string(std::string_view(name_chars_)
                         .substr(name_offsets_[segment], name_offsets_[segment + 1] - name_offsets_[segment]));
}

void FieldList::set_end(uint32_t index, uint64_t end) {
  Entry& e = entries_.at(index);
  TAVREL_CHECK(end <= UINT32_MAX && e.start <= end, "field end before its start");
  e.end = static_cast<uint32_t>(end);
}

// The check keeps end + offset from wrapping, and because start <= end, start cannot wrap either.
void FieldList::shift(uint32_t offset) {
  for (Entry& e : entries_) {
    TAVREL_CHECK(e.end <= UINT32_MAX - offset, "field span beyond 32 bits");
    e.start += offset;
    e.end += offset;
  }
}

uint32_t FieldList::copy_field(const FieldList& from, uint32_t index, uint32_t parent, int64_t shift) {
  const Entry& e = from.entry(index);
  // Positions carry their own number and are copied as they are; name segments index `from`'s
  // names, so they are re-interned in this list.
  const uint32_t segment = (e.segment & kPosition) ? e.segment : intern(from.segment_text(e.segment));
  const FieldRef field = from[index];
  // shift may be negative; the span is moved by signed addition before append checks and stores
  // it.
  return append(parent, segment, field.value(), e.kind, static_cast<uint64_t>(e.start + shift),
                static_cast<uint64_t>(e.end + shift), field.container(), field.editable(), field.sensitive());
}

FieldList FieldList::splice(uint32_t first, uint32_t last, const FieldList& middle, uint64_t at, int64_t shift) const {
  // first and last must each be the list's end or a depth-1 field, so [first, last) is a run of
  // whole top-level subtrees.
  TAVREL_CHECK(first <= last && last <= size() && (first == size() || entries_[first].depth == 1) &&
                   (last == size() || entries_[last].depth == 1),
               "a splice that cuts through a subtree");
  FieldList out;
  // The prefix keeps its indices, so its parent links stay valid as they are.
  for (uint32_t i = 0; i < first; ++i) out.copy_field(*this, i, entries_[i].parent, 0);
  const uint32_t base = first;
  // middle's fields start at index first in the result. Their parent links are moved by that base,
  // their top-level fields stay top-level, and their spans are moved by `at`.
  for (uint32_t i = 0; i < middle.size(); ++i) {
    const uint32_t parent = middle.entries_[i].parent;
    out.copy_field(middle, i, parent == kNone ? kNone : parent + base, static_cast<int64_t>(at));
  }
  // Later fields keep their parents relative to themselves: their subtrees start at or after `last`.
  const int64_t moved = static_cast<int64_t>(middle.size()) - static_cast<int64_t>(last - first);
  for (uint32_t i = last; i < size(); ++i) {
    const uint32_t parent = entries_[i].parent;
    out.copy_field(*this, i, parent == kNone ? kNone : static_cast<uint32_t>(parent + moved), shift);
  }
  return out;
}

bool FieldList::operator==(const FieldList& other) const {
  // Names are compared as text and values by content, because name indices and arena offsets
  // depend on how each list was built.
  if (size() != other.size()) return false;
  for (uint32_t i = 0; i < size(); ++i) {
    const Entry& a = entries_[i];
    const Entry& b = other.entries_[i];
    if (a.parent != b.parent || a.start != b.start || a.end != b.end || a.kind != b.kind || a.flags != b.flags ||
        a.depth != b.depth || (*this)[i].value() != other[i].value() ||
        segment_text(a.segment) != other.segment_text(b.segment)) {
      return false;
    }
  }
  return true;
}

}  // namespace tavrel::formats
