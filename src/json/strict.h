// The strict JSON check: exactly one standard JSON value surrounded by nothing
// but JSON white space, with the reader's fixed messages and positions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::json {

// Nothing when `text` is one valid JSON value; otherwise the message
// "{reason} at line {line} column {column}". The position is that of the last
// byte the reader had consumed, or looked at, when it found the fault (the
// text's last byte when the text ends too soon): line from 1, column in bytes
// since the last line feed, 0 right after it and for an empty text. Only space,
// tab, line feed and carriage return are white space (a byte-order mark is
// not); string literals must be valid UTF-8; numbers must fit a double.
// Containers may nest 127 deep; the 128th fails with "recursion limit
// exceeded" at its opening bracket. Runs in linear time without native
// recursion. The texts are fixed English, whatever the interface language.
std::optional<std::string> check_strict(std::string_view text);

}  // namespace tavrel::json
