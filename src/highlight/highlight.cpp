// The scanner works on bytes: every position where a token starts or ends is
// an ASCII byte, the end of the line, or the edge of a white-space character
// found by decoding, so it is always a character boundary. Each line's tokens
// are collected with byte offsets and converted to character positions at the
// end (one pass, and none at all for an ASCII line). Holds, in this order:
// character helpers, classify_word, the per-line token collector, the four
// format scanners, and scan.
#include "highlight/highlight.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"

namespace tavrel::highlight {

// The numbering of the kinds is used by renderers; keep it.
static_assert(static_cast<int>(Token::Key) == 0 && static_cast<int>(Token::Number) == 2 &&
              static_cast<int>(Token::Punctuation) == 5 && static_cast<int>(Token::Text) == 8);

namespace {

// ---- Character helpers ------------------------------------------------------------

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Bytes taken by the character at i (an invalid byte stands alone).
size_t char_len(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : base::decode_utf8(s, i).length;
}

// Bytes taken by the white-space character at i, or 0 when it is not white space.
size_t space_len(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  const base::Decoded d = base::decode_utf8(s, i);
  return base::is_white_space(d.code) ? d.length : 0;
}

bool is_space_at(std::string_view s, size_t i) { return space_len(s, i) > 0; }

size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size()) {
    const size_t len = space_len(s, i);
    if (len == 0) break;
    i += len;
  }
  return i;
}

size_t skip_blanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// Whether the character that ends just before i is white space.
bool space_before(std::string_view s, size_t i) {
  if (i == 0) return false;
  const auto last = static_cast<unsigned char>(s[i - 1]);
  if (last < 0x80) return is_ascii_space(last);
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const base::Decoded d = base::decode_utf8(s, start);
  return start + d.length == i && base::is_white_space(d.code);
}

// Length of s[from, to) without trailing white space.
size_t trimmed_end(std::string_view s, size_t from, size_t to) {
  return from + base::trim_white_space_end(s.substr(from, to - from)).size();
}

// End (one past the closing quote) of the quoted text starting at i, or nothing
// when it is not closed on the line. Inside double quotes a backslash skips the
// next character; inside apostrophes two apostrophes stand for one.
std::optional<size_t> quoted_end(std::string_view s, size_t i) {
  const char quote = s[i];
  for (size_t j = i + 1; j < s.size();) {
    if (quote == '"' && s[j] == '\\') {
      j += 2;
    } else if (s[j] == quote) {
      if (quote == '\'' && j + 1 < s.size() && s[j + 1] == '\'') {
        j += 2;
      } else {
        return j + 1;
      }
    } else {
      ++j;
    }
  }
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accepted by a standard text-to-double conversion: optional sign, digits with
// an optional decimal point (at least one digit), an optional exponent; or inf,
// infinity, nan in any letter case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_decimal_number(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::string_view rest = t.substr(i);
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity") ||
      equals_ignoring_ascii_case(rest, "nan")) {
    return true;
  }
  size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

}  // namespace

// ---- classify_word --------------------------------------------------------------------

Token classify_word(std::string_view text) {
  static constexpr std::string_view kKeywords[] = {"~", "no", "on", "yes", "off", "nil", "true", "null", "false"};
  for (std::string_view keyword : kKeywords) {
    if (equals_ignoring_ascii_case(text, keyword)) return Token::Keyword;
  }
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  if (rest.empty()) return Token::String;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    const std::string_view digits = rest.substr(2);
    const bool hex = !digits.empty() && std::all_of(digits.begin(), digits.end(), is_hex_digit);
    return hex ? Token::Number : Token::String;
  }
  return is_decimal_number(rest) ? Token::Number : Token::String;
}

namespace {

// ---- Per-line collector -------------------------------------------------------------------

// Collects one line's tokens in byte offsets; empty tokens are dropped here,
// so the scanners need not check. The buffer is lent by scan and reused for
// every line, so a line's list is allocated once, at its final size.
class Line {
 public:
  struct Span;
  Line(std::string_view text, std::vector<Span>& buffer) : text_(text), tokens_(buffer) { tokens_.clear(); }

  std::string_view text() const { return text_; }
  size_t size() const { return text_.size(); }

  void emit(size_t start, size_t end, Token kind) {
    if (start < end) tokens_.push_back(Span{start, end, kind});
  }

  // Appends the tokens, with character positions, to `out`.
  void finish(std::vector<TokenSpan>& out) {
    const bool ascii = std::all_of(text_.begin(), text_.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Boundaries only grow, so one walk over the line converts them all.
    size_t byte = 0, chars = 0;
    auto to_chars = [&](size_t target) {
      if (ascii) return static_cast<uint32_t>(target);
      while (byte < target) {
        byte += char_len(text_, byte);
        ++chars;
      }
      return static_cast<uint32_t>(chars);
    };
    for (const Span& t : tokens_) {
      const uint32_t start = to_chars(t.start);
      out.push_back(TokenSpan{start, to_chars(t.end), t.kind});
    }
  }

  // A token in byte offsets, before conversion.
  struct Span {
    size_t start, end;
    Token kind;
  };

 private:
  std::string_view text_;
  std::vector<Span>& tokens_;
};

// ---- YAML -------------------------------------------------------------------------------

class YamlScanner {
 public:
  // The state carried to the next line, packed for LineTokens.
  uint32_t state() const { return block_open_ ? static_cast<uint32_t>(std::min<size_t>(block_indent_, 0x7FFFFFFE)) + 1 : 0; }
  void set_state(uint32_t state) {
    block_open_ = state != 0;
    block_indent_ = state == 0 ? 0 : state - 1;
  }

  void scan_line(Line& out) {
    const std::string_view s = out.text();
    const size_t n = s.size();
    const size_t indent = skip_blanks(s, 0);
    const bool blank = indent == n;

    // 1-2. Lines of an open block scalar: blank or indented deeper than its opener.
    if (block_open_ && (blank || indent > block_indent_)) {
      out.emit(0, n, Token::String);
      return;
    }
    if (blank) {
      block_open_ = false;
      return;
    }

    // 3. Whole-line forms.
    const std::string_view content = base::trim_white_space_end(s.substr(indent));
    if (content == "---" || content == "...") {
      out.emit(indent, n, Token::Punctuation);
      block_open_ = false;
      return;
    }
    if (!content.empty() && (content[0] == '#' || content[0] == '%')) {
      out.emit(indent, n, content[0] == '#' ? Token::Comment : Token::Tag);
      block_open_ = false;
      return;
    }

    // 4. Sequence dashes.
    size_t pos = indent;
    while (pos < n && s[pos] == '-' && (pos + 1 == n || s[pos + 1] == ' ')) {
      out.emit(pos, pos + 1, Token::Punctuation);
      ++pos;
      while (pos < n && s[pos] == ' ') ++pos;
    }
    if (pos == n) {
      block_open_ = false;
      return;
    }

    // 5. A key, quoted or plain, followed by ": " or a final ":".
    std::optional<size_t> candidate;
    if (s[pos] == '"' || s[pos] == '\'') {
      candidate = quoted_end(s, pos);
    } else {
      for (size_t q = pos; q < n; q += char_len(s, q)) {
        if (s[q] == ':' && (q + 1 == n || s[q + 1] == ' ' || s[q + 1] == '\t')) {
          candidate = q;
          break;
        }
        if (s[q] == '#' && space_before(s, q)) break;
      }
    }
    if (candidate) {
      size_t colon = *candidate;
      while (colon < n && s[colon] == ' ') ++colon;
      if (colon < n && s[colon] == ':' && (colon + 1 == n || s[colon + 1] == ' ' || s[colon + 1] == '\t')) {
        out.emit(pos, trimmed_end(s, pos, *candidate), Token::Key);
        out.emit(colon, colon + 1, Token::Punctuation);
        pos = colon + 1;
      }
    }

    // 6. A block scalar indicator opens a block; anything else closes it.
    pos = skip_space(s, pos);
    if (pos < n && (s[pos] == '|' || s[pos] == '>')) {
      size_t end = pos;
      while (end < n && !is_space_at(s, end)) end += char_len(s, end);
      out.emit(pos, end, Token::Punctuation);
      block_open_ = true;
      block_indent_ = indent;
      pos = end;
    } else {
      block_open_ = false;
    }

    // 7. Value tokens.
    for (pos = skip_space(s, pos); pos < n; pos = skip_space(s, pos)) {
      const char c = s[pos];
      if (c == '!' || c == '&' || c == '*') {
        size_t end = pos + 1;
        while (end < n && !is_space_at(s, end) && s[end] != ',' && s[end] != ']' && s[end] != '}') {
          end += char_len(s, end);
        }
        out.emit(pos, end, Token::Tag);
        pos = end;
      } else if (c == '"' || c == '\'') {
        const size_t end = quoted_end(s, pos).value_or(n);
        out.emit(pos, end, Token::String);
        pos = end;
      } else if (c == '#' && space_before(s, pos)) {
        out.emit(pos, n, Token::Comment);
        return;
      } else if (c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') {
        out.emit(pos, pos + 1, Token::Punctuation);
        ++pos;
      } else {
        size_t end = pos;
        while (end < n) {
          const char e = s[end];
          if (e == '[' || e == ']' || e == '{' || e == '}' || e == ',' || (e == '#' && space_before(s, end))) break;
          end += char_len(s, end);
        }
        const size_t text_end = trimmed_end(s, pos, end);
        out.emit(pos, text_end, classify_word(s.substr(pos, text_end - pos)));
        pos = end;
      }
    }
  }

 private:
  bool block_open_ = false;  // inside a block scalar ("|" or ">")
  size_t block_indent_ = 0;  // indentation of the line that opened it
};

// ---- JSON -------------------------------------------------------------------------------

void scan_json_line(Line& out) {
  const std::string_view s = out.text();
  const size_t n = s.size();
  for (size_t pos = skip_space(s, 0); pos < n; pos = skip_space(s, pos)) {
    const char c = s[pos];
    if (c == '"') {
      size_t end = pos + 1;
      while (end < n && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, n);  // past the closing quote, or the line's end
      const size_t after = skip_space(s, end);
      out.emit(pos, end, after < n && s[after] == ':' ? Token::Key : Token::String);
      pos = end;
    } else if (is_digit(c) || (c == '-' && pos + 1 < n && is_digit(s[pos + 1]))) {
      size_t end = pos + 1;
      while (end < n && (is_digit(s[end]) || s[end] == '+' || s[end] == '-' || s[end] == '.' || s[end] == 'e' ||
                         s[end] == 'E')) {
        ++end;
      }
      out.emit(pos, end, Token::Number);
      pos = end;
    } else if (is_letter(c)) {
      size_t end = pos + 1;
      while (end < n && is_letter(s[end])) ++end;
      out.emit(pos, end, Token::Keyword);
      pos = end;
    } else {
      const size_t end = pos + char_len(s, pos);
      out.emit(pos, end, Token::Punctuation);
      pos = end;
    }
  }
}

// ---- INI --------------------------------------------------------------------------------

void scan_ini_line(Line& out) {
  const std::string_view s = out.text();
  const size_t n = s.size();
  const size_t first = skip_blanks(s, 0);
  if (first == n) return;
  const char c = s[first];
  if (c == '#' || c == ';') {
    out.emit(first, n, Token::Comment);
    return;
  }
  if (c == '[') {
    out.emit(first, first + 1, Token::Punctuation);
    const size_t close = s.find(']', first + 1);
    out.emit(first + 1, close == std::string_view::npos ? n : close, Token::Tag);
    if (close != std::string_view::npos) {
      out.emit(close, close + 1, Token::Punctuation);
      const size_t comment = s.find_first_of("#;", close + 1);
      if (comment != std::string_view::npos) out.emit(comment, n, Token::Comment);
    }
    return;
  }
  const size_t eq = s.find('=', first);
  if (eq == std::string_view::npos) {
    out.emit(first, n, Token::Text);
    return;
  }
  out.emit(first, trimmed_end(s, first, eq), Token::Key);
  out.emit(eq, eq + 1, Token::Punctuation);
  const size_t value = skip_blanks(s, eq + 1);
  if (value < n && (s[value] == '"' || s[value] == '\'')) {
    const size_t end = quoted_end(s, value).value_or(n);
    out.emit(value, end, Token::String);
    const size_t comment = s.find_first_of("#;", end);
    if (comment != std::string_view::npos) out.emit(comment, n, Token::Comment);
    return;
  }
  size_t end = value;
  while (end < n && !((s[end] == '#' || s[end] == ';') && space_before(s, end))) end += char_len(s, end);
  const size_t text_end = trimmed_end(s, value, end);
  out.emit(value, text_end, classify_word(s.substr(value, text_end - value)));
  out.emit(end, n, Token::Comment);
}

// ---- XML --------------------------------------------------------------------------------

class XmlScanner {
 public:
  uint32_t state() const { return (in_comment_ ? 1u : 0u) | (in_cdata_ ? 2u : 0u) | (in_tag_ ? 4u : 0u); }
  void set_state(uint32_t state) {
    in_comment_ = (state & 1) != 0;
    in_cdata_ = (state & 2) != 0;
    in_tag_ = (state & 4) != 0;
  }

  void scan_line(Line& out) {
    const std::string_view s = out.text();
    const size_t n = s.size();
    size_t pos = 0;
    while (pos < n) {
      if (in_comment_) {
        pos = comment_from(out, pos, pos);
      } else if (in_cdata_) {
        const size_t close = s.find("]]>", pos);
        if (close == std::string_view::npos) {
          out.emit(pos, n, Token::String);
          pos = n;
        } else {
          out.emit(pos, close, Token::String);
          out.emit(close, close + 3, Token::Punctuation);
          in_cdata_ = false;
          pos = close + 3;
        }
      } else if (in_tag_) {
        pos = skip_space(s, pos);
        if (pos == n) break;
        const char c = s[pos];
        if (c == '/' || c == '=' || c == '?') {
          out.emit(pos, pos + 1, Token::Punctuation);
          ++pos;
        } else if (c == '"' || c == '\'') {
          const size_t end = quoted_end(s, pos).value_or(n);
          out.emit(pos, end, Token::String);
          pos = end;
        } else if (c == '>') {
          out.emit(pos, pos + 1, Token::Punctuation);
          in_tag_ = false;
          ++pos;
        } else {
          size_t end = pos;
          while (end < n && !is_space_at(s, end) && s[end] != '"' && s[end] != '\'' && s[end] != '/' &&
                 s[end] != '=' && s[end] != '>') {
            end += char_len(s, end);
          }
          out.emit(pos, end, Token::Attribute);
          pos = end;
        }
      } else if (s[pos] == '<') {
        if (s.compare(pos, 9, "<![CDATA[") == 0) {
          out.emit(pos, pos + 9, Token::Punctuation);
          in_cdata_ = true;
          pos += 9;
        } else if (s.compare(pos, 4, "<!--") == 0) {
          in_comment_ = true;
          pos = comment_from(out, pos, pos + 4);
        } else {
          size_t end = pos + 1;
          while (end < n && (s[end] == '!' || s[end] == '/' || s[end] == '?')) ++end;
          out.emit(pos, end, Token::Punctuation);
          in_tag_ = true;
          size_t name_end = end;
          while (name_end < n && !is_space_at(s, name_end) && s[name_end] != '/' && s[name_end] != '>') {
            name_end += char_len(s, name_end);
          }
          out.emit(end, name_end, Token::Tag);
          pos = name_end;
        }
      } else {
        const size_t end = std::min(s.find('<', pos), n);
        text_pieces(out, pos, end);
        pos = end;
      }
    }
  }

 private:
  // A comment token from `start`, ending after the first "-->" at or after
  // `search`, or at the line's end with the comment still open.
  size_t comment_from(Line& out, size_t start, size_t search) {
    const std::string_view s = out.text();
    const size_t close = s.find("-->", search);
    if (close == std::string_view::npos) {
      out.emit(start, s.size(), Token::Comment);
      return s.size();
    }
    out.emit(start, close + 3, Token::Comment);
    in_comment_ = false;
    return close + 3;
  }

  // Character data: entity references ("&" to the next ";") between text pieces.
  static void text_pieces(Line& out, size_t pos, size_t end) {
    const std::string_view s = out.text().substr(0, end);
    while (pos < end) {
      const size_t amp = s.find('&', pos);
      const size_t semi = amp == std::string_view::npos ? amp : s.find(';', amp);
      if (semi == std::string_view::npos) {
        out.emit(pos, end, Token::Text);
        return;
      }
      out.emit(pos, amp, Token::Text);
      out.emit(amp, semi + 1, Token::Keyword);
      pos = semi + 1;
    }
  }

  bool in_comment_ = false;  // after "<!--", before "-->"
  bool in_cdata_ = false;    // after "<![CDATA[", before "]]>"
  bool in_tag_ = false;      // after "<name", before ">"
};

}  // namespace

// ---- scan ---------------------------------------------------------------------------------

namespace {

// One scanner of each kind behind one interface; JSON and INI carry no state.
class Scanner {
 public:
  explicit Scanner(formats::Format format) : format_(format) {}

  uint32_t state() const {
    if (format_ == formats::Format::Yaml) return yaml_.state();
    if (format_ == formats::Format::Xml) return xml_.state();
    return 0;
  }
  void set_state(uint32_t state) {
    if (format_ == formats::Format::Yaml) yaml_.set_state(state);
    if (format_ == formats::Format::Xml) xml_.set_state(state);
  }

  // The tokens of the next line, with character positions.
  std::vector<TokenSpan> line(std::string_view text) {
    Line line(text, buffer_);
    switch (format_) {
      case formats::Format::Yaml: yaml_.scan_line(line); break;
      case formats::Format::Json: scan_json_line(line); break;
      case formats::Format::Ini: scan_ini_line(line); break;
      case formats::Format::Xml: xml_.scan_line(line); break;
    }
    std::vector<TokenSpan> out;
    out.reserve(buffer_.size());
    line.finish(out);
    return out;
  }

 private:
  formats::Format format_;
  YamlScanner yaml_;
  XmlScanner xml_;
  std::vector<Line::Span> buffer_;  // reused for every line
};

}  // namespace

LineTokens scan(formats::Format format, std::span<const std::string> lines) {
  LineTokens result;
  result.lines_.reserve(lines.size());
  result.states_.reserve(lines.size());
  Scanner scanner(format);
  for (const std::string& text : lines) {
    result.lines_.push_back(scanner.line(text));
    result.states_.push_back(scanner.state());
  }
  return result;
}

void rescan(formats::Format format, LineTokens& tokens, const Edit& edit,
            const std::function<std::string_view(size_t)>& line) {
  auto& lines = tokens.lines_;
  auto& states = tokens.states_;
  // Old lines past the replaced ones, from `old_rest` on, pair with new lines
  // from `new_rest` on.
  const size_t old_rest = edit.first + edit.old_count;
  const size_t new_rest = edit.first + edit.new_count;
  std::vector<std::vector<TokenSpan>> fresh;
  std::vector<uint32_t> fresh_states;
  Scanner scanner(format);
  scanner.set_state(edit.first == 0 ? 0 : states[edit.first - 1]);
  size_t i = edit.first;
  for (; i < edit.new_total; ++i) {
    // Past the replaced lines an unchanged line that starts in the old state
    // gets the old tokens, and so does every line after it.
    if (i >= new_rest) {
      const size_t j = i - new_rest + old_rest;  // the same line in the old text
      if (scanner.state() == (j == 0 ? 0 : states[j - 1])) break;
    }
    fresh.push_back(scanner.line(line(i)));
    fresh_states.push_back(scanner.state());
  }
  // New lines [first, i) replace old lines [first, i - new_rest + old_rest):
  // the lists grow or shrink by the difference once (the lines after move only
  // then), and the fresh lines are moved into place.
  const size_t old_end = i >= new_rest ? i - new_rest + old_rest : old_rest;
  const size_t replaced = old_end - edit.first;
  const auto at = static_cast<std::ptrdiff_t>(edit.first);
  if (fresh.size() > replaced) {
    const size_t more = fresh.size() - replaced;
    lines.insert(lines.begin() + at, more, {});
    states.insert(states.begin() + at, more, 0);
  } else if (fresh.size() < replaced) {
    const auto fewer = static_cast<std::ptrdiff_t>(replaced - fresh.size());
    lines.erase(lines.begin() + at, lines.begin() + at + fewer);
    states.erase(states.begin() + at, states.begin() + at + fewer);
  }
  std::move(fresh.begin(), fresh.end(), lines.begin() + at);
  std::copy(fresh_states.begin(), fresh_states.end(), states.begin() + at);
}

}  // namespace tavrel::highlight
