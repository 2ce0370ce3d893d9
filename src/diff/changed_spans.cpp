// changed_spans: a line difference first, then, inside each replaced line pair
// that is short enough, a cluster-by-cluster difference without a budget.
#include "diff/changed_spans.h"

#include <string_view>

#include "base/unicode.h"

namespace tavrel::diff {

namespace {

std::vector<CharRange> whole_line(const std::string& line) {
  return {CharRange{0, base::count_chars(line)}};
}

// The characters of `new_line` that are not in a minimal common subsequence of
// clusters with `old_line`, as merged ranges.
std::vector<CharRange> compare_clusters(std::string_view old_line, std::string_view new_line) {
  const std::vector<std::string_view> old_clusters = graphemes(old_line);
  const std::vector<std::string_view> new_clusters = graphemes(new_line);
  std::vector<CharRange> ranges;
  size_t p = 0;  // character position in the new line
  for (const Op& op : diff(old_clusters, new_clusters)) {
    for (size_t j = op.new_start; j < op.new_end; ++j) {
      const size_t chars = base::count_chars(new_clusters[j]);
      if (op.kind != OpKind::Equal) {
        if (!ranges.empty() && ranges.back().end == p) {
          ranges.back().end = p + chars;
        } else {
          ranges.push_back(CharRange{p, p + chars});
        }
      }
      p += chars;
    }
  }
  return ranges;
}

}  // namespace

std::vector<std::vector<CharRange>> changed_spans(std::span<const std::string> old_lines,
                                                  std::span<const std::string> new_lines) {
  return changed_spans(old_lines, new_lines, Budget::after(kLineBudget));
}

std::vector<std::vector<CharRange>> changed_spans(std::span<const std::string> old_lines,
                                                  std::span<const std::string> new_lines,
                                                  Budget budget) {
  std::vector<std::vector<CharRange>> spans(new_lines.size());
  // Equal ends are settled here, on the strings, so that one edit in a large
  // document costs one pass of comparisons and a search over a few lines.
  // Identical lists end here with nothing marked.
  const size_t n = old_lines.size(), m = new_lines.size();
  size_t prefix = 0;
  while (prefix < n && prefix < m && old_lines[prefix] == new_lines[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && old_lines[n - 1 - suffix] == new_lines[m - 1 - suffix]) {
    ++suffix;
  }
  const std::span<const std::string> old_mid = old_lines.subspan(prefix, n - prefix - suffix);
  const std::span<const std::string> new_mid = new_lines.subspan(prefix, m - prefix - suffix);
  if (new_mid.empty()) return spans;
  const std::vector<std::string_view> old_views(old_mid.begin(), old_mid.end());
  const std::vector<std::string_view> new_views(new_mid.begin(), new_mid.end());

  for (const Op& op : diff(old_views, new_views, budget)) {
    if (op.kind == OpKind::Equal || op.kind == OpKind::Delete) continue;
    for (size_t k = 0; op.new_start + k < op.new_end; ++k) {
      const std::string& new_line = new_mid[op.new_start + k];
      std::vector<CharRange>& out = spans[prefix + op.new_start + k];
      if (op.kind == OpKind::Insert || k >= op.old_end - op.old_start) {
        out = whole_line(new_line);
        continue;
      }
      const std::string& old_line = old_mid[op.old_start + k];
      if (old_line.size() + new_line.size() > kMaxClusterCompareBytes) {
        out = whole_line(new_line);
      } else {
        out = compare_clusters(old_line, new_line);
      }
    }
  }
  return spans;
}

}  // namespace tavrel::diff
