// A Comparison sets two versions of one text side by side: the line difference
// laid out as display rows, grouped into hunks, and the merge step that copies
// one right-hand hunk into the working text. Holds, in this order: Row, Hunk,
// Comparison with its constructor `create` and `apply`.
//
// Line numbers and byte offsets are 0-based; ranges are half-open. A line keeps
// its "\n" (and a "\r" before it), so line ranges map to byte ranges exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diff/engine.h"

namespace tavrel::diff {

// ---- Row --------------------------------------------------------------------

// One display row: a left line, a right line, or a pair of them.
struct Row {
  std::optional<size_t> left;   // index into left_lines; absent when the row has no left line
  std::optional<size_t> right;  // index into right_lines; absent when it has no right line
  std::optional<size_t> hunk;   // index into hunks, for rows that belong to a difference
  bool changed = false;         // true exactly for rows that belong to a hunk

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
  std::vector<std::string> left_lines;   // the left text cut after every "\n"
  std::vector<std::string> right_lines;  // the same for the right text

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
