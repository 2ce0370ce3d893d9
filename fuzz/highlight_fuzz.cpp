// Feeds arbitrary bytes, cut into lines at every line feed, to the scanner of
// every format, and holds the result to what the renderer relies on: one list
// per line, tokens in order, never empty, never overlapping, never past the
// line's last character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "highlight/highlight.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.emplace_back(text.substr(start, nl - start));
  }
  lines.emplace_back(text.substr(start));

  using tavrel::formats::Format;
  for (Format format : {Format::Yaml, Format::Json, Format::Xml, Format::Ini}) {
    const tavrel::highlight::LineTokens tokens = tavrel::highlight::scan(format, lines);
    require(tokens.size() == lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      size_t at = 0;
      for (const tavrel::highlight::TokenSpan& t : tokens[i]) {
        require(at <= t.start && t.start < t.end);
        require(static_cast<int>(t.kind) >= 0 && static_cast<int>(t.kind) <= 8);
        at = t.end;
      }
      require(at <= tavrel::base::count_chars(lines[i]));
    }
  }
  return 0;
}
