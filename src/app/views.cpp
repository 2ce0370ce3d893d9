// The views derived from the document for drawing: the filtered recent list,
// the visible fields, the changed fields, the changed character ranges per
// line and the highlighting tokens. The last four are cached; a cache is
// rebuilt only when the document's change stamp (or, for the visible fields,
// the fold state or the filter) differs from what it was built for.
#include <algorithm>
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

// True when a proper prefix of the path is a collapsed container. Prefix
// identifiers are built the way Field::id builds a whole path, one segment
// at a time.
bool has_collapsed_ancestor(const formats::Field& field, const FoldSet& collapsed) {
  if (collapsed.empty() || field.path.size() < 2) return false;
  std::string id = "[";
  for (size_t k = 0; k + 1 < field.path.size(); ++k) {
    if (k > 0) id += ',';
    json::append_encoded_string(id, field.path[k]);
    if (collapsed.contains(id + "]")) return true;
  }
  return false;
}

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

size_t count_breaks(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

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

// diff::changed_spans of the editor lines of `disk` and `work`, with the equal
// lines at both ends found on the texts in place; changed_spans itself drops
// the same equal ends first, so only the middle needs to become strings.
std::vector<std::vector<diff::CharRange>> changed_editor_lines(std::string_view disk_text, std::string_view work_text) {
  const std::string_view old_text = without_bom(disk_text);
  const std::string_view new_text = without_bom(work_text);
  const size_t n = count_breaks(old_text) + 1;
  const size_t m = count_breaks(new_text) + 1;

  // Leading lines: those whose bytes and line feed are all common are equal;
  // the lines after them are compared as editor lines (CR LF against LF).
  const size_t shorter = std::min(old_text.size(), new_text.size());
  size_t common = 0;
  while (common < shorter && old_text[common] == new_text[common]) ++common;
  const size_t through = common == 0 ? std::string_view::npos : old_text.rfind('\n', common - 1);
  size_t prefix = through == std::string_view::npos ? 0 : count_breaks(old_text.substr(0, through + 1));
  size_t old_pos = through == std::string_view::npos ? 0 : through + 1;
  size_t new_pos = old_pos;
  while (prefix < n && prefix < m) {
    const LineView a = line_at(old_text, old_pos);
    const LineView b = line_at(new_text, new_pos);
    if (a.text != b.text) break;
    ++prefix;
    old_pos = a.next;
    new_pos = b.next;
  }

  // Trailing lines, within what the prefix left: the same from the end.
  size_t suffix = 0;
  size_t old_end = old_text.size();
  size_t new_end = new_text.size();
  bool at_feed = false;  // the ends are line feeds (not the texts' ends)
  {
    size_t tail = 0;
    while (tail < shorter && old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail]) ++tail;
    // Whole lines inside the common tail: each line feed in it starts one.
    const std::string_view common_tail = old_text.substr(old_text.size() - tail);
    const size_t first_feed = common_tail.find('\n');
    if (first_feed != std::string_view::npos) {
      const size_t lines = count_breaks(common_tail);
      const size_t limit = std::min(n - prefix, m - prefix);
      if (lines <= limit) {
        suffix = lines;
        old_end = old_text.size() - tail + first_feed;
        new_end = new_text.size() - tail + first_feed;
        at_feed = true;
      }
    }
  }
  while (suffix < n - prefix && suffix < m - prefix) {
    const LineBack a = line_before(old_text, old_end, at_feed);
    const LineBack b = line_before(new_text, new_end, at_feed);
    if (a.text != b.text) break;
    ++suffix;
    if (a.start == 0 || b.start == 0) break;  // cannot happen within the limits: one text has no line left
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
  std::vector<std::vector<diff::CharRange>> spans(m);
  std::vector<std::vector<diff::CharRange>> mid = diff::changed_spans(old_mid, new_mid);
  std::move(mid.begin(), mid.end(), spans.begin() + static_cast<std::ptrdiff_t>(prefix));
  return spans;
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
  for (const formats::Field& field : *document->fields) {
    if (has_collapsed_ancestor(field, collapsed)) continue;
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
  const bool same_text = document->work == document->disk;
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
  if (document->work == document->disk) {
    cache.lines.clear();
  } else {
    cache.lines = changed_editor_lines(document->disk, document->work);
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
