// Comparison::create cuts both texts into lines, runs the line difference,
// digests both texts, then turns the operations into rows and hunks; apply is
// the merge step with its staleness checks.
#include "diff/comparison.h"

#include <algorithm>
#include <cstring>

#include "base/check.h"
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
  // Stop rather than wrap: a wrapped index would pair the wrong lines and a
  // merge would copy the wrong bytes.
  TAVREL_CHECK(i <= UINT32_MAX, "comparison row index exceeds 32 bits");
  return static_cast<uint32_t>(i);
}

}  // namespace

LineList::LineList(std::string_view text) : text_(std::make_shared<const std::string>(text)) {
  const char* p = text_->data();
  const size_t n = text_->size();
  starts_.reserve(static_cast<size_t>(std::count(p, p + n, '\n')) + 2);
  starts_.push_back(0);
  // Eight bytes at a time: a word holds a line feed when (w ^ LF...) has a zero
  // byte; the classic has-zero-byte test marks each such byte's high bit.
  constexpr uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr uint64_t kLows = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t x = w ^ kLineFeeds;
    uint64_t found = (x - kLows) & ~x & kHighs;
    while (found != 0) {
      // Only the lowest mark is exact (a borrow can mark the byte above a real
      // one), so take it, clear it, and test again.
      const size_t byte = static_cast<size_t>(__builtin_ctzll(found)) / 8;
      if (p[i + byte] == '\n') starts_.push_back(i + byte + 1);
      found &= found - 1;
    }
  }
  for (; i < n; ++i) {
    if (p[i] == '\n') starts_.push_back(i + 1);
  }
  if (starts_.back() != n) starts_.push_back(n);
}

std::vector<std::string_view> LineList::views() const {
  std::vector<std::string_view> out(size());
  const char* p = text_ ? text_->data() : nullptr;
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::string_view(p + starts_[i], starts_[i + 1] - starts_[i]);
  return out;
}

Comparison Comparison::create(std::string_view left, std::string_view right) {
  return create(left, right, Budget::after(kLineBudget));
}

Comparison Comparison::create(std::string_view left, std::string_view right, Budget budget) {
  // Everything but the row layout happens before the search, so that the
  // budget, counted from the start of the call, bounds nearly the whole call.
  Comparison c;
  c.left_lines = LineList(left);
  c.right_lines = LineList(right);
  c.left_digest = base::sha256_hex(left);
  c.right_digest = base::sha256_hex(right);
  const std::vector<Op> ops = diff(c.left_lines.views(), c.right_lines.views(), budget);
  const LineList& left_at = c.left_lines;
  const LineList& right_at = c.right_lines;
  size_t row_count = 0;
  for (const Op& op : ops) row_count += std::max(op.old_end - op.old_start, op.new_end - op.new_start);
  c.rows.resize(row_count);
  Row* row = c.rows.data();
  for (const Op& op : ops) {
    const size_t left_count = op.old_end - op.old_start, right_count = op.new_end - op.new_start;
    if (op.kind == OpKind::Equal) {
      for (size_t k = 0; k < left_count; ++k, ++row) {
        row->left = index32(op.old_start + k);
        row->right = index32(op.new_start + k);
      }
      continue;
    }
    const uint32_t index = index32(c.hunks.size());
    c.hunks.push_back(Hunk{left_at.start(op.old_start), left_at.start(op.old_end), right_at.start(op.new_start),
                           right_at.start(op.new_end), op.old_start, op.old_end, op.new_start, op.new_end,
                           static_cast<size_t>(row - c.rows.data())});
    // A replacement pairs its lines from the top, then the longer side goes on alone.
    for (size_t k = 0; k < std::max(left_count, right_count); ++k, ++row) {
      if (k < left_count) row->left = index32(op.old_start + k);
      if (k < right_count) row->right = index32(op.new_start + k);
      row->hunk = index;
      row->changed = true;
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
