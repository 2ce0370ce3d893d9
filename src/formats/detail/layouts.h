// The per-format layouts behind format_text. Each gets the text without a
// byte-order mark and with LF line endings, already known to parse, and
// returns the formatted text; format_text restores the mark, CR LF and the
// trailing line feeds afterwards and checks the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"

namespace tavrel::formats::detail {

// The "Formatted text exceeds the 10 MiB limit…" failure.
Error formatted_too_large();

// Objects and arrays one member per line, two spaces per level, "key": value,
// empty containers kept as [] and {}; strings and numbers copied as written.
Result<std::string> layout_json(std::string_view text);

// Elements holding only elements, comments and processing instructions are
// laid out one child per line; everything else is copied from the source.
Result<std::string> layout_xml(std::string_view text);

// Every line trimmed; key lines written as "key = value".
std::string layout_ini(std::string_view text);

// The YAML pretty-printer over the tree-sitter tree (width 100, two-space
// indentation, comments kept with their nodes). A comment line holding
// exactly "# tavrel-ignore" leaves the node after it as written.
Result<std::string> layout_yaml(std::string_view text);

// The identifier of the first field whose path, kind or value differs between
// the fields of `before_text` and those of `after_text` (either list being
// longer counts), or nothing when the structures agree. YAML values are
// compared as YAML reads them where indentation inside them may move.
std::optional<std::string> first_difference(Format format, const FieldList& before, std::string_view before_text,
                                            const FieldList& after, std::string_view after_text);

// The comment text that keeps the next YAML node as written.
inline constexpr std::string_view kYamlIgnoreDirective = "# tavrel-ignore";

}  // namespace tavrel::formats::detail
