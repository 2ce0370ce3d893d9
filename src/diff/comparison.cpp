// Comparison::create cuts both texts into lines, runs the line difference,
// digests both texts, then turns the operations into rows and hunks; apply is
// the merge step with its staleness checks.
#include "diff/comparison.h"

#include <algorithm>
#include <cstring>

#include "base/digest.h"
#include "i18n/text.h"

namespace tavrel::diff {

std::vector<std::string_view> cut_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

// Start offsets of the lines, with one more entry for the end of the text.
std::vector<size_t> line_offsets(const std::vector<std::string_view>& lines) {
  std::vector<size_t> offsets;
  offsets.reserve(lines.size() + 1);
  size_t at = 0;
  offsets.push_back(at);
  for (std::string_view line : lines) offsets.push_back(at += line.size());
  return offsets;
}

std::vector<std::string> copy_lines(const std::vector<std::string_view>& lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

}  // namespace

Comparison Comparison::create(std::string_view left, std::string_view right) {
  return create(left, right, Budget::after(kLineBudget));
}

Comparison Comparison::create(std::string_view left, std::string_view right, Budget budget) {
  const std::vector<std::string_view> left_cut = cut_lines(left);
  const std::vector<std::string_view> right_cut = cut_lines(right);
  const std::vector<size_t> left_at = line_offsets(left_cut);
  const std::vector<size_t> right_at = line_offsets(right_cut);
  const std::vector<Op> ops = diff(left_cut, right_cut, budget);

  Comparison c;
  c.left_digest = base::sha256_hex(left);
  c.right_digest = base::sha256_hex(right);
  c.rows.reserve(std::max(left_cut.size(), right_cut.size()));
  for (const Op& op : ops) {
    if (op.kind == OpKind::Equal) {
      for (size_t k = 0; k < op.old_end - op.old_start; ++k) {
        c.rows.push_back(Row{op.old_start + k, op.new_start + k, std::nullopt, false});
      }
      continue;
    }
    const size_t index = c.hunks.size();
    c.hunks.push_back(Hunk{left_at[op.old_start], left_at[op.old_end], right_at[op.new_start],
                           right_at[op.new_end], op.old_start, op.old_end, op.new_start, op.new_end,
                           c.rows.size()});
    // A replacement pairs its lines from the top, then the longer side goes on alone.
    const size_t left_count = op.old_end - op.old_start, right_count = op.new_end - op.new_start;
    for (size_t k = 0; k < std::max(left_count, right_count); ++k) {
      Row row{std::nullopt, std::nullopt, index, true};
      if (k < left_count) row.left = op.old_start + k;
      if (k < right_count) row.right = op.new_start + k;
      c.rows.push_back(row);
    }
  }
  c.left_lines = copy_lines(left_cut);
  c.right_lines = copy_lines(right_cut);
  return c;
}

base::Result<std::string> Comparison::apply(std::string_view work, std::string_view right,
                                            size_t index) const {
  if (base::sha256_hex(work) != left_digest) {
    return base::Error(i18n::tr("Working content changed; compare again", "目前內容已變動，請重新比對"));
  }
  if (base::sha256_hex(right) != right_digest) {
    return base::Error(i18n::tr("Backup content changed; merge aborted", "備份內容已變動，停止套用"));
  }
  if (index >= hunks.size()) {
    return base::Error(i18n::tr("No difference selected", "沒有選取差異"));
  }
  const Hunk& h = hunks[index];
  std::string out;
  out.reserve(work.size() - (h.left_end - h.left_start) + (h.right_end - h.right_start));
  out.append(work.substr(0, h.left_start));
  out.append(right.substr(h.right_start, h.right_end - h.right_start));
  out.append(work.substr(h.left_end));
  return out;
}

}  // namespace tavrel::diff
