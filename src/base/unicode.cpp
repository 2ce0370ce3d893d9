// UTF-8 decoding is done by hand (it runs over whole 10 MiB documents);
// properties, case mapping and grapheme breaks come from utf8proc.
#include "base/unicode.h"

#include <utf8proc.h>

namespace tavrel::base {

namespace {

// Every decoding failure reports this code point, and lossy_utf8 writes it once per invalid piece.
constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Requires pos < text.size(). On failure the length stops before the byte that broke the sequence,
// or at the end of text, so the caller resumes there: E2 82 at the end gives length 2, while E2
// followed by A gives length 1 and A is decoded next.
Decoded decode_utf8(std::string_view text, size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) return {b0, 1};

  size_t need;
  char32_t code;
  // The allowed range of the second byte rules out overlong forms, surrogates
  // and values above U+10FFFF without decoding first.
  unsigned char lo = 0x80, hi = 0xBF;
  // For example, E0 80 80 (overlong U+0000), ED A0 80 (a surrogate) and F4 90 80 80 (above
  // U+10FFFF) each fail on their second byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= n) return {kReplacement, i, false};
    const unsigned char b = s[pos + i];
    if (i == 1 ? (b < lo || b > hi) : !is_continuation(b)) return {kReplacement, i, false};
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC, with length 3.
    code = (code << 6) | (b & 0x3F);
  }
  return {code, need + 1};
}

// Picks the 1- to 4-byte form by the code's range; for example, U+20AC appends E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Returns the byte offset where the first invalid sequence starts, or nullopt when all of text is
// valid, including when text is empty.
std::optional<size_t> find_invalid_utf8(std::string_view text) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (pos + 8 <= n) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, text.data() + pos, 8);
      // A set top bit marks a non-ASCII byte somewhere in the eight, and the byte-by-byte loop
      // below then finds it.
      if (chunk & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= n) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = decode_utf8(text, pos);
    if (!d.valid) return pos;
    pos += d.length;
  }
  return std::nullopt;
}

// Valid text is copied unchanged after one scan; otherwise each invalid piece becomes one U+FFFD,
// so 61 FF 62 gives a, EF BF BD, b.
std::string lossy_utf8(std::string_view text) {
  if (!find_invalid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_utf8(text, pos);
    if (!d.valid) {
      append_utf8(out, kReplacement);
    } else {
      out.append(text.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

// Counts decoding steps, so each invalid piece counts as one character; empty text gives 0.
size_t count_chars(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += decode_utf8(text, pos).length) ++count;
  return count;
}

// Returns the byte offset just after the first `chars` characters, clamped to text.size() when
// there are fewer.
size_t byte_offset_of_char(std::string_view text, size_t chars) {
  size_t pos = 0;
  for (size_t i = 0; i < chars && pos < text.size(); ++i) pos += decode_utf8(text, pos).length;
  return pos;
}

// Tab through carriage return, space, the listed code points and U+2000..U+200A count as white
// space.
bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!is_white_space(b)) break;
      ++pos;
      continue;
    }
    const Decoded d = decode_utf8(text, pos);
    if (!is_white_space(d.code)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const auto b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!is_white_space(b)) break;
      --end;
      continue;
    }
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const Decoded d = decode_utf8(text, start);
    // The decoded character must end exactly at `end`; a stray continuation byte or a broken
    // sequence stops the trim instead of removing bytes.
    if (start + d.length != end || !is_white_space(d.code)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Pure ASCII takes the byte-wise path; otherwise invalid pieces pass through unchanged and each
// valid code point gets utf8proc's simple lower-case mapping, except U+0130.
std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_utf8(text, pos);
    if (!d.valid) {
      out.append(text.substr(pos, d.length));
    } else if (d.code == 0x130) {
      // The only unconditional full lower-case mapping that differs from the simple one.
      out += "i\xCC\x87";
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code))));
    }
    pos += d.length;
  }
  return out;
}

// Returns the byte offset where the cluster starting at pos ends, or text.size() when pos is at or
// past the end; state carries utf8proc's break context between pairs.
size_t next_grapheme_end(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  Decoded first = decode_utf8(text, pos);
  size_t end = pos + first.length;
  utf8proc_int32_t state = 0;
  auto prev = static_cast<utf8proc_int32_t>(first.code);
  while (end < text.size()) {
    const Decoded next = decode_utf8(text, end);
    const auto code = static_cast<utf8proc_int32_t>(next.code);
    if (utf8proc_grapheme_break_stateful(prev, code, &state)) break;
    prev = code;
    end += next.length;
  }
  return end;
}

// The cluster's width is its first code point's utf8proc width, or 2 if U+FE0F appears anywhere; e
// followed by U+0301 counts as e. Empty input gives 0.
int grapheme_width(std::string_view cluster) {
  int width = 0;
  bool first = true;
  for (size_t pos = 0; pos < cluster.size();) {
    const Decoded d = decode_utf8(cluster, pos);
    if (d.code == 0xFE0F) return 2;  // emoji presentation selector makes the cluster wide
    if (first) {
      width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(d.code));
      first = false;
    }
    pos += d.length;
  }
  return width;
}

// Sums cluster widths; only bytes outside the ASCII fast path go through next_grapheme_end and
// grapheme_width.
size_t display_width(std::string_view text) {
  size_t width = 0;
  for (size_t pos = 0; pos < text.size();) {
    // ASCII printable characters are their own cluster unless a combining mark follows.
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F && (pos + 1 == text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80)) {
      ++width;
      ++pos;
      continue;
    }
    const size_t end = next_grapheme_end(text, pos);
    width += static_cast<size_t>(grapheme_width(text.substr(pos, end - pos)));
    pos = end;
  }
  return width;
}

}  // namespace tavrel::base
