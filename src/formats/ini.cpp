// The INI reader: the program's own dialect, read line by line. Section headers
// and keys share one set of seen paths, so a key "a" before the first section
// and a later section "[a]" collide. Because a section can never be reopened,
// a key inside a section can only collide within that section: the seen set is
// kept as one set of one-segment paths plus one set for the current section,
// both holding views into the text (no allocation per key). Spans point at values as written so that
// value replacement can rewrite them in place.
#include <unordered_set>

#include "base/unicode.h"
#include "formats/detail/field_rules.h"
#include "formats/detail/readers.h"
#include "i18n/text.h"
#include "json/string_literal.h"

namespace tavrel::formats::detail {

namespace {

bool is_comment_start(std::string_view text) { return text.starts_with('#') || text.starts_with(';'); }

// The length of the value in `v` before a trailing comment, or nothing when a
// quote opened at the value's first character is never closed.
std::optional<size_t> value_length(std::string_view v) {
  char quote = 0;
  bool previous_is_space = false;
  for (size_t i = 0; i < v.size();) {
    const base::Decoded d = base::decode_utf8(v, i);
    const char32_t c = d.code;
    if (quote == 0) {
      if (i == 0) {
        if (c == '"' || c == '\'') {
          quote = static_cast<char>(c);
        } else if (c == '#' || c == ';') {
          return 0;
        }
      } else if ((c == '#' || c == ';') && previous_is_space) {
        return i;
      }
    } else if (quote == '"' && c == '\\') {
      // The escaped character belongs to the string, whatever it is.
      i += d.length;
      if (i >= v.size()) return std::nullopt;
      const base::Decoded escaped = base::decode_utf8(v, i);
      previous_is_space = base::is_white_space(escaped.code);
      i += escaped.length;
      continue;
    } else if (c == static_cast<char32_t>(quote)) {
      quote = 0;
    }
    previous_is_space = base::is_white_space(c);
    i += d.length;
  }
  if (quote != 0) return std::nullopt;
  return v.size();
}

}  // namespace

Result<FieldList> read_ini(std::string_view text, const CancelFlag* cancel) {
  FieldList fields;
  std::unordered_set<std::string_view> top_level;  // section names and keys before any section
  std::unordered_set<std::string_view> section_keys;
  uint32_t section = FieldList::kNone;  // the field of the current section
  bool section_sensitive = false;
  size_t line_start = 0;
  for (size_t n = 1; line_start < text.size(); ++n) {
    if ((n & 0xFFFF) == 0 && is_cancelled(cancel)) return cancelled();
    const size_t newline = text.find('\n', line_start);
    const size_t line_end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view raw = text.substr(line_start, line_end - line_start);
    const size_t offset = line_start;
    line_start = line_end;

    const std::string_view trimmed = base::trim_white_space(raw);
    if (trimmed.empty() || is_comment_start(trimmed)) continue;

    if (trimmed.starts_with('[')) {
      const size_t close = trimmed.find(']');
      if (close == std::string_view::npos) {
        return Error(i18n::tr("INI line {}: section is missing ]", "INI 第 {} 行：區段缺少 ]", n));
      }
      const std::string_view after = base::trim_white_space(trimmed.substr(close + 1));
      if (!after.empty() && !is_comment_start(after)) {
        return Error(
            i18n::tr("INI line {}: unexpected text after the section header", "INI 第 {} 行：區段尾端不合法", n));
      }
      const std::string_view name = base::trim_white_space(trimmed.substr(1, close - 1));
      if (name.empty()) return Error(i18n::tr("Section name cannot be empty", "區段名稱不可空白"));
      section_keys = {};  // a fresh set: clear() would keep a large bucket array
      if (!top_level.insert(name).second) {
        return Error(i18n::tr("INI line {}: duplicate section", "INI 第 {} 行：重複區段", n));
      }
      section_sensitive = segment_is_sensitive(name);
      section = fields.add(FieldList::kNone, name, {}, Kind::Section, offset, offset + raw.size(), true, false,
                           section_sensitive);
      continue;
    }

    const size_t equals = raw.find('=');
    if (equals == std::string_view::npos) {
      return Error(i18n::tr("INI line {}: expected key=value", "INI 第 {} 行：需要 key=value", n));
    }
    const std::string_view key = base::trim_white_space(raw.substr(0, equals));
    if (key.empty()) return Error(i18n::tr("Key name cannot be empty", "鍵名不可空白"));
    std::unordered_set<std::string_view>& seen = section == FieldList::kNone ? top_level : section_keys;
    if (!seen.insert(key).second) {
      return Error(i18n::tr("INI line {}: duplicate key", "INI 第 {} 行：重複鍵", n));
    }

    size_t value_start = equals + 1;
    while (value_start < raw.size() && (raw[value_start] == ' ' || raw[value_start] == '\t')) ++value_start;
    const std::string_view v = raw.substr(value_start);
    const std::optional<size_t> length = value_length(v);
    if (!length) return Error(i18n::tr("INI line {}: unterminated quote", "INI 第 {} 行：引號未關閉", n));
    const std::string_view w = base::trim_white_space_end(v.substr(0, *length));

    std::string value;
    if (w.starts_with('"')) {
      std::optional<std::string> decoded;
      // Only the bare literal counts: JSON white space around it is not allowed here,
      // and W cannot end in any after trimming; a leading one is impossible too.
      decoded = json::decode_string(w);
      if (!decoded) {
        return Error(i18n::tr("INI line {}: malformed quoted string", "INI 第 {} 行：字串格式錯誤", n));
      }
      value = std::move(*decoded);
    } else {
      value = unquote(w);
    }
    const uint64_t start = offset + value_start;
    fields.add(section, key, value, Kind::String, start, start + w.size(), false, true,
               section_sensitive || segment_is_sensitive(key));
  }
  return fields;
}

}  // namespace tavrel::formats::detail
