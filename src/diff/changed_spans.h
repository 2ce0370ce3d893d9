// Changed spans: for each line of a new text, the character ranges that are new
// or changed compared with an old text (deleted characters have no place in
// the new text and are never marked).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "diff/engine.h"

namespace tavrel::diff {

// Line pairs longer than this many bytes together are not compared cluster by
// cluster (that comparison has no budget); the new line is marked whole.
inline constexpr size_t kMaxClusterCompareBytes = 16384;

// A half-open range of character positions (Unicode scalar values from the
// start of the line). May be empty: [0, 0) marks an inserted empty line.
struct CharRange {
  size_t start = 0;
  size_t end = 0;

  bool operator==(const CharRange&) const = default;
};

// One list per new line, in order; the ranges of a line increase and never
// touch or overlap. Lines carry no terminators. The line difference may search
// for kLineBudget from the start of the call. Never fails.
std::vector<std::vector<CharRange>> changed_spans(std::span<const std::string> old_lines,
                                                  std::span<const std::string> new_lines);
// The same with a caller-chosen budget for the line difference.
std::vector<std::vector<CharRange>> changed_spans(std::span<const std::string> old_lines,
                                                  std::span<const std::string> new_lines,
                                                  Budget budget);

}  // namespace tavrel::diff
