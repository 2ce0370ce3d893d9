// Placeholder until the tree-sitter readers land: YAML and JSON are refused
// with a clear message instead of being reported as valid.
#include "formats/readers.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

Result<std::vector<Field>> read_yaml_or_json(Format format, std::string_view) {
  return Error(i18n::tr("{} is not supported by this build yet", "此版本尚不支援 {}", format.name()));
}

}  // namespace tavrel::formats::detail
