// The views derived from the document for drawing: the filtered recent list,
// the visible fields, the changed fields, the changed character ranges per
// line and the highlighting tokens. The last four are cached; a cache is
// rebuilt only when the document's change stamp (or, for the visible fields,
// the fold state or the filter) differs from what it was built for.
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

}  // namespace

const std::vector<const formats::Field*>& App::visible_fields() {
  VisibleCache& cache = visible_cache;
  if (!document) {
    cache = VisibleCache{};
    return cache.rows;
  }
  const std::vector<formats::Field>& fields = *document->fields;
  if (cache.valid && cache.stamp == document->stamp && cache.fields == &fields &&
      cache.fold_version == collapsed.version() && cache.filter == filter) {
    return cache.rows;
  }
  cache.rows.clear();
  const std::string needle = base::to_lower(filter);
  for (const formats::Field& field : fields) {
    if (has_collapsed_ancestor(field, collapsed)) continue;
    if (!needle.empty() && !matches_filter(field, needle)) continue;
    cache.rows.push_back(&field);
  }
  cache.stamp = document->stamp;
  cache.fields = &fields;
  cache.fold_version = collapsed.version();
  cache.filter = filter;
  cache.valid = true;
  return cache.rows;
}

const std::unordered_set<std::string>& App::changed_fields() {
  auto& cache = changed_fields_cache;
  if (!document || cache.stamp == document->stamp) return cache.ids;
  cache.ids.clear();
  cache.stamp = document->stamp;
  if (document->work == document->disk) return cache.ids;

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
    cache.lines = diff::changed_spans(document::editor_lines(document->disk), document::editor_lines(document->work));
  }
  return cache.lines;
}

const highlight::LineTokens& App::highlight() {
  auto& cache = highlight_cache;
  if (!document || cache.stamp == document->stamp) return cache.tokens;
  cache.stamp = document->stamp;
  cache.tokens = highlight::scan(document->format, document::editor_lines(document->work));
  return cache.tokens;
}

}  // namespace tavrel::app
