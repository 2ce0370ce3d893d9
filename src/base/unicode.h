// Unicode helpers over UTF-8 text: decoding and validation, white space,
// lower-casing, grapheme clusters and display width (East Asian Width).
//
// Text is UTF-8 in std::string / std::string_view; offsets are bytes.
// "Characters" are Unicode scalar values. Functions that take text that may be
// invalid say how they treat bad bytes; none of them fails or throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::base {

// ---- Decoding and encoding -------------------------------------------------

// One decoded character and the number of bytes it took.
struct Decoded {
  char32_t code;       // U+FFFD for an invalid sequence
  size_t length;       // bytes consumed, at least 1 while pos < text.size()
  bool valid = true;   // false: the bytes were not valid UTF-8 (a real U+FFFD is valid)
};

// Decodes the character starting at byte `pos` (pos < text.size()). An invalid
// or truncated sequence yields U+FFFD with the length of its maximal valid prefix
// (at least 1), so a loop over a text always advances.
Decoded decode_utf8(std::string_view text, size_t pos);

// Appends the UTF-8 encoding of `code` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t code);

// The byte offset of the first invalid UTF-8 sequence, or nothing when the
// whole text is valid (overlong forms, surrogates and values above U+10FFFF are invalid).
std::optional<size_t> find_invalid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// Number of characters (invalid bytes count as one each).
size_t count_chars(std::string_view text);

// Byte offset of the character with index `chars` (clamped to the text's end).
size_t byte_offset_of_char(std::string_view text, size_t chars);

// ---- White space and case ---------------------------------------------------

// The Unicode White_Space property (tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// The text with A..Z turned into a..z; every other byte kept.
std::string ascii_lower(std::string_view text);

// Full Unicode lower-casing (U+0130 becomes "i" followed by U+0307); invalid
// bytes are kept as they are.
std::string to_lower(std::string_view text);

// ---- Grapheme clusters and display width ------------------------------------

// Byte offset just past the extended grapheme cluster that starts at `pos`.
size_t next_grapheme_end(std::string_view text, size_t pos);

// Display columns of one grapheme cluster: 0 for controls and lone combining
// marks, 2 for East Asian Wide / Fullwidth and emoji presentation, else 1.
int grapheme_width(std::string_view cluster);

// Display columns of a text, summed over its grapheme clusters.
size_t display_width(std::string_view text);

}  // namespace tavrel::base
