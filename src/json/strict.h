// The strict JSON check: exactly one standard JSON value surrounded by nothing
// but JSON white space, with the reader's fixed messages and positions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::json {

// Nothing when `text` is one valid JSON value; otherwise the message
// "{reason} at line {line} column {column}" (line from 1; column in bytes since
// the last line feed, 0 right after it). Containers may nest 127 deep; the
// 128th fails with "recursion limit exceeded". Runs in linear time without
// native recursion. The texts are fixed English, whatever the interface language.
std::optional<std::string> check_strict(std::string_view text);

}  // namespace tavrel::json
