// Field paths from the command line and the in-place edits of --set. A path
// is either the JSON array that --fields prints or the dotted name people
// type; the dotted form can be ambiguous (a key may hold a dot), which is
// refused rather than guessed.
#include "main/edit.h"

#include <optional>

#include "formats/replace.h"
#include "i18n/text.h"
#include "json/string_literal.h"

namespace tavrel::main {

namespace {

using base::Error;
using base::Result;
using formats::Field;
using i18n::tr;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view text, size_t i) {
  while (i < text.size() && is_json_space(text[i])) ++i;
  return i;
}

// A JSON array of strings at the start of `text`; `end` receives the offset
// just after its closing bracket. Nothing when the text does not start with one.
std::optional<std::vector<std::string>> parse_json_path(std::string_view text, size_t& end) {
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '[') return std::nullopt;
  std::vector<std::string> segments;
  i = skip_space(text, i + 1);
  if (i < text.size() && text[i] == ']') {
    end = i + 1;
    return segments;
  }
  while (i < text.size() && text[i] == '"') {
    size_t close = i + 1;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= text.size()) return std::nullopt;
    std::optional<std::string> segment = json::decode_string(text.substr(i, close - i + 1));
    if (!segment) return std::nullopt;
    segments.push_back(std::move(*segment));
    i = skip_space(text, close + 1);
    if (i < text.size() && text[i] == ']') {
      end = i + 1;
      return segments;
    }
    if (i >= text.size() || text[i] != ',') return std::nullopt;
    i = skip_space(text, i + 1);
  }
  return std::nullopt;
}

bool is_index_segment(std::string_view segment) {
  if (segment.size() < 3 || segment.front() != '[' || segment.back() != ']') return false;
  for (char c : segment.substr(1, segment.size() - 2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Error not_a_path(std::string_view text) {
  return Error(tr("Not a field path: {}; write a JSON array of strings such as [\"server\",\"port\"] or a dotted "
                  "name such as server.port",
                  "不是欄位路徑：{}；請寫成字串 JSON 陣列（例如 [\"server\",\"port\"]）或以點連接的名稱（例如 server.port）",
                  text));
}

}  // namespace

Result<Assignment> parse_assignment(std::string_view text) {
  size_t end = 0;
  if (parse_json_path(text, end)) {
    const size_t equals = skip_space(text, end);
    if (equals < text.size() && text[equals] == '=') {
      return Assignment{std::string(text.substr(0, end)), std::string(text.substr(equals + 1))};
    }
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return Error(tr("--set needs PATH=VALUE, not {}", "--set 需要 PATH=VALUE，而不是 {}", text));
  }
  return Assignment{std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

std::string dotted_name(const std::vector<std::string>& segments) {
  std::string name;
  for (const std::string& segment : segments) {
    if (!name.empty() && !is_index_segment(segment)) name += '.';
    name += segment;
  }
  return name;
}

Result<formats::FieldRef> find_field(const formats::FieldList& fields, std::string_view path) {
  size_t end = 0;
  if (std::optional<std::vector<std::string>> segments = parse_json_path(path, end)) {
    if (skip_space(path, end) != path.size()) return not_a_path(path);
    const uint32_t index = fields.find(*segments);
    if (index == formats::FieldList::kNone) return Error(tr("No field has the path {}", "沒有路徑為 {} 的欄位", path));
    return fields[index];
  }
  if (path.empty() || path.front() == '[') return not_a_path(path);

  // Fields come in pre-order, so each one's dotted name is its parent's (the
  // last one named at the depth above) with its own segment appended.
  std::vector<std::string> names;  // names[d]: dotted name of the latest field at depth d + 1
  uint32_t found = formats::FieldList::kNone;
  size_t matches = 0;
  for (formats::FieldRef field : fields) {
    const uint32_t depth = field.depth();
    if (depth == 0) continue;  // no segment: never a dotted name
    if (names.size() < depth) names.resize(depth);
    std::string& name = names[depth - 1];
    name.clear();
    if (depth > 1) name = names[depth - 2];
    const std::string segment = field.label();
    if (!name.empty() && !is_index_segment(segment)) name += '.';
    name += segment;
    if (name == path) {
      if (found == formats::FieldList::kNone) found = field.index();
      ++matches;
    }
  }
  if (found == formats::FieldList::kNone) return Error(tr("No field has the path {}", "沒有路徑為 {} 的欄位", path));
  if (matches > 1) {
    return Error(tr("{} names {} fields; give the path as the JSON array that --fields prints, such as {}",
                    "{} 對應到 {} 個欄位；請改用 --fields 印出的 JSON 陣列路徑，例如 {}", path, matches,
                    fields[found].id()));
  }
  return fields[found];
}

Result<std::vector<std::string>> apply_assignments(document::Document& document,
                                                   const std::vector<Assignment>& assignments) {
  const std::string original = document.work;
  std::vector<std::string> lines;
  for (const Assignment& assignment : assignments) {
    Result<formats::FieldRef> found = find_field(*document.fields, assignment.path);
    Error failure;
    if (!found) {
      failure = std::move(found).error();
    } else {
      // Copied: set_work replaces the field list the reference reads.
      const Field field = found->copy();
      const std::string name = dotted_name(field.path);
      // A secret typed on the command line is not echoed into logs.
      const std::string shown = field.sensitive ? std::string("••••••••") : assignment.value;
      if (field.container) {
        failure = Error(tr("{} is a container ({}); name one of its values", "{} 是容器（{}）；請指定其中的值", name,
                           formats::kind_name(field.kind)));
      } else if (field.value == assignment.value) {
        lines.push_back(tr("{} is already {}; nothing to change", "{} 已是 {}，無須變更", name, shown));
        continue;
      } else if (Result<std::string> text = formats::replace_value(document.format, document.work, *document.fields,
                                                                   field, assignment.value)) {
        document.set_work(std::move(*text));
        lines.push_back(tr("Set {} to {}", "已將 {} 設為 {}", name, shown));
        continue;
      } else {
        failure = Error(tr("Cannot set {}", "無法設定 {}", name), std::move(text).error());
      }
    }
    // All or nothing: the earlier assignments of this run are taken back.
    if (document.work != original) document.set_work(original);
    return failure;
  }
  return lines;
}

}  // namespace tavrel::main
