// Field value replacement: one scalar value rewritten in place, every byte
// outside its span kept, so comments, indentation, key order and line endings
// survive a structure-mode edit.
#pragma once

#include <string>
#include <string_view>

#include "formats/format.h"

namespace tavrel::formats {

// The whole new text with `field`'s value replaced by `new_value`, quoted or
// escaped as the format needs. `field` comes from an earlier parse of the
// working copy; it is found again by its path in `text` and refused when its
// span or value moved since ("Node was updated…") or it is gone ("Node
// changed…"). The kind decides what may be typed (numbers, true/false, null).
// The result is parsed before it is returned, and the field must read back as
// exactly the typed value; otherwise one failure message and no text.
Result<std::string> replace_value(Format format, std::string_view text, const Field& field, std::string_view new_value);

// The same with `current`, the fields of `text` from a parse the caller
// already holds, so `text` is not parsed again; and when `new_fields` is
// given it receives the fields of the returned text, so the caller need not
// parse that either. On a 10 MiB document each parse saved is most of the cost.
Result<std::string> replace_value(Format format, std::string_view text, const FieldList& current, const Field& field,
                                  std::string_view new_value, FieldList* new_fields = nullptr);

}  // namespace tavrel::formats
