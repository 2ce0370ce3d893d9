// unified_diff runs the line difference, then walks its operations once,
// gathering changes whose equal gaps are at most twice the context into one
// hunk, and prints each hunk with its header.
#include "diff/unified.h"

#include <algorithm>
#include <vector>

#include "diff/comparison.h"
#include "diff/engine.h"

namespace tavrel::diff {

namespace {

// One side of a hunk header: "start,count", with diff's conventions: a count
// of one is left out, and an empty range names the line before it.
std::string header_range(size_t start, size_t count) {
  if (count == 1) return std::to_string(start + 1);
  const size_t shown = count == 0 ? start : start + 1;
  return std::to_string(shown) + "," + std::to_string(count);
}

void append_line(std::string& out, char sign, std::string_view line) {
  out += sign;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                         std::string_view new_label, size_t context) {
  const std::vector<std::string_view> old_lines = cut_lines(old_text);
  const std::vector<std::string_view> new_lines = cut_lines(new_text);
  Budget budget = Budget::after(kLineBudget);
  std::vector<Op> ops = diff(old_lines, new_lines, budget);

  // Indexes of the operations that change something.
  std::vector<size_t> changes;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind != OpKind::Equal) changes.push_back(i);
  }
  if (changes.empty()) return {};

  std::string out;
  out += "--- ";
  out += old_label;
  out += "\n+++ ";
  out += new_label;
  out += '\n';

  size_t first = 0;
  while (first < changes.size()) {
    // Extend the hunk while the equal run to the next change is short enough
    // that its context would overlap.
    size_t last = first;
    while (last + 1 < changes.size()) {
      const Op& gap_end = ops[changes[last + 1]];
      const Op& here = ops[changes[last]];
      if (gap_end.old_start - here.old_end > 2 * context) break;
      ++last;
    }
    const Op& begin_op = ops[changes[first]];
    const Op& end_op = ops[changes[last]];
    const size_t lead = std::min(context, begin_op.old_start);
    const size_t old_begin = begin_op.old_start - lead;
    const size_t new_begin = begin_op.new_start - lead;
    const size_t trail = std::min({context, old_lines.size() - end_op.old_end, new_lines.size() - end_op.new_end});
    const size_t old_end = end_op.old_end + trail;
    const size_t new_end = end_op.new_end + trail;

    out += "@@ -" + header_range(old_begin, old_end - old_begin) + " +" +
           header_range(new_begin, new_end - new_begin) + " @@\n";
    for (size_t i = old_begin; i < begin_op.old_start; ++i) append_line(out, ' ', old_lines[i]);
    for (size_t c = first; c <= last; ++c) {
      const Op& op = ops[changes[c]];
      for (size_t i = op.old_start; i < op.old_end; ++i) append_line(out, '-', old_lines[i]);
      for (size_t i = op.new_start; i < op.new_end; ++i) append_line(out, '+', new_lines[i]);
      // The equal run up to the next change of this hunk is context.
      if (c < last) {
        const Op& next = ops[changes[c + 1]];
        for (size_t i = op.old_end; i < next.old_start; ++i) append_line(out, ' ', old_lines[i]);
      }
    }
    for (size_t i = end_op.old_end; i < old_end; ++i) append_line(out, ' ', old_lines[i]);
    first = last + 1;
  }
  return out;
}

}  // namespace tavrel::diff
