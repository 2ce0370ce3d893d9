// The syntax-highlighting scanner: a small hand-written lexer per format that
// turns the lines of a document into coloured spans. It does not parse and
// never fails: any text, valid or not, gets tokens. Holds, in this order: the
// token kinds, a token span, the per-line token lists, the word classifier
// and `scan`.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The result of a scan: one token list per input line. All lists live in one
// array (a 10 MiB document has millions of tokens; one allocation instead of
// one per line keeps a rescan after every keystroke cheap).
class LineTokens {
 public:
  // Number of lines.
  size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  // The tokens of line i (i < size()), in left-to-right order.
  std::span<const TokenSpan> operator[](size_t i) const {
    return std::span<const TokenSpan>(tokens_).subspan(starts_[i], starts_[i + 1] - starts_[i]);
  }

 private:
  friend LineTokens scan(formats::Format format, std::span<const std::string> lines);
  std::vector<TokenSpan> tokens_;  // all lines' tokens, line after line
  std::vector<size_t> starts_;     // where each line's tokens begin; one more entry than lines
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

}  // namespace tavrel::highlight
