// format_text: the shared frame around the per-format layouts. It refuses
// texts that do not parse, lays out the text without its byte-order mark and
// with LF line endings, restores the mark, CR LF and the trailing line feeds,
// and accepts the result only when it parses to the same structure: every
// field with the same path, kind and value, in the same order. A formatter
// that changed data would be worse than none.
#include "formats/pretty/pretty.h"

#include "formats/detail/layouts.h"
#include "i18n/text.h"

namespace tavrel::formats {

namespace detail {

Error formatted_too_large() {
  return Error(i18n::tr("Formatted text exceeds the 10 MiB limit; working copy unchanged",
                        "格式化結果超過 10 MiB 上限；工作內容未變更"));
}

}  // namespace detail

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string without_cr_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string with_cr_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// YAML values whose source spans lines are kept as written by the reader, so
// moving a node changes the indentation inside them without changing what
// YAML reads. The comparison therefore looks past what the indentation can
// change: the leading blanks of continuation lines of flow scalars, the
// common indentation of block scalar content, and CR before LF. Blank lines
// that follow a keeping ("+") block scalar belong to its value, so they are
// counted in.
std::string comparable_yaml_value(FieldRef field, std::string_view text) {
  const std::string_view value = field.value();
  if (field.kind() != Kind::String && field.kind() != Kind::Block) return std::string(value);
  if (value.find('\n') == std::string::npos) return std::string(value);
  std::vector<std::string_view> lines;
  std::string_view rest = value;
  while (true) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::string out(lines[0]);
  if (field.kind() == Kind::String) {
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t first = lines[i].find_first_not_of(" \t");
      out += '\n';
      if (first != std::string_view::npos) out += lines[i].substr(first);
    }
    return out;
  }
  size_t common = std::string_view::npos;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t first = lines[i].find_first_not_of(' ');
    if (first != std::string_view::npos) common = std::min(common, first);
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    out += '\n';
    if (lines[i].size() > common) out += lines[i].substr(common);
  }
  const std::string_view header = lines[0].substr(0, lines[0].find('#'));
  if (header.find('+') != std::string_view::npos) {
    size_t blank_lines = 0;
    for (size_t i = field.end(); i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n') {
        ++blank_lines;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
    }
    out += "\n\x1f" + std::to_string(blank_lines);
  }
  return out;
}

}  // namespace

namespace detail {

std::optional<std::string> first_difference(Format format, const FieldList& before, std::string_view before_text,
                                            const FieldList& after, std::string_view after_text) {
  const size_t common = std::min(before.size(), after.size());
  for (size_t i = 0; i < common; ++i) {
    const FieldRef a = before[i];
    const FieldRef b = after[i];
    // Every earlier field had the same path in both lists, so the same parent
    // and the same last segment make the same path.
    bool same = a.parent() == b.parent() && a.label() == b.label() && a.kind() == b.kind();
    if (same) {
      same = format == Format::Yaml ? comparable_yaml_value(a, before_text) == comparable_yaml_value(b, after_text)
                                    : a.value() == b.value();
    }
    if (!same) return a.id();
  }
  if (before.size() != after.size()) {
    return before.size() > common ? before[common].id() : after[common].id();
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

Result<std::string> layout(Format format, std::string_view text) {
  switch (format) {
    case Format::Json: return detail::layout_json(text);
    case Format::Xml: return detail::layout_xml(text);
    case Format::Ini: return detail::layout_ini(text);
    case Format::Yaml: break;
  }
  return detail::layout_yaml(text);
}

}  // namespace

Result<std::string> format_text(Format format, std::string_view text) {
  Result<FieldList> before = parse(format, text);
  if (!before) return std::move(before).error();

  const bool bom = text.starts_with(kBom);
  const bool crlf = text.find("\r\n") != std::string_view::npos;
  const std::string plain = without_cr_lf(bom ? text.substr(kBom.size()) : text);
  const size_t last_content = plain.find_last_not_of('\n');
  const size_t trailing_lf = last_content == std::string::npos ? plain.size() : plain.size() - last_content - 1;

  Result<std::string> laid_out = layout(format, plain);
  if (!laid_out) return std::move(laid_out).error();
  std::string result = std::move(*laid_out);
  const size_t kept = result.find_last_not_of('\n');
  result.resize(kept == std::string::npos ? 0 : kept + 1);
  result.append(trailing_lf, '\n');
  if (crlf) result = with_cr_lf(result);
  if (bom) result.insert(0, kBom);

  // An already tidy text is the text that was just parsed: nothing to check.
  if (result == text) return result;
  Result<FieldList> after = parse(format, result);
  if (!after) return std::move(after).error();
  if (std::optional<std::string> where = detail::first_difference(format, *before, text, *after, result)) {
    return Error(i18n::tr("Tidy formatting would change the data at {}; working copy unchanged",
                          "整齊排版會改變 {} 的資料；工作內容未變更", *where));
  }
  return result;
}

}  // namespace tavrel::formats
