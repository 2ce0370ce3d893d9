// The structure tree of a parsed text. `FieldList` stores it compactly, so
// that memory grows with the number of fields and not with fields times
// depth: each field keeps its parent and its own last segment (names interned
// once per list, array positions as numbers), values live in one arena.
// `FieldRef` reads one field of a list; `Field` is an owned copy of one field
// for the places that keep it apart from its list (a prompt, an edit).
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::formats {

// What a field holds; kind_name gives the text shown and printed.
enum class Kind : uint8_t { Object, Array, String, Number, Boolean, Null, Alias, Block, Section, Element, Cdata };

// "object", "array", "string", "number", "boolean", "null", "alias", "block",
// "section", "element" or "cdata".
std::string_view kind_name(Kind kind);

// One node of a structure tree as an owned record. Spans are byte offsets
// into the text given to parse, byte-order mark included.
struct Field {
  std::vector<std::string> path;  // segments from the root to this node
  std::string label;              // copy of the last segment ("" for an empty path)
  std::string value;              // the value as shown and edited; "" for containers
  Kind kind = Kind::String;
  uint64_t start = 0;      // where the node's source text begins
  uint64_t end = 0;        // one past the node's source text
  bool container = false;  // can have child fields
  bool editable = false;   // structure mode may replace the value in place
  bool sensitive = false;  // the value is masked on screen

  // The path as a compact JSON array of strings, e.g. ["server","port"].
  std::string id() const;

  bool operator==(const Field&) const = default;
};

// The identifier of a path, as Field::id gives it.
std::string path_id(const std::vector<std::string>& path);

class FieldList;

// One field of a FieldList, read in place. Valid while the list lives.
class FieldRef {
 public:
  FieldRef(const FieldList& list, uint32_t index) : list_(&list), index_(index) {}

  uint32_t index() const { return index_; }
  std::vector<std::string> path() const;
  std::string label() const;  // the last segment
  std::string_view value() const;
  Kind kind() const;
  uint64_t start() const;
  uint64_t end() const;
  bool container() const;
  bool editable() const;
  bool sensitive() const;
  std::string id() const;
  // Number of segments in the path (1 for a top-level field). Fields are in
  // pre-order, so the fields inside this one are those after it that are
  // deeper, up to the first that is not.
  uint32_t depth() const;
  // The enclosing field's index, or FieldList::kNone at the top level.
  uint32_t parent() const;
  // The owned record.
  Field copy() const;

 private:
  const FieldList* list_;
  uint32_t index_;
};

class FieldList {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  FieldRef operator[](size_t index) const { return FieldRef(*this, static_cast<uint32_t>(index)); }

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FieldRef;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const FieldList* list, uint32_t index) : list_(list), index_(index) {}
    FieldRef operator*() const { return FieldRef(*list_, index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const FieldList* list_ = nullptr;
    uint32_t index_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, static_cast<uint32_t>(entries_.size())); }

  // Owned copies of every field, in order (tests, small lists).
  std::vector<Field> copy_all() const;
  // The first field whose path is `path`, or kNone. Stops as soon as the
  // walk leaves the subtree the path leads into.
  uint32_t find(const std::vector<std::string>& path) const;

  // ---- Building (readers) ----
  // Appends a field below `parent` (kNone: top level) whose last segment is
  // `name`, or the array position `[position]` with add_at. Fields must be
  // added in pre-order: a parent before its descendants. Returns its index.
  uint32_t add(uint32_t parent, std::string_view name, std::string_view value, Kind kind, uint64_t start, uint64_t end,
               bool container, bool editable, bool sensitive);
  uint32_t add_at(uint32_t parent, uint32_t position, std::string_view value, Kind kind, uint64_t start, uint64_t end,
                  bool container, bool editable, bool sensitive);
  // Sets where a field's source text ends (a container closes after its children).
  void set_end(uint32_t index, uint64_t end);
  // Moves every span right by `offset` (the byte-order mark parse skipped).
  void shift(uint32_t offset);

  // The fields of a text made by replacing a region of this list's text:
  // the fields [first, last), whole top-level subtrees, give way to
  // `middle`'s (the fields of the new region, spans counted from its start,
  // which is `at` in the new text), and every later field moves by `shift`
  // bytes. Lets an edit inside one top-level entry re-read only that entry.
  FieldList splice(uint32_t first, uint32_t last, const FieldList& middle, uint64_t at, int64_t shift) const;

  // Same fields, field by field.
  bool operator==(const FieldList& other) const;

 private:
  friend class FieldRef;

  // Bit 31 of `segment` marks an array position; otherwise it indexes names_.
  static constexpr uint32_t kPosition = 0x8000'0000u;
  enum Flag : uint8_t { kContainer = 1, kEditable = 2, kSensitive = 4 };

  // 24 bytes: the deep-and-wide shapes hold a field for every two bytes of text.
  struct Entry {
    uint32_t parent;
    uint32_t segment;
    uint32_t value;  // offset of the value's length in values_; kNone for an empty value
    uint32_t start;
    uint32_t end;
    Kind kind;
    uint8_t flags;
    uint8_t depth;
  };
  static_assert(sizeof(Entry) == 24);

  uint32_t append(uint32_t parent, uint32_t segment, std::string_view value, Kind kind, uint64_t start, uint64_t end,
                  bool container, bool editable, bool sensitive);
  uint32_t intern(std::string_view name);
  // Appends a copy of `from`'s field `index` below `parent`, its span moved by `shift`.
  uint32_t copy_field(const FieldList& from, uint32_t index, uint32_t parent, int64_t shift);
  std::string segment_text(uint32_t segment) const;
  const Entry& entry(uint32_t index) const { return entries_[index]; }

  // A deque never moves what it holds, so a growing list never needs twice
  // its size at once.
  std::deque<Entry> entries_;
  std::string values_;                  // every non-empty value: its length as a varint, then its bytes
  std::string name_chars_;              // every interned name, back to back
  std::vector<uint32_t> name_offsets_;  // name i is [name_offsets_[i], name_offsets_[i + 1])
  std::vector<uint32_t> name_table_;    // open addressing: name index + 1, 0 where free
};

inline std::string_view FieldRef::value() const {
  const uint32_t at = list_->entry(index_).value;
  if (at == FieldList::kNone) return {};
  const std::string& values = list_->values_;
  size_t size = 0;
  size_t i = at;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(values[i++]);
    size |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return std::string_view(values).substr(i, size);
}
inline Kind FieldRef::kind() const { return list_->entry(index_).kind; }
inline uint64_t FieldRef::start() const { return list_->entry(index_).start; }
inline uint64_t FieldRef::end() const { return list_->entry(index_).end; }
inline bool FieldRef::container() const { return list_->entry(index_).flags & FieldList::kContainer; }
inline bool FieldRef::editable() const { return list_->entry(index_).flags & FieldList::kEditable; }
inline bool FieldRef::sensitive() const { return list_->entry(index_).flags & FieldList::kSensitive; }
inline uint32_t FieldRef::depth() const { return list_->entry(index_).depth; }
inline uint32_t FieldRef::parent() const { return list_->entry(index_).parent; }

}  // namespace tavrel::formats
