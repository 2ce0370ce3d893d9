// JSON string literals: the encoder used to quote values and field identifiers,
// and the decoder behind unquoting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::json {

// `text` as one JSON string literal, quotes included: '"' and '\' get a
// backslash; \b \t \n \f \r use their short forms; other characters below
// U+0020 become \u00XX (lower-case hex); everything else, non-ASCII included,
// is written as it is.
std::string encode_string(std::string_view text);

// Appends encode_string(text) to `out` without a temporary.
void append_encoded_string(std::string& out, std::string_view text);

// Decodes a text that is exactly one JSON string literal, optionally surrounded
// by JSON white space (space, tab, line feed, carriage return). Nothing when the
// text is anything else: an invalid escape, a raw control character, a lone
// surrogate, invalid UTF-8, or more text after the literal.
std::optional<std::string> decode_string(std::string_view text);

}  // namespace tavrel::json
