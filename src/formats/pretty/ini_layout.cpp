// The INI layout: each line trimmed, key lines rewritten as "key = value".
// Comments after values, quotes and escapes are left alone.
#include "base/unicode.h"
#include "formats/detail/layouts.h"

namespace tavrel::formats::detail {

std::string layout_ini(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = base::trim_white_space(text.substr(start, end - start));
    start = end + 1;
    if (!first) out += '\n';
    first = false;

    const size_t equals = line.find('=');
    if (line.empty() || line.starts_with('#') || line.starts_with(';') || line.starts_with('[') ||
        equals == std::string_view::npos) {
      out += line;
      continue;
    }
    out += base::trim_white_space(line.substr(0, equals));
    out += " = ";
    // Only blanks and tabs go: the reader skips exactly those before a value,
    // so any other leading white space is part of the value and must stay.
    std::string_view value = line.substr(equals + 1);
    const size_t value_start = value.find_first_not_of(" \t");
    value.remove_prefix(value_start == std::string_view::npos ? value.size() : value_start);
    out += value;
  }
  return out;
}

}  // namespace tavrel::formats::detail
