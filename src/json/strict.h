// The strict JSON check: exactly one standard JSON value surrounded by nothing
// but JSON white space, with the reader's fixed messages and positions.
#pragma once

#include <cstddef>
#include <cstdint>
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

// ---- Structure events ---------------------------------------------------------

// The kinds of scalar a value can be.
enum class Scalar : uint8_t { String, Number, Boolean, Null };

// What check_strict reports, in text order, while it reads: every value and
// key with its byte range (string ranges include the quotes). Events arrive
// only for what has been read so far, so when the check fails they describe
// a prefix of the text and stop; a receiver keeps nothing it built then.
class Events {
 public:
  virtual ~Events() = default;
  // A "[" or "{" at `start`.
  virtual void open(bool object, size_t start) = 0;
  // The "]" or "}" that closes the innermost open container, ending before `end`.
  virtual void close(size_t end) = 0;
  // A member's key, a string literal in [start, end); its value follows.
  virtual void key(size_t start, size_t end) = 0;
  // A scalar value in [start, end).
  virtual void scalar(Scalar kind, size_t start, size_t end) = 0;
};

// check_strict that also reports the text's structure to `events`, in the
// same single pass.
std::optional<std::string> check_strict(std::string_view text, Events& events);

}  // namespace tavrel::json
