#include "formats/pretty/layouts.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

Result<std::string> layout_xml(std::string_view) {
  return Error(i18n::tr("Tidy formatting of XML is not in this build yet", "此版本尚未提供 XML 整齊排版"));
}

}  // namespace tavrel::formats::detail
