// The four readers behind parse. Each gets the text after any byte-order mark
// and returns fields with spans into that text (parse shifts them).
#pragma once

#include <string_view>
#include <vector>

#include "formats/format.h"

namespace tavrel::formats::detail {

Result<std::vector<Field>> read_yaml_or_json(Format format, std::string_view text);
Result<std::vector<Field>> read_xml(std::string_view text);
Result<std::vector<Field>> read_ini(std::string_view text);

}  // namespace tavrel::formats::detail
