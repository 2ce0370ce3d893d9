// The views derived from the document for drawing: the filtered recent list,
// the visible fields, the changed fields, the changed character ranges per
// line and the highlighting tokens. The last four are cached; a cache is
// rebuilt only when the document's change stamp (or, for the visible fields,
// the fold state or the filter) differs from what it was built for.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "app/app.h"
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

// Tells, field after field in document order, whether a proper prefix of the
// field's path is a collapsed container. Prefix identifiers are built the way
// Field::id builds a whole path, one segment at a time; consecutive fields
// share most of their prefixes, so each field costs only its new segments
// (folding in a 300,000-field tree stays a single light pass).
class AncestorFolds {
 public:
  explicit AncestorFolds(const FoldSet& collapsed) : collapsed_(collapsed) {}

  bool hidden(const formats::Field& field) {
    if (collapsed_.empty()) return false;
    const std::vector<std::string>& path = field.path;
    const size_t depth = path.size() < 2 ? 0 : path.size() - 1;  // prefixes to look at
    size_t same = 0;  // leading prefixes shared with the previous field, already known
    while (same < depth && same < known_ && (*previous_)[same] == path[same]) ++same;
    id_len_.resize(depth);
    folded_.resize(depth);
    for (size_t k = same; k < depth; ++k) {
      id_.resize(k == 0 ? 1 : id_len_[k - 1]);  // "[" or the previous prefix's id without "]"
      if (k > 0) id_ += ',';
      json::append_encoded_string(id_, path[k]);
      id_len_[k] = id_.size();
      folded_[k] = (k > 0 && folded_[k - 1]) || collapsed_.contains(id_ + "]");
    }
    previous_ = &path;
    known_ = depth;
    return depth > 0 && folded_[depth - 1];
  }

 private:
  const FoldSet& collapsed_;
  const std::vector<std::string>* previous_ = nullptr;  // the last field's path
  size_t known_ = 0;             // its prefixes with entries below
  std::string id_ = "[";         // the id text of the longest known prefix, without "]"
  std::vector<size_t> id_len_;   // id_len_[k]: length of the id text of prefix k + 1
  std::vector<bool> folded_;     // folded_[k]: prefix k + 1 or a shorter one is collapsed
};

bool matches_filter(const formats::Field& field, const std::string& needle) {
  std::string joined;
  for (size_t i = 0; i < field.path.size(); ++i) {
    if (i > 0) joined += '.';
    joined += field.path[i];
  }
  if (base::to_lower(joined).find(needle) != std::string::npos) return true;
  // Sensitive values are never searched: a match would reveal them bit by bit.
  return !field.sensitive && base::to_lower(field.value).find(needle) != std::string::npos;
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

}  // namespace

const std::vector<const formats::Field*>& App::visible_fields() {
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
  const std::string needle = base::to_lower(filter);
  AncestorFolds folds(collapsed);
  for (const formats::Field& field : *document->fields) {
    if (folds.hidden(field)) continue;
    if (!needle.empty() && !matches_filter(field, needle)) continue;
    cache.rows.push_back(&field);
  }
  cache.fields = document->fields;
  cache.fold_version = collapsed.version();
  cache.filter = filter;
  cache.valid = true;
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

  std::unordered_map<std::string, const formats::Field*> saved;
  for (const formats::Field& field : *document->saved_fields) saved[field.id()] = &field;

  std::unordered_set<std::string> current_ids;
  auto mark = [&](const formats::Field& field) {
    std::string id = "[";
    for (size_t k = 0; k < field.path.size(); ++k) {
      if (k > 0) id += ',';
      json::append_encoded_string(id, field.path[k]);
      cache.ids.insert(id + "]");
    }
  };
  for (const formats::Field& field : *document->fields) {
    std::string id = field.id();
    auto it = saved.find(id);
    current_ids.insert(std::move(id));
    if (it == saved.end() || (!field.container && field.value != it->second->value)) mark(field);
  }
  for (const auto& [id, field] : saved) {
    if (current_ids.count(id) == 0) mark(*field);
  }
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
