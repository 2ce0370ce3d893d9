// The views derived from the document for drawing: the filtered recent list,
// the visible fields, the changed fields, the changed character ranges per
// line and the highlighting tokens. The last four are cached; a cache is
// rebuilt only when the document's change stamp (or, for the visible fields,
// the fold state or the filter) differs from what it was built for.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "app/app.h"
#include "app/detail/field_ids.h"
#include "base/unicode.h"
#include "json/string_literal.h"

namespace tavrel::app {

std::vector<storage::RecentFile> App::recent_items() const {
  if (filter.empty()) return recent;
  const std::string needle = base::to_lower(filter);
  std::vector<storage::RecentFile> rows;
  for (const storage::RecentFile& row : recent) {
    if (base::to_lower(base::lossy_utf8(row.path)).find(needle) != std::string::npos) rows.push_back(row);
  }
  return rows;
}

namespace {

using detail::IdWalk;

// Joined paths ("server.port"), lower-cased, of fields met in document order
// (each field after its parent), built one segment at a time.
class LowerPathWalk {
 public:
  const std::string& enter(const formats::FieldRef& field) {
    const size_t depth = field.depth();
    if (lengths_.size() <= depth) lengths_.resize(depth + 1);
    text_.resize(depth == 0 ? 0 : lengths_[depth - 1]);
    if (depth > 1) text_ += '.';
    text_ += base::to_lower(field.label());
    lengths_[depth] = text_.size();
    return text_;
  }

 private:
  std::string text_;
  std::vector<size_t> lengths_{0};
};

bool matches_filter(const formats::FieldRef& field, std::string_view lower_path, const std::string& needle) {
  if (lower_path.find(needle) != std::string_view::npos) return true;
  // Sensitive values are never searched: a match would reveal them bit by bit.
  return !field.sensitive() && base::to_lower(field.value()).find(needle) != std::string::npos;
}

// ---- Editor lines without copying the text ----------------------------------------
//
// The views below see a working copy as its editor lines (document::editor_lines:
// leading byte-order marks dropped, CR LF as one break) but read them in place,
// so that an edit of a 10 MiB document touches its lines once, not by copying.

std::string_view without_bom(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Line feeds in `text`, eight bytes at a time: every keystroke in a 10 MiB
// document counts the lines before the edit, so this must run at memory speed.
size_t count_breaks(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  size_t count = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const uint64_t x = word ^ (kOnes * '\n');  // zero bytes where the feeds were
    // High bit set in every byte that is not zero (no carries cross bytes).
    const uint64_t nonzero = ((x & kLow7) + kLow7) | x;
    // One bit per feed at the bottom of its byte; the multiply sums the bytes
    // into the top one (at most 8, no overflow) without a popcount call.
    count += static_cast<size_t>((((~nonzero & ~kLow7) >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

// The editor line that starts at byte `start` of `text` (after a BOM-free start
// or a line feed), and where the next one starts (text.size() + 1 after the last).
struct LineView {
  std::string_view text;
  size_t next = 0;
};
LineView line_at(std::string_view text, size_t start) {
  const size_t feed = text.find('\n', start);
  if (feed == std::string_view::npos) return LineView{text.substr(start), text.size() + 1};
  const size_t end = feed > start && text[feed - 1] == '\r' ? feed - 1 : feed;
  return LineView{text.substr(start, end - start), feed + 1};
}

// The editor line that ends just before byte `end` (at a line feed or the
// text's end), and where it starts.
struct LineBack {
  std::string_view text;
  size_t start = 0;
};
LineBack line_before(std::string_view text, size_t end, bool at_feed) {
  const size_t from = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
  const size_t start = from == std::string_view::npos ? 0 : from + 1;
  size_t stop = end;
  if (at_feed && stop > start && text[stop - 1] == '\r') --stop;
  return LineBack{text.substr(start, stop - start), start};
}

// Bytes the two texts share at their start; word-sized steps first, since a
// keystroke in a 10 MiB document compares megabytes here.
size_t common_prefix(std::string_view a, std::string_view b) {
  const size_t shorter = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + 8 <= shorter && std::memcmp(a.data() + i, b.data() + i, 8) == 0) i += 8;
  while (i < shorter && a[i] == b[i]) ++i;
  return i;
}

// Bytes the two texts share at their end, at most `limit`.
size_t common_suffix(std::string_view a, std::string_view b, size_t limit) {
  size_t i = 0;
  while (i + 8 <= limit && std::memcmp(a.data() + a.size() - i - 8, b.data() + b.size() - i - 8, 8) == 0) i += 8;
  while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

// diff::changed_spans of the editor lines of `disk` and `work`, written into
// `spans` (the previous result, whose lines [marked_from, marked_to) may hold
// ranges; the rest are empty), and the new marked range. The equal lines at
// both ends are found on the texts in place, and changed_spans drops the same
// equal ends itself, so only the lines between become strings: an edit of a
// 10 MiB document costs one pass over it, not a copy of all its lines.
void changed_editor_lines(std::string_view disk_text, std::string_view work_text,
                          std::vector<std::vector<diff::CharRange>>& spans, size_t& marked_from, size_t& marked_to) {
  const std::string_view old_text = without_bom(disk_text);
  const std::string_view new_text = without_bom(work_text);

  // Byte regions: a common head, a common tail that does not overlap it, and
  // the middle of each text between them.
  const size_t head = common_prefix(old_text, new_text);
  const size_t tail = common_suffix(old_text, new_text, std::min(old_text.size(), new_text.size()) - head);
  // Whole lines in the head: those ending with a line feed inside it.
  const size_t head_feed = head == 0 ? std::string_view::npos : old_text.rfind('\n', head - 1);
  const size_t head_end = head_feed == std::string_view::npos ? 0 : head_feed + 1;  // start of the first other line
  const size_t prefix_bytes_lines = count_breaks(old_text.substr(0, head_end));
  // Whole lines in the tail: each line feed in it starts one.
  const std::string_view common_tail = old_text.substr(old_text.size() - tail);
  const size_t tail_feed = common_tail.find('\n');
  const size_t suffix_bytes_lines = tail_feed == std::string_view::npos ? 0 : count_breaks(common_tail);
  const size_t old_mid_end = tail_feed == std::string_view::npos ? old_text.size() : old_text.size() - tail + tail_feed;
  const size_t new_mid_end = tail_feed == std::string_view::npos ? new_text.size() : new_text.size() - tail + tail_feed;
  const size_t n = prefix_bytes_lines + count_breaks(old_text.substr(head_end, old_mid_end - head_end)) + 1 + suffix_bytes_lines;
  const size_t m = prefix_bytes_lines + count_breaks(new_text.substr(head_end, new_mid_end - head_end)) + 1 + suffix_bytes_lines;

  // Past the byte regions, lines may still be equal as editor lines (CR LF
  // against LF, or a line the regions split): compare them one by one.
  size_t prefix = prefix_bytes_lines;
  size_t old_pos = head_end;
  size_t new_pos = head_end;
  while (prefix < n && prefix < m) {
    const LineView a = line_at(old_text, old_pos);
    const LineView b = line_at(new_text, new_pos);
    if (a.text != b.text) break;
    ++prefix;
    old_pos = a.next;
    new_pos = b.next;
  }
  size_t suffix = std::min(suffix_bytes_lines, std::min(n - prefix, m - prefix));
  bool at_feed = suffix > 0;  // the ends below are line feeds, not the texts' ends
  size_t old_end = old_text.size();
  size_t new_end = new_text.size();
  if (suffix == suffix_bytes_lines && suffix > 0) {
    // The suffix's first line starts after the tail's first line feed.
    old_end = old_mid_end;
    new_end = new_mid_end;
  } else if (suffix > 0) {
    // Fewer lines than the tail holds (the prefix took some): count back.
    size_t old_at = old_text.size(), new_at = new_text.size();
    for (size_t k = 0; k < suffix; ++k) {
      old_at = old_text.rfind('\n', old_at - 1);
      new_at = new_text.rfind('\n', new_at - 1);
    }
    old_end = old_at;
    new_end = new_at;
  }
  while (suffix < n - prefix && suffix < m - prefix) {
    const LineBack a = line_before(old_text, old_end, at_feed);
    const LineBack b = line_before(new_text, new_end, at_feed);
    if (a.text != b.text) break;
    ++suffix;
    if (a.start == 0 || b.start == 0) break;  // one text has no line left: the limits end the loop too
    old_end = a.start - 1;
    new_end = b.start - 1;
    at_feed = true;
  }

  auto middle = [](std::string_view text, size_t pos, size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (size_t k = 0; k < count; ++k) {
      const LineView line = line_at(text, pos);
      lines.emplace_back(line.text);
      pos = line.next;
    }
    return lines;
  };
  const std::vector<std::string> old_mid = middle(old_text, old_pos, n - prefix - suffix);
  const std::vector<std::string> new_mid = middle(new_text, new_pos, m - prefix - suffix);
  std::vector<std::vector<diff::CharRange>> mid = diff::changed_spans(old_mid, new_mid);

  // Only the previous middle can hold ranges: clear it, and every line of the
  // resized list is empty again before the new middle goes in.
  for (size_t i = marked_from; i < marked_to && i < spans.size(); ++i) spans[i].clear();
  spans.resize(m);
  std::move(mid.begin(), mid.end(), spans.begin() + static_cast<std::ptrdiff_t>(prefix));
  marked_from = prefix;
  marked_to = prefix + mid.size();
}

// Updates highlighting tokens for one change of the working copy (offsets in
// the file text, as Document::Change gives them).
void rescan_change(formats::Format format, std::string_view work, const document::Change& change,
                   highlight::LineTokens& tokens) {
  const size_t first = count_breaks(work.substr(0, change.offset));
  const size_t new_count = 1 + count_breaks(work.substr(change.offset, change.inserted));
  const size_t new_total = first + new_count + count_breaks(work.substr(change.offset + change.inserted));
  const size_t old_total = tokens.size();
  // The old text had the same lines outside the change; what is left over is its share.
  const size_t old_count = old_total + new_count - new_total;
  const size_t line_start = first == 0 ? 0 : work.rfind('\n', change.offset - 1) + 1;
  size_t pos = line_start;
  const std::string_view text = work;
  highlight::rescan(format, tokens, highlight::Edit{first, old_count, new_count, new_total}, [&](size_t i) {
    LineView line = line_at(text, pos);
    pos = line.next;
    if (i == 0) return without_bom(line.text);
    return line.text;
  });
}

// ---- Changed fields ---------------------------------------------------------------

// The ids that differ between a saved tree and the current one: a field whose
// path the other tree lacks, or a scalar whose value changed, each with its
// ancestors. The two trees are walked together, siblings matched by their
// segment (in order when both sides list the same segments, as after most
// edits), so nothing is hashed but the segments of sibling lists that differ
// and the ids of what is marked.
class ChangedFields {
 public:
  ChangedFields(const formats::FieldList& saved, const formats::FieldList& current,
                std::unordered_set<std::string>& ids)
      : saved_{saved, subtree_ends(saved)}, current_{current, subtree_ends(current)}, ids_(ids) {}

  void run() { compare(formats::FieldList::kNone, formats::FieldList::kNone, 0); }

 private:
  struct Tree {
    const formats::FieldList& list;
    std::vector<uint32_t> ends;  // ends[i]: one past the fields inside field i
  };
  struct Level {
    std::vector<uint32_t> saved;
    std::vector<uint32_t> current;
    std::vector<std::string> saved_labels;
    std::vector<std::string> current_labels;
  };

  static std::vector<uint32_t> subtree_ends(const formats::FieldList& list) {
    const uint32_t count = static_cast<uint32_t>(list.size());
    std::vector<uint32_t> ends(count, count);
    std::vector<std::pair<uint32_t, uint32_t>> open;  // (index, depth) of fields not closed yet
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t depth = list[i].depth();
      while (!open.empty() && open.back().second >= depth) {
        ends[open.back().first] = i;
        open.pop_back();
      }
      open.emplace_back(i, depth);
    }
    return ends;
  }

  // The children of `parent` (kNone: the top level), with their segments.
  static void children(const Tree& tree, uint32_t parent, std::vector<uint32_t>& out,
                       std::vector<std::string>& labels) {
    out.clear();
    const bool top = parent == formats::FieldList::kNone;
    const uint32_t end = top ? static_cast<uint32_t>(tree.list.size()) : tree.ends[parent];
    for (uint32_t i = top ? 0 : parent + 1; i < end; i = tree.ends[i]) out.push_back(i);
    labels.resize(out.size());
    for (size_t k = 0; k < out.size(); ++k) labels[k] = tree.list[out[k]].label();
  }

  // Compares the children of two fields of the same path (or the two top levels).
  void compare(uint32_t saved_parent, uint32_t current_parent, size_t level) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    Level& l = levels_[level];  // a deque: growing it below keeps this
    children(saved_, saved_parent, l.saved, l.saved_labels);
    children(current_, current_parent, l.current, l.current_labels);
    if (l.saved_labels == l.current_labels) {
      for (size_t k = 0; k < l.current.size(); ++k) pair(l.saved[k], l.current[k], level);
      return;
    }
    // By segment; a repeated one stands for its last saved field.
    std::unordered_map<std::string_view, size_t> by_label;
    for (size_t k = 0; k < l.saved.size(); ++k) by_label[l.saved_labels[k]] = k;
    std::vector<bool> matched(l.saved.size(), false);
    for (size_t k = 0; k < l.current.size(); ++k) {
      auto it = by_label.find(l.current_labels[k]);
      if (it == by_label.end()) {
        mark(current_, l.current[k]);
        continue;
      }
      matched[it->second] = true;
      pair(l.saved[it->second], l.current[k], level);
    }
    for (size_t k = 0; k < l.saved.size(); ++k) {
      if (!matched[by_label.at(l.saved_labels[k])]) mark(saved_, l.saved[k]);
    }
  }

  void pair(uint32_t saved, uint32_t current, size_t level) {
    const formats::FieldRef field = current_.list[current];
    if (!field.container() && field.value() != saved_.list[saved].value()) mark(current_, current);
    compare(saved, current, level + 1);
  }

  // Marks a field, everything inside it and its ancestors. The set stays
  // closed under ancestors, so the ancestors stop at the first one present.
  void mark(const Tree& tree, uint32_t index) {
    std::vector<uint32_t> chain;
    for (uint32_t at = tree.list[index].parent(); at != formats::FieldList::kNone; at = tree.list[at].parent()) {
      chain.push_back(at);
    }
    IdWalk walk;
    for (size_t k = chain.size(); k-- > 0;) walk.enter(tree.list[chain[k]]);
    walk.enter(tree.list[index]);
    for (size_t k = walk.depth(); k-- > 1;) {
      if (!ids_.insert(walk.id(k)).second) break;
    }
    ids_.insert(walk.id());
    for (uint32_t i = index + 1; i < tree.ends[index]; ++i) {
      walk.enter(tree.list[i]);
      ids_.insert(walk.id());
    }
  }

  Tree saved_;
  Tree current_;
  std::unordered_set<std::string>& ids_;
  std::deque<Level> levels_;  // scratch lists per depth, reused across siblings
};

}  // namespace

const std::vector<formats::FieldRef>& App::visible_fields() {
  VisibleCache& cache = visible_cache;
  if (!document) {
    cache = VisibleCache{};
    return cache.rows;
  }
  if (cache.valid && cache.fields == document->fields && cache.fold_version == collapsed.version() &&
      cache.filter == filter) {
    return cache.rows;
  }
  cache.rows.clear();
  cache.fields = document->fields;
  cache.fold_version = collapsed.version();
  cache.filter = filter;
  cache.valid = true;

  // One walk in document order. The fields inside a field follow it and are
  // all deeper, so a subtree is a run of the list. Which containers are
  // collapsed is read off the fold set's tree of segments on the way down:
  // a field whose path no collapsed id goes through is taken with its whole
  // subtree at once, no lookups inside; a collapsed one is taken without it;
  // only the fields on the way to a collapsed id are stepped into.
  const formats::FieldList& list = *cache.fields;
  const uint32_t count = static_cast<uint32_t>(list.size());
  const std::string needle = base::to_lower(filter);
  std::vector<formats::FieldRef> rows;
  rows.swap(cache.rows);  // a local vector keeps its end in a register
  LowerPathWalk paths;
  // Adds the fields [first, last) that pass the filter.
  auto take = [&](uint32_t first, uint32_t last) {
    if (needle.empty()) {
      for (uint32_t i = first; i < last; ++i) rows.emplace_back(list, i);
      return;
    }
    for (uint32_t i = first; i < last; ++i) {
      const formats::FieldRef field = list[i];
      if (matches_filter(field, paths.enter(field), needle)) rows.push_back(field);
    }
  };
  // One past the subtree of the field at `index`, of depth `depth`.
  auto subtree_end = [&](uint32_t index, uint32_t depth) {
    uint32_t i = index + 1;
    while (i < count && list[i].depth() > depth) ++i;
    return i;
  };
  if (collapsed.empty()) {
    if (needle.empty()) rows.reserve(count);
    take(0, count);
  } else {
    std::vector<uint32_t> node_at{FoldSet::kRoot};  // node_at[d]: the node of the field stepped into at depth d
    for (uint32_t i = 0; i < count;) {
      const formats::FieldRef field = list[i];
      const uint32_t depth = field.depth();
      const uint32_t parent = depth >= 1 && depth <= node_at.size() ? node_at[depth - 1] : FoldSet::kNoNode;
      const uint32_t node = parent != FoldSet::kNoNode && collapsed.has_children(parent)
                                ? collapsed.child(parent, field.label())
                                : FoldSet::kNoNode;
      if (node == FoldSet::kNoNode) {
        const uint32_t end = subtree_end(i, depth);
        take(i, end);
        i = end;
      } else if (collapsed.collapsed(node)) {
        take(i, i + 1);
        i = subtree_end(i, depth);
      } else {
        take(i, i + 1);
        node_at.resize(depth + 1);
        node_at[depth] = node;
        ++i;
      }
    }
  }
  cache.rows.swap(rows);
  return cache.rows;
}

const std::unordered_set<std::string>& App::changed_fields() {
  auto& cache = changed_fields_cache;
  if (!document) return cache.ids;
  // The set depends on the two trees and, through the shortcut below, on
  // whether the texts are equal; not on the stamp.
  const bool same_text = !document->unsaved();
  if (cache.valid && cache.fields == document->fields && cache.saved_fields == document->saved_fields &&
      cache.same_text == same_text) {
    return cache.ids;
  }
  cache.ids.clear();
  cache.fields = document->fields;
  cache.saved_fields = document->saved_fields;
  cache.same_text = same_text;
  cache.valid = true;
  if (same_text) return cache.ids;

  // One shared tree: nothing differs.
  if (cache.fields == cache.saved_fields) return cache.ids;
  ChangedFields(*cache.saved_fields, *cache.fields, cache.ids).run();
  return cache.ids;
}

const std::vector<std::vector<diff::CharRange>>& App::changed_lines() {
  auto& cache = changed_lines_cache;
  if (!document || cache.stamp == document->stamp) return cache.lines;
  cache.stamp = document->stamp;
  if (!document->unsaved()) {
    cache.lines.clear();
    cache.marked_from = cache.marked_to = 0;
  } else {
    changed_editor_lines(document->disk, document->work, cache.lines, cache.marked_from, cache.marked_to);
  }
  return cache.lines;
}

const highlight::LineTokens& App::highlight() {
  auto& cache = highlight_cache;
  if (!document || cache.stamp == document->stamp) return cache.tokens;
  std::optional<document::Change> change;
  if (cache.stamp && cache.format == document->format) change = document->change_since(*cache.stamp);
  if (change) {
    rescan_change(document->format, document->work, *change, cache.tokens);
  } else {
    cache.tokens = highlight::scan(document->format, document::editor_lines(document->work));
  }
  cache.stamp = document->stamp;
  cache.format = document->format;
  return cache.tokens;
}

}  // namespace tavrel::app
