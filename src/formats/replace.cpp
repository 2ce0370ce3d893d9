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
  const std::string& kind = field.kind;
  switch (format) {
    case Format::Yaml:
    case Format::Json:
      if (kind == "null") {
        if (new_value != "null") {
          return Error(i18n::tr("Change the type in source mode", "型別變更請使用原始碼"));
        }
        return Replacement{"null", false};
      }
      if (kind == "boolean") {
        if (new_value != "true" && new_value != "false") {
          return Error(i18n::tr("Enter true or false", "請輸入 true 或 false"));
        }
        return Replacement{std::string(new_value), false};
      }
      if (kind == "number") {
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
      if (kind == "cdata") {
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

const Field* find_by_path(const std::vector<Field>& fields, const std::vector<std::string>& path) {
  for (const Field& f : fields) {
    if (f.path == path) return &f;
  }
  return nullptr;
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
bool reads_back(Format format, const std::vector<Field>& fields, const Field& field, std::string_view new_value) {
  if (format == Format::Xml && field.kind == "string" && !field.label.starts_with('@') &&
      base::trim_white_space(new_value).empty()) {
    return true;
  }
  const Field* found = find_by_path(fields, field.path);
  return found != nullptr && found->value == new_value;
}

Error not_faithful() {
  return Error(i18n::tr("This value would read back differently here; edit it in source mode (F5)",
                        "此值寫入後會讀成不同內容；請使用 F5 原始碼編輯"));
}

}  // namespace

Result<std::string> replace_value(Format format, std::string_view text, const Field& field,
                                  std::string_view new_value) {
  if (!field.editable || field.container) {
    return Error(i18n::tr("Edit this node in source mode (F5)", "此節點請使用 F5 原始碼編輯"));
  }
  Result<std::vector<Field>> current = parse(format, text);
  if (!current) return std::move(current).error();
  const Field* found = find_by_path(*current, field.path);
  if (found == nullptr) return Error(i18n::tr("Node changed; select it again", "節點已改變，請重新選取"));
  if (found->start != field.start || found->end != field.end || found->value != field.value) {
    return Error(i18n::tr("Node was updated; select it again", "節點已更新，請重新選取"));
  }

  const std::string_view old_source = text.substr(field.start, field.end - field.start);
  const std::string_view after = text.substr(field.end);
  Result<Replacement> replacement = build_replacement(format, field, old_source, after, new_value);
  if (!replacement) return std::move(replacement).error();

  std::string result = splice(text, field.start, field.end, replacement->text);
  Result<std::vector<Field>> reparsed = parse(format, result);
  if (!reparsed) return std::move(reparsed).error();
  if (replacement->exact && !reads_back(format, *reparsed, field, new_value)) return not_faithful();
  return result;
}

}  // namespace tavrel::formats
