// Comparison::create cuts both texts into lines, runs the line difference,
// digests both texts, then turns the operations into rows and hunks; apply is
// the merge step with its staleness checks.
#include "diff/comparison.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/digest.h"
#include "i18n/text.h"

namespace tavrel::diff {

std::vector<std::string_view> cut_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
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

uint32_t index32(size_t i) {
  // A text would need more than four billion lines to get here, far beyond any
  // document this program opens or memory holds.
  assert(i <= UINT32_MAX);
  return static_cast<uint32_t>(i);
}

}  // namespace

LineList::LineList(std::string_view text) : text_(std::make_shared<const std::string>(text)) {
  starts_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  starts_.push_back(0);
  for (size_t start = 0; start < text.size();) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    start = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    starts_.push_back(start);
  }
}

Comparison Comparison::create(std::string_view left, std::string_view right) {
  return create(left, right, Budget::after(kLineBudget));
}

Comparison Comparison::create(std::string_view left, std::string_view right, Budget budget) {
  Comparison c;
  c.left_lines = LineList(left);
  c.right_lines = LineList(right);
  const std::vector<Op> ops =
      diff(std::vector<std::string_view>(c.left_lines.begin(), c.left_lines.end()),
           std::vector<std::string_view>(c.right_lines.begin(), c.right_lines.end()), budget);
  c.left_digest = base::sha256_hex(left);
  c.right_digest = base::sha256_hex(right);
  const LineList& left_at = c.left_lines;
  const LineList& right_at = c.right_lines;
  c.rows.reserve(std::max(left_at.size(), right_at.size()));
  for (const Op& op : ops) {
    if (op.kind == OpKind::Equal) {
      for (size_t k = 0; k < op.old_end - op.old_start; ++k) {
        c.rows.push_back(Row{index32(op.old_start + k), index32(op.new_start + k), std::nullopt, false});
      }
      continue;
    }
    const uint32_t index = index32(c.hunks.size());
    c.hunks.push_back(Hunk{left_at.start(op.old_start), left_at.start(op.old_end), right_at.start(op.new_start),
                           right_at.start(op.new_end), op.old_start, op.old_end, op.new_start, op.new_end,
                           c.rows.size()});
    // A replacement pairs its lines from the top, then the longer side goes on alone.
    const size_t left_count = op.old_end - op.old_start, right_count = op.new_end - op.new_start;
    for (size_t k = 0; k < std::max(left_count, right_count); ++k) {
      Row row{std::nullopt, std::nullopt, index, true};
      if (k < left_count) row.left = index32(op.old_start + k);
      if (k < right_count) row.right = index32(op.new_start + k);
      c.rows.push_back(row);
    }
  }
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
