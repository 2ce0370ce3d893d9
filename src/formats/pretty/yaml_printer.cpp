#include "formats/pretty/layouts.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

Result<std::string> layout_yaml(std::string_view) {
  return Error(i18n::tr("Tidy formatting of YAML is not in this build yet", "此版本尚未提供 YAML 整齊排版"));
}

}  // namespace tavrel::formats::detail
