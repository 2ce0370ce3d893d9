// Feeds arbitrary bytes to parse in the format the first byte picks, and holds
// the readers and the tidy layouts to what callers rely on: no crash, spans
// inside the text, start before end, and a tidied text that parses again with
// the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "formats/pretty/pretty.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrel::formats::Format;
  if (size == 0) return 0;
  const Format format(static_cast<Format::Value>(data[0] % 4));
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto fields = tavrel::formats::parse(format, text);
  if (!fields) return 0;
  for (const tavrel::formats::FieldRef field : *fields) {
    require(field.start() <= field.end() && field.end() <= text.size());
    const std::vector<std::string> path = field.path();
    require(!path.empty() && field.label() == path.back() && path.size() == field.depth());
    require(field.parent() == tavrel::formats::FieldList::kNone || field.parent() < field.index());
  }
  const auto tidy = tavrel::formats::format_text(format, text);
  if (!tidy) return 0;
  const auto again = tavrel::formats::parse(format, *tidy);
  require(again.has_value());
  require(again->size() == fields->size());
  for (size_t i = 0; i < fields->size(); ++i) {
    require((*again)[i].path() == (*fields)[i].path());
    require((*again)[i].kind() == (*fields)[i].kind());
  }
  return 0;
}
