// Placeholder until the XML reader lands: XML is refused with a clear message
// instead of being reported as valid.
#include "formats/readers.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

Result<std::vector<Field>> read_xml(std::string_view) {
  return Error(i18n::tr("{} is not supported by this build yet", "此版本尚不支援 {}", "XML"));
}

}  // namespace tavrel::formats::detail
