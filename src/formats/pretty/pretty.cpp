// Placeholder until the formatters land: tidy formatting is refused with a
// clear message and the working copy stays as it is.
#include "formats/pretty/pretty.h"

#include "i18n/text.h"

namespace tavrel::formats {

Result<std::string> format_text(Format, std::string_view) {
  return Error(i18n::tr("Tidy formatting is not in this build yet", "此版本尚未提供整齊排版"));
}

}  // namespace tavrel::formats
