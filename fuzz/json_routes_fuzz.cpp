// Feeds arbitrary bytes to both JSON routes, the strict check's own pass and
// the tree-sitter oracle, and holds them to identical results: the same
// fields, or the same failure message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/detail/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = tavrel::formats::detail::read_json(text);
  const auto oracle = tavrel::formats::detail::read_json_with_tree_sitter(text);
  if (ours.has_value() != oracle.has_value()) std::abort();
  if (ours ? !(*ours == *oracle) : ours.error().text() != oracle.error().text()) std::abort();
  return 0;
}
