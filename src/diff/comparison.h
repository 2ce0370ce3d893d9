// A Comparison sets two versions of one text side by side: the line difference
// laid out as display rows, grouped into hunks, and the merge step that copies
// one right-hand hunk into the working text. Holds, in this order: LineList,
// Row, Hunk, Comparison with its constructor `create` and `apply`.
//
// Line numbers and byte offsets are 0-based; ranges are half-open. A line keeps
// its "\n" (and a "\r" before it), so line ranges map to byte ranges exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diff/engine.h"

namespace tavrel::diff {

// ---- LineList ---------------------------------------------------------------

// The lines of one text, each keeping its "\n" (and a "\r" before it); a last
// line without one counts too; an empty text has none. The lines are views
// into one copy of the text that all copies of the list share, so a 10 MiB
// comparison holds two texts and two offset tables, not a million strings.
class LineList {
 public:
  LineList() = default;
  explicit LineList(std::string_view text);

  size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  // Line i (i < size()); valid as long as any copy of this list lives.
  std::string_view operator[](size_t i) const {
    return std::string_view(*text_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  // Byte offset of line i in the text; start(size()) is the text's length.
  size_t start(size_t i) const { return starts_[i]; }
  // All lines as views, in order.
  std::vector<std::string_view> views() const;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    Iterator(const LineList* list, size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    Iterator& operator++() { ++i_; return *this; }
    Iterator operator++(int) { Iterator old = *this; ++i_; return old; }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    const LineList* list_ = nullptr;
    size_t i_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  std::shared_ptr<const std::string> text_;  // the text, shared and never changed
  std::vector<size_t> starts_;               // line start offsets, one more than lines
};

// ---- Row --------------------------------------------------------------------

// One display row: a left line, a right line, or a pair of them. Indexes are
// 32-bit: a 10 MiB document has at most about ten million lines, and a row
// half the size of one with 64-bit indexes saves tens of megabytes per large
// comparison.
struct Row {
  std::optional<uint32_t> left;   // index into left_lines; absent when the row has no left line
  std::optional<uint32_t> right;  // index into right_lines; absent when it has no right line
  std::optional<uint32_t> hunk;   // index into hunks, for rows that belong to a difference
  bool changed = false;           // true exactly for rows that belong to a hunk

  bool operator==(const Row&) const = default;
};

// ---- Hunk -------------------------------------------------------------------

// One contiguous difference.
struct Hunk {
  size_t left_start = 0;   // byte range of the hunk in the left text
  size_t left_end = 0;
  size_t right_start = 0;  // byte range of the hunk in the right text
  size_t right_end = 0;
  size_t left_first = 0;   // left line indexes covered (equal for a pure insertion)
  size_t left_last = 0;
  size_t right_first = 0;  // right line indexes covered (equal for a pure deletion)
  size_t right_last = 0;
  size_t first_row = 0;    // index in rows of the hunk's first row

  bool operator==(const Hunk&) const = default;
};

// ---- Comparison -------------------------------------------------------------

struct Comparison {
  std::string left_digest;               // SHA-256 hex of the left text as compared
  std::string right_digest;              // the same for the right text
  std::vector<Hunk> hunks;               // the differences, top to bottom
  std::vector<Row> rows;                 // the display rows, top to bottom
  LineList left_lines;                   // the left text cut after every "\n"
  LineList right_lines;                  // the same for the right text

  // Compares two texts line by line; the line difference may search for
  // kLineBudget from the start of the call, then settles for a coarser result.
  // Never fails.
  static Comparison create(std::string_view left, std::string_view right);
  // The same with a caller-chosen budget (tests exhaust it on cue).
  static Comparison create(std::string_view left, std::string_view right, Budget budget);

  // `work` with hunk `index`'s left bytes replaced by its right bytes. Fails,
  // changing nothing, when `work` is not the left text compared ("Working
  // content changed; compare again"), when `right` is not the right text
  // compared ("Backup content changed; merge aborted"), or when there is no such
  // hunk ("No difference selected"); checked in that order.
  base::Result<std::string> apply(std::string_view work, std::string_view right, size_t index) const;
};

// The lines of a text cut after every "\n"; a last line without one counts too;
// an empty text has none. Views into `text`.
std::vector<std::string_view> cut_lines(std::string_view text);

}  // namespace tavrel::diff
