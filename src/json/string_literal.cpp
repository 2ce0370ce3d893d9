#include "json/string_literal.h"

#include "base/unicode.h"

namespace tavrel::json {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns the digit's value for either letter case, or -1 for any other byte, which read_hex4
// treats as failure.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four hex digits at text[pos..pos+4); -1 when they are not that.
int32_t read_hex4(std::string_view text, size_t pos) {
  if (pos + 4 > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = hex_value(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

void append_encoded_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the current stretch of bytes that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, bytes of 0x80 and above would be negative on signed-char
    // platforms and would be escaped instead of copied as they are.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

std::string encode_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_encoded_string(out, text);
  return out;
}

std::optional<std::string> decode_string(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  ++pos;
  std::string out;
  out.reserve(text.size());
  for (;;) {
    if (pos >= text.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      ++pos;
      break;
    }
    if (c < 0x20) return std::nullopt;
    if (c >= 0x80) {
      const base::Decoded d = base::decode_utf8(text, pos);
      if (!d.valid) return std::nullopt;
      out.append(text.substr(pos, d.length));
      pos += d.length;
      continue;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    // A backslash as the last byte has no escape letter to read.
    if (pos + 1 >= text.size()) return std::nullopt;
    const char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        int32_t code = read_hex4(text, pos);
        if (code < 0) return std::nullopt;
        pos += 4;
        // A trailing surrogate that comes without a leading one is rejected.
        if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A leading surrogate must be followed by an escaped trailing one.
          if (pos + 2 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
          const int32_t low = read_hex4(text, pos + 2);
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          pos += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        base::append_utf8(out, static_cast<char32_t>(code));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  // Only JSON white space may follow the closing quote.
  if (pos != text.size()) return std::nullopt;
  return out;
}

}  // namespace tavrel::json
