// The syntax-highlighting scanner: a small hand-written lexer per format that
// turns the lines of a document into coloured spans. It does not parse and
// never fails: any text, valid or not, gets tokens. Holds, in this order: the
// token kinds, a token span, the per-line token lists, the word classifier
// and `scan`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"

namespace tavrel::highlight {

// ---- Token kinds --------------------------------------------------------------

// The nine token kinds; the numbering is part of the interface (renderers map
// each kind to a style by it).
enum class Token : uint8_t {
  Key = 0,          // YAML mapping keys, JSON member names, INI keys
  String = 1,       // quoted strings, YAML/INI plain values, block scalar lines, XML attribute values, CDATA
  Number = 2,       // numbers
  Keyword = 3,      // classify_word's words (YAML, INI), JSON letter runs, XML entity references
  Comment = 4,      // comments
  Punctuation = 5,  // structural characters and markers
  Tag = 6,          // YAML tags, anchors, aliases and directives, INI section names, XML element names
  Attribute = 7,    // XML attribute names
  Text = 8,         // XML character data, INI lines without "="
};

// One token of one line: characters [start, end) (Unicode scalar values from the
// start of the line; an invalid byte counts as one character). Positions are
// 32-bit, which keeps a 10 MiB document's millions of tokens at 12 bytes each;
// a line would need four billion characters to overflow them.
struct TokenSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  Token kind = Token::Text;

  bool operator==(const TokenSpan&) const = default;
};

// ---- Token lists ---------------------------------------------------------------

// Lines [first, first + old_count) of the scanned text were replaced by lines
// [first, first + new_count) of a text of `new_total` lines; the others are
// unchanged.
struct Edit {
  size_t first = 0;
  size_t old_count = 0;
  size_t new_count = 0;
  size_t new_total = 0;
};

// The result of a scan: one token list per input line, and the scanner's state
// after each line, by which rescan knows where an edit's effect ends. Lines
// keep their own lists, so an edit replaces a few of them in place.
class LineTokens {
 public:
  // Number of lines.
  size_t size() const { return lines_.size(); }
  // The tokens of line i (i < size()), in left-to-right order.
  std::span<const TokenSpan> operator[](size_t i) const { return lines_[i]; }
  bool operator==(const LineTokens&) const = default;

 private:
  friend LineTokens scan(formats::Format format, std::span<const std::string> lines);
  friend void rescan(formats::Format format, LineTokens& tokens, const Edit& edit,
                     const std::function<std::string_view(size_t)>& line);
  std::vector<std::vector<TokenSpan>> lines_;  // each line's tokens
  std::vector<uint32_t> states_;               // the scanner's state after each line
};

// ---- Words ----------------------------------------------------------------------

// The kind of an unquoted YAML or INI scalar: Keyword for ~, no, on, yes, off,
// nil, true, null, false (ASCII case ignored); Number for hexadecimal (0x...)
// or decimal numbers, inf and nan, after one optional sign; String otherwise.
Token classify_word(std::string_view text);

// ---- Scanning -------------------------------------------------------------------

// One token list per line, each in left-to-right order; tokens never overlap
// and are never empty. `lines` are editor lines (no terminators, no byte-order
// mark). State such as an open block scalar or XML comment carries from line to
// line within one call and starts fresh at the first line. Runs in time linear
// in the text; never fails.
LineTokens scan(formats::Format format, std::span<const std::string> lines);

// Brings `tokens`, a scan of the old text, up to date with the new one, giving
// exactly what scan() of the new text gives: scans from the edit's first line
// until past the replaced lines the scanner's state equals the old state after
// the same line. `line(i)` returns the new text's editor line i; it is asked
// for ascending i only, starting at edit.first.
void rescan(formats::Format format, LineTokens& tokens, const Edit& edit,
            const std::function<std::string_view(size_t)>& line);

}  // namespace tavrel::highlight
