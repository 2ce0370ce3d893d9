/*
 * Chooses a format from a file name or a format name, provides the shared field helpers for
 * sensitivity and unquoting, and turns a document text into its field list. parse enforces the
 * size limit, strips a leading byte-order mark and dispatches to the reader for the format. It
 * then shifts every span by the removed bytes, so that spans count from the start of the text the
 * caller passed.
 */
#include "formats/format.h"

#include <array>

#include "base/unicode.h"
#include "formats/detail/field_rules.h"
#include "formats/detail/readers.h"
#include "i18n/text.h"
#include "json/string_literal.h"

namespace tavrel::formats {

namespace {

Error unsupported_extension() {
  return Error(
      i18n::tr("Unsupported extension; choose YAML, JSON, XML or INI", "不支援的副檔名；請選 YAML、JSON、XML 或 INI"));
}

}  // namespace

// ---- Format -----------------------------------------------------------------

Result<Format> Format::infer(const std::filesystem::path& path) {
  // Only the last path component counts; an empty name, "." and ".." have no extension.
  const std::filesystem::path last = path.filename();
  const std::string name = last.native();
  if (name.empty() || name == "." || name == "..") return unsupported_extension();
  // The extension is whatever follows the last dot, matched without regard to ASCII case:
  // "app.config.YML" gives yml and so YAML.
  const size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".json" has none.
  if (dot == std::string::npos || dot == 0) return unsupported_extension();
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // An extension that is not valid UTF-8 is refused before it is lowered.
  if (base::find_invalid_utf8(extension)) return unsupported_extension();
  const std::string lower = base::ascii_lower(extension);
  if (lower == "yaml" || lower == "yml") return Format(Yaml);
  if (lower == "json") return Format(Json);
  if (lower == "xml") return Format(Xml);
  if (lower == "ini") return Format(Ini);
  return unsupported_extension();
}

Result<Format> Format::from_name(std::string_view name) {
  // Trims and lowers the name, then reuses infer on "file.<name>": " Json " becomes file.json and
  // gives JSON.
  const std::string lower = base::ascii_lower(base::trim_white_space(name));
  return infer(std::filesystem::path("file." + lower));
}

std::string_view Format::name() const {
  static constexpr std::array<std::string_view, 4> kNames = {"YAML", "JSON", "XML", "INI"};
  return kNames[value_];
}

// ---- Field ------------------------------------------------------------------

bool is_sensitive_path(const std::vector<std::string>& path) {
  // Each segment is lowered with base::to_lower and searched for every sensitive word as a
  // substring; a single hit anywhere in the path marks the field.
  for (const std::string& segment : path) {
    const std::string lower = base::to_lower(segment);
    for (std::string_view word : detail::kSensitiveWords) {
      if (lower.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

Field make_field(std::vector<std::string> path, std::string value, Kind kind, uint64_t start, uint64_t end,
                 bool container, bool editable) {
  Field field;
  // label and sensitive are taken from path before it is moved into the field.
  field.label = path.empty() ? std::string() : path.back();
  field.sensitive = is_sensitive_path(path);
  field.path = std::move(path);
  field.value = std::move(value);
  field.kind = kind;
  field.start = start;
  field.end = end;
  field.container = container;
  field.editable = editable;
  return field;
}

std::string unquote(std::string_view text) {
  // Single-quoted: every leading and trailing quote is stripped, then each doubled quote inside
  // becomes one, so 'it''s' gives it's, and a text made only of quotes gives an empty string.
  if (text.starts_with('\'')) {
    const size_t first = text.find_first_not_of('\'');
    if (first == std::string_view::npos) return std::string();
    const size_t last = text.find_last_not_of('\'');
    const std::string_view inner = text.substr(first, last - first + 1);
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (text.starts_with('"')) {
    // Double-quoted: JSON string decoding is tried first; if it fails, leading and trailing quote
    // characters are stripped without decoding escapes.
    if (auto decoded = json::decode_string(text)) return std::move(*decoded);
    const size_t first = text.find_first_not_of('"');
    if (first == std::string_view::npos) return std::string();
    const size_t last = text.find_last_not_of('"');
    return std::string(text.substr(first, last - first + 1));
  }
  // Text that starts with neither quote is returned unchanged.
  return std::string(text);
}

// ---- parse ------------------------------------------------------------------

Result<FieldList> parse(Format format, std::string_view text, const CancelFlag* cancel) {
  // The limit applies to the whole text, byte-order mark included.
  if (text.size() > kMaxDocumentBytes) {
    return Error(i18n::tr("Document exceeds the 10 MiB limit; split it or use another tool",
                          "文件超過 10 MiB 上限，請使用其他工具或分割文件"));
  }
  uint64_t offset = 0;
  // The readers see the text without the byte-order mark; its 3 bytes are added back to every span
  // afterwards.
  if (text.starts_with("\xEF\xBB\xBF")) {
    offset = 3;
    text.remove_prefix(3);
  }
  Result<FieldList> fields = [&] {
    switch (format) {
      case Format::Json: return detail::read_json(text, cancel);
      case Format::Xml: return detail::read_xml(text, cancel);
      case Format::Ini: return detail::read_ini(text, cancel);
      // YAML breaks out so that the reader call after the switch handles it, and that call also
      // covers any value the switch does not list.
      case Format::Yaml: break;
    }
    return detail::read_yaml(text, cancel);
  }();
  if (fields && offset != 0) fields->shift(static_cast<uint32_t>(offset));
  return fields;
}

}  // namespace tavrel::formats
