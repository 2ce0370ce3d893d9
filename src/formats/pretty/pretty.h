// Tidy formatting: the whole text rewritten in the program's layout for its format.
#pragma once

#include <string>
#include <string_view>

#include "formats/format.h"

namespace tavrel::formats {

// The tidied text, or one failure message (the parse message for an invalid
// text). Never returns a text that does not parse.
Result<std::string> format_text(Format format, std::string_view text);

}  // namespace tavrel::formats
