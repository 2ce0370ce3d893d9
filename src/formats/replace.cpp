// replace_value: re-locate the field in a fresh parse, check the typed value
// against the field's kind, write it into the span, and parse the result.
// After the re-parse the field must read back as exactly what was typed, so a
// value the format would fold, normalise or lose is refused instead of being
// written silently changed.
#include "formats/replace.h"

#include "base/unicode.h"
#include "i18n/text.h"
#include "json/strict.h"
#include "json/string_literal.h"

namespace tavrel::formats {

namespace {

// A decimal floating-point number the way a standard text-to-double
// conversion reads it: sign, digits with an optional point, optional exponent
// with digits, or inf / infinity / nan in any case. No blanks, underscores or
// hexadecimal.
bool is_decimal_number(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string word = base::ascii_lower(s.substr(i));
  if (word == "inf" || word == "infinity" || word == "nan") return true;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// One JSON number, optionally surrounded by JSON white space.
bool is_json_number(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return false;
  const char c = s[first];
  if (c != '-' && (c < '0' || c > '9')) return false;
  return !json::check_strict(s).has_value();
}

// The five XML entities. Attribute values additionally get character
// references for tab, line feed and carriage return, and text for carriage
// return, because the reader would otherwise normalise those characters away.
std::string xml_escape(std::string_view value, bool attribute) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

// Single quotes fold line breaks and cannot hold control characters, and the
// shared unquoting drops apostrophes at either end; such values get double
// quotes instead, which carry any text.
bool fits_single_quotes(std::string_view value) {
  if (value.starts_with('\'') || value.ends_with('\'')) return false;
  for (const char c : value) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::string single_quoted(std::string_view value) {
  std::string out = "'";
  for (const char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// The replacement text for `new_value`, or the message of the check it fails.
// `exact` tells whether the field must read back as `new_value` afterwards.
struct Replacement {
  std::string text;
  bool exact = true;
};

Result<Replacement> build_replacement(Format format, const Field& field, std::string_view old_source,
                                      std::string_view after, std::string_view new_value) {
  const Kind kind = field.kind;
  switch (format) {
    case Format::Yaml:
    case Format::Json:
      if (kind == Kind::Null) {
        if (new_value != "null") {
          return Error(i18n::tr("Change the type in source mode", "型別變更請使用原始碼"));
        }
        return Replacement{"null", false};
      }
      if (kind == Kind::Boolean) {
        if (new_value != "true" && new_value != "false") {
          return Error(i18n::tr("Enter true or false", "請輸入 true 或 false"));
        }
        return Replacement{std::string(new_value), false};
      }
      if (kind == Kind::Number) {
        if (format == Format::Yaml && !is_decimal_number(new_value)) {
          return Error(i18n::tr("Enter a number", "請輸入數字"));
        }
        if (format == Format::Json && !is_json_number(new_value)) {
          return Error(i18n::tr("Enter a valid JSON number", "請輸入有效 JSON 數字"));
        }
        return Replacement{std::string(new_value), false};
      }
      if (format == Format::Yaml && old_source.starts_with('\'') && fits_single_quotes(new_value)) {
        return Replacement{single_quoted(new_value)};
      }
      return Replacement{json::encode_string(new_value)};
    case Format::Xml:
      if (kind == Kind::Cdata) {
        if (new_value.find("]]>") != std::string_view::npos) {
          return Error(i18n::tr("CDATA cannot contain ]]>", "CDATA 不能包含 ]]>"));
        }
        return Replacement{std::string(new_value)};
      }
      return Replacement{xml_escape(new_value, field.label.starts_with('@'))};
    case Format::Ini: {
      std::string out = json::encode_string(new_value);
      // Without the blank a comment right after the value would become part of it.
      if (after.starts_with('#') || after.starts_with(';')) out += ' ';
      return Replacement{std::move(out)};
    }
  }
  return Replacement{std::string(new_value)};
}

std::string splice(std::string_view text, uint64_t start, uint64_t end, std::string_view middle) {
  std::string out;
  out.reserve(text.size() - (end - start) + middle.size());
  out.append(text.substr(0, start));
  out.append(middle);
  out.append(text.substr(end));
  return out;
}

// True when the edited field reads back as the typed value. A blank XML text
// disappears from the tree by design, so clearing one is accepted as is.
bool reads_back(Format format, const FieldList& fields, const Field& field, std::string_view new_value) {
  if (format == Format::Xml && field.kind == Kind::String && !field.label.starts_with('@') &&
      base::trim_white_space(new_value).empty()) {
    return true;
  }
  const uint32_t found = fields.find(field.path);
  return found != FieldList::kNone && fields[found].value() == new_value;
}

bool editable(const Field& field) { return field.editable && !field.container; }

Error source_mode_only() { return Error(i18n::tr("Edit this node in source mode (F5)", "此節點請使用 F5 原始碼編輯")); }

Error not_faithful() {
  return Error(i18n::tr("This value would read back differently here; edit it in source mode (F5)",
                        "此值寫入後會讀成不同內容；請使用 F5 原始碼編輯"));
}

// ---- Large YAML documents ----------------------------------------------------
//
// Parsing 10 MiB of YAML takes seconds, so a value edit in a large YAML
// document re-reads only the top-level entry it lies in: the text from that
// entry's key line to the next top-level key line. The entry is first read
// alone as it stands, and only when that gives exactly the fields the whole
// document gave for it (so nothing around it changes how it reads) is the
// edited entry read alone too and its fields put in place of the old ones.
// A replacement is one scalar on one line, so it cannot reach past its entry.

constexpr size_t kChunkedYamlBytes = 16 * 1024;

size_t line_start(std::string_view text, size_t offset) {
  if (offset == 0) return 0;
  const size_t newline = text.rfind('\n', offset - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// Where the top-level key line at or before `offset` starts: the last line
// that begins in column 0 with something other than a blank or a comment.
std::optional<size_t> key_line_before(std::string_view text, size_t offset) {
  for (size_t at = line_start(text, offset);; at = line_start(text, at - 1)) {
    if (at < text.size() && std::string_view(" \t#\r\n").find(text[at]) == std::string_view::npos) return at;
    if (at == 0) return std::nullopt;
  }
}

// Whether the first `count` fields of `part`, read alone from offset `at` of
// the whole text, are the fields [first, first + count) of `whole`.
bool reads_the_same(const FieldList& whole, uint32_t first, const FieldList& part, uint32_t count, uint64_t at) {
  if (first + count > whole.size() || count > part.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const FieldRef a = whole[first + i];
    const FieldRef b = part[i];
    const uint32_t parent = b.parent() == FieldList::kNone ? FieldList::kNone : b.parent() + first;
    if (a.parent() != parent || a.depth() != b.depth() || a.kind() != b.kind() || a.start() != b.start() + at ||
        a.end() != b.end() + at || a.container() != b.container() || a.editable() != b.editable() ||
        a.sensitive() != b.sensitive() || a.value() != b.value() || a.label() != b.label()) {
      return false;
    }
  }
  return true;
}

struct ChunkEdit {
  std::string text;
  FieldList fields;
};

// The edit made by re-reading one top-level entry, or nothing when the entry
// cannot be read alone faithfully (the caller then parses the whole text).
// Fails when the edited entry does not read back as typed.
std::optional<Result<ChunkEdit>> edit_in_chunk(std::string_view text, const FieldList& current, uint32_t index,
                                               const Field& field, const Replacement& replacement,
                                               std::string_view new_value) {
  uint32_t top = index;
  while (current[top].parent() != FieldList::kNone) top = current[top].parent();
  uint32_t next = top + 1;
  while (next < current.size() && current[next].depth() > 1) ++next;
  const std::optional<size_t> chunk_start = key_line_before(text, current[top].start());
  if (!chunk_start) return std::nullopt;
  size_t chunk_end = text.size();
  if (next < current.size()) {
    const std::optional<size_t> next_key = key_line_before(text, current[next].start());
    if (!next_key || *next_key <= field.end) return std::nullopt;
    chunk_end = *next_key;
  }
  const std::string_view chunk = text.substr(*chunk_start, chunk_end - *chunk_start);
  // Where a node ends can depend on whether another key follows, so an entry
  // that has one is read with a stand-in key after it, then its field dropped.
  const bool followed = next < current.size();
  const std::string stand_in = !followed ? "" : current[top].label() == "a" ? "b: 0\n" : "a: 0\n";
  const size_t entry_fields = next - top;
  Result<FieldList> before = parse(Format::Yaml, std::string(chunk) + stand_in);
  if (!before || before->size() != entry_fields + (followed ? 1 : 0) ||
      !reads_the_same(current, top, *before, entry_fields, *chunk_start)) {
    return std::nullopt;
  }
  const std::string edited = splice(chunk, field.start - *chunk_start, field.end - *chunk_start, replacement.text);
  Result<FieldList> after = parse(Format::Yaml, edited + stand_in);
  if (!after) return std::nullopt;
  if (followed) *after = after->splice(after->size() - 1, after->size(), FieldList(), 0, 0);
  if (replacement.exact && !reads_back(Format::Yaml, *after, field, new_value)) {
    return Result<ChunkEdit>(not_faithful());
  }
  const int64_t shift = static_cast<int64_t>(edited.size()) - static_cast<int64_t>(chunk.size());
  ChunkEdit out;
  out.text = splice(text, field.start, field.end, replacement.text);
  out.fields = current.splice(top, next, *after, *chunk_start, shift);
  return Result<ChunkEdit>(std::move(out));
}

}  // namespace

Result<std::string> replace_value(Format format, std::string_view text, const Field& field,
                                  std::string_view new_value) {
  // Refused before the text is read, as the overload below would.
  if (!editable(field)) return source_mode_only();
  Result<FieldList> current = parse(format, text);
  if (!current) return std::move(current).error();
  return replace_value(format, text, *current, field, new_value);
}

Result<std::string> replace_value(Format format, std::string_view text, const FieldList& current, const Field& field,
                                  std::string_view new_value, FieldList* new_fields) {
  if (!editable(field)) return source_mode_only();
  const uint32_t index = current.find(field.path);
  if (index == FieldList::kNone) return Error(i18n::tr("Node changed; select it again", "節點已改變，請重新選取"));
  const FieldRef found = current[index];
  if (found.start() != field.start || found.end() != field.end || found.value() != field.value) {
    return Error(i18n::tr("Node was updated; select it again", "節點已更新，請重新選取"));
  }

  const std::string_view old_source = text.substr(field.start, field.end - field.start);
  const std::string_view after = text.substr(field.end);
  Result<Replacement> replacement = build_replacement(format, field, old_source, after, new_value);
  if (!replacement) return std::move(replacement).error();

  if (format == Format::Yaml && text.size() >= kChunkedYamlBytes) {
    if (std::optional<Result<ChunkEdit>> edit = edit_in_chunk(text, current, index, field, *replacement, new_value)) {
      if (!*edit) return std::move(*edit).error();
      if (new_fields != nullptr) *new_fields = std::move((*edit)->fields);
      return std::move((*edit)->text);
    }
  }

  std::string result = splice(text, field.start, field.end, replacement->text);
  Result<FieldList> reparsed = parse(format, result);
  if (!reparsed) return std::move(reparsed).error();
  if (replacement->exact && !reads_back(format, *reparsed, field, new_value)) return not_faithful();
  if (new_fields != nullptr) *new_fields = std::move(*reparsed);
  return result;
}

}  // namespace tavrel::formats
