// Filename filters and version times for history import: the two filter
// modes, the compiled matcher with the capture-group rule, the glob
// translation, and the version time read from a file name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace re2 {
class RE2;
}

namespace tavrel::import {

using base::Error;
using base::Result;

// ---- Matcher ----------------------------------------------------------------

// What a search of one file name found.
struct NameMatch {
  bool matched = false;
  // Capture group 1 of the match, when the expression has a group and group 1
  // took part in the match; otherwise none.
  std::optional<std::string> captured;
};

// A compiled regular expression (RE2: linear time, so no typed filter can hang
// the program). Cheap to copy; safe to share between threads.
class Matcher {
 public:
  // Compiles `regex` as given; the error is RE2's own message.
  static Result<Matcher> compile(std::string_view regex);

  // Searches for a match anywhere in `name` ("^" and "$" tie it to the ends).
  NameMatch search(std::string_view name) const;

 private:
  std::shared_ptr<const re2::RE2> re_;
};

// ---- PatternMode ------------------------------------------------------------

class PatternMode {
 public:
  enum Value : uint8_t { Glob, Regex };

  constexpr PatternMode(Value value = Glob) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // "Glob" or "Regex", as the import preview shows it.
  std::string_view name() const { return value_ == Regex ? "Regex" : "Glob"; }

  // The filter as a matcher: a regular expression as typed, or a glob
  // translated to one. Fails for an empty filter ("Enter a filename filter")
  // or one that does not compile ("Invalid filter: {pattern}" over RE2's message).
  static Result<Matcher> matcher(PatternMode mode, std::string_view pattern);

 private:
  Value value_;
};

// The regular expression for a glob: "*" is any run of characters, "?" exactly
// one character (line breaks included), everything else matches itself, and
// the whole name must match. Case-sensitive; never has a capture group.
std::string glob_to_regex(std::string_view glob);

// ---- Version time -----------------------------------------------------------

// The version time of an imported file as "YYYY-MM-DDT00:00:00Z": from the
// captured text when there is one, otherwise from the rightmost run of exactly
// eight digits in the name; read as YYYYMMDD. None when there is no such text
// or it names no real day (a captured text that is not a date gives none; the
// name's digits are not tried then).
std::optional<std::string> stamp(std::string_view name, const std::optional<std::string>& captured);

}  // namespace tavrel::import
