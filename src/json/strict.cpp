// The strict JSON check. One forward pass over the bytes with a small stack of
// open containers instead of recursion, so hostile nesting costs no native
// stack and the whole check is linear. Nothing is built: strings are scanned,
// numbers are sized only far enough to tell whether they overflow a double.
// The reader is a template over where its structure events go: nowhere for
// the plain check, a caller's Events for a reader that builds a tree.
//
// Positions follow one rule: an error is reported at the last byte consumed
// when it was found. Errors found by looking at a byte (a value that cannot
// start there, a missing comma) count that byte as consumed; errors found
// after reading past a token (a bad escape, a bad exponent) count what was
// read. At the end of the text both give the text's length.
//
// The file holds, in order: the reasons, the number scaling, the reader
// (values and containers, then strings, then numbers), and the position and
// message formatting.
#include "json/strict.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrel::json {

namespace {

enum class Reason : uint8_t {
  kEofList,
  kEofObject,
  kEofString,
  kEofValue,
  kExpectedColon,
  kExpectedCommaOrBracket,
  kExpectedCommaOrBrace,
  kExpectedIdent,
  kExpectedValue,
  kInvalidEscape,
  kInvalidNumber,
  kNumberOutOfRange,
  kInvalidUnicode,
  kControlCharacter,
  kKeyMustBeString,
  kLoneSurrogate,
  kTrailingComma,
  kTrailingCharacters,
  kEndOfHexEscape,
  kRecursionLimit,
};

const char* reason_text(Reason reason) {
  switch (reason) {
    case Reason::kEofList: return "EOF while parsing a list";
    case Reason::kEofObject: return "EOF while parsing an object";
    case Reason::kEofString: return "EOF while parsing a string";
    case Reason::kEofValue: return "EOF while parsing a value";
    case Reason::kExpectedColon: return "expected `:`";
    case Reason::kExpectedCommaOrBracket: return "expected `,` or `]`";
    case Reason::kExpectedCommaOrBrace: return "expected `,` or `}`";
    case Reason::kExpectedIdent: return "expected ident";
    case Reason::kExpectedValue: return "expected value";
    case Reason::kInvalidEscape: return "invalid escape";
    case Reason::kInvalidNumber: return "invalid number";
    case Reason::kNumberOutOfRange: return "number out of range";
    case Reason::kInvalidUnicode: return "invalid unicode code point";
    case Reason::kControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Reason::kKeyMustBeString: return "key must be a string";
    case Reason::kLoneSurrogate: return "lone leading surrogate in hex escape";
    case Reason::kTrailingComma: return "trailing comma";
    case Reason::kTrailingCharacters: return "trailing characters";
    case Reason::kEndOfHexEscape: return "unexpected end of hex escape";
    case Reason::kRecursionLimit: return "recursion limit exceeded";
  }
  return "invalid JSON";  // unreachable: every reason is listed above
}

// The container that would be the 128th open one is refused.
constexpr int kDepthLimit = 128;

// ---- Number scaling ----------------------------------------------------------
//
// A number is reduced to a 64-bit significand (the leading digits that fit)
// and a decimal exponent. It is out of range when the significand, converted to
// a double and scaled by the exponent, overflows. Division never overflows, so
// only exponents of zero and above matter; scaling is one multiplication by the
// power of ten written as a double literal, so borderline values round exactly
// as that multiplication rounds. Below 10^289 nothing a significand can hold
// (< 1.9e19) reaches the largest double, hence the short table.

constexpr int kFirstRiskyPower = 289;
constexpr int kLastPower = 308;  // 10^309 is not a double
constexpr std::array<double, kLastPower - kFirstRiskyPower + 1> kRiskyPowers = {
    1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298,
    1e299, 1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308};
static_assert(static_cast<double>(std::numeric_limits<uint64_t>::max()) * 1e288 <
              std::numeric_limits<double>::max());

bool overflows_double(uint64_t significand, int32_t exponent) {
  if (exponent < kFirstRiskyPower || significand == 0) return false;
  if (exponent > kLastPower) return true;
  return std::isinf(static_cast<double>(significand) * kRiskyPowers[exponent - kFirstRiskyPower]);
}

// Whether appending `digit` to `value` would exceed `max`.
template <typename T>
bool digit_overflows(T value, T digit, T max) {
  return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes a string literal passes over without a closer look: printable ASCII
// other than the quote and the backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

// Length of the valid UTF-8 sequence starting at s[0] (a byte >= 0x80), or 0
// when it is invalid: overlong forms, surrogates and values above U+10FFFF are.
size_t utf8_sequence_length(const uint8_t* s, size_t available) {
  const uint8_t b0 = s[0];
  size_t length;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (available < length || s[1] < lo || s[1] > hi) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  }
  return length;
}

// ---- The reader --------------------------------------------------------------

// The plain check reports nothing; the calls compile away.
struct NoEvents {
  void open(bool, size_t) {}
  void close(size_t) {}
  void key(size_t, size_t) {}
  void scalar(Scalar, size_t, size_t) {}
};

// Forwards to a caller's Events.
struct Forward {
  Events& to;
  void open(bool object, size_t start) { to.open(object, start); }
  void close(size_t end) { to.close(end); }
  void key(size_t start, size_t end) { to.key(start, end); }
  void scalar(Scalar kind, size_t start, size_t end) { to.scalar(kind, start, end); }
};

template <typename Sink>
class Reader {
 public:
  Reader(std::string_view text, Sink sink)
      : s_(reinterpret_cast<const uint8_t*>(text.data())), n_(text.size()), sink_(sink) {}

  // True when the text is one valid value; otherwise reason() and offset() say why.
  bool run();

  Reason reason() const { return reason_; }
  // The number of bytes counted as consumed when the error was found.
  size_t offset() const { return offset_; }

 private:
  // An error found after consuming the bytes up to i_.
  bool fail(Reason reason) {
    reason_ = reason;
    offset_ = i_;
    return false;
  }
  // An error found by looking at the byte at i_ (if any), which counts as consumed.
  bool fail_at_next(Reason reason) {
    reason_ = reason;
    offset_ = i_ < n_ ? i_ + 1 : n_;
    return false;
  }

  bool at_end() const { return i_ == n_; }
  bool next_is_digit() const { return i_ < n_ && is_digit(s_[i_]); }
  bool next_is_exponent() const { return i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E'); }

  // Space, tab, line feed and carriage return; one comparison settles most bytes.
  void skip_space() {
    constexpr uint64_t kSpaces = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r');
    while (i_ < n_ && s_[i_] <= ' ' && ((kSpaces >> s_[i_]) & 1) != 0) ++i_;
  }

  bool key_and_colon();
  bool literal(std::string_view rest);
  bool string();
  bool escape();
  bool hex4(int& value);
  bool number();
  bool long_integer(uint64_t significand);
  bool fraction(uint64_t significand, int32_t exponent);
  bool exponent(uint64_t significand, int32_t exponent);
  bool scaled(uint64_t significand, int32_t exponent);

  const uint8_t* s_;
  size_t n_;
  Sink sink_;
  size_t i_ = 0;  // bytes consumed so far
  Reason reason_ = Reason::kExpectedValue;
  size_t offset_ = 0;
};

// The allowed moves, after white space:
//   value:        scalar -> after value;  [ or { -> first member or close
//   after value:  nothing open -> end of text only;
//                 in a list -> ] closes, ',' then a value (not ']');
//                 in an object -> } closes, ',' then a key (not '}')
//   key:          string, ':' then a value
template <typename Sink>
bool Reader<Sink>::run() {
  std::array<bool, kDepthLimit> in_object{};  // per open container: object or list
  int depth = 0;
  for (;;) {
    skip_space();
    if (at_end()) return fail_at_next(Reason::kEofValue);
    const uint8_t c = s_[i_];
    switch (c) {
      case '[':
      case '{': {
        if (depth + 1 == kDepthLimit) return fail_at_next(Reason::kRecursionLimit);
        const bool object = c == '{';
        sink_.open(object, i_);
        ++i_;
        skip_space();
        if (at_end()) return fail_at_next(object ? Reason::kEofObject : Reason::kEofList);
        if (s_[i_] == (object ? '}' : ']')) {
          ++i_;
          sink_.close(i_);
          break;
        }
        in_object[depth++] = object;
        if (!object) continue;  // the first element
        if (s_[i_] != '"') return fail_at_next(Reason::kKeyMustBeString);
        if (!key_and_colon()) return false;
        continue;  // the first member's value
      }
      case '"': {
        const size_t start = i_++;
        if (!string()) return false;
        sink_.scalar(Scalar::String, start, i_);
        break;
      }
      case 'n':
        ++i_;
        if (!literal("ull")) return false;
        sink_.scalar(Scalar::Null, i_ - 4, i_);
        break;
      case 't':
        ++i_;
        if (!literal("rue")) return false;
        sink_.scalar(Scalar::Boolean, i_ - 4, i_);
        break;
      case 'f':
        ++i_;
        if (!literal("alse")) return false;
        sink_.scalar(Scalar::Boolean, i_ - 5, i_);
        break;
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        const size_t start = i_;
        if (!number()) return false;
        sink_.scalar(Scalar::Number, start, i_);
        break;
      }
      default:
        return fail_at_next(Reason::kExpectedValue);
    }

    // A value is complete: close containers until one wants another member.
    for (;;) {
      skip_space();
      if (depth == 0) return at_end() || fail_at_next(Reason::kTrailingCharacters);
      const bool object = in_object[depth - 1];
      if (at_end()) return fail_at_next(object ? Reason::kEofObject : Reason::kEofList);
      const uint8_t next = s_[i_];
      if (next == (object ? '}' : ']')) {
        ++i_;
        --depth;
        sink_.close(i_);
        continue;
      }
      if (next != ',') {
        return fail_at_next(object ? Reason::kExpectedCommaOrBrace : Reason::kExpectedCommaOrBracket);
      }
      ++i_;
      skip_space();
      if (at_end()) return fail_at_next(Reason::kEofValue);
      if (s_[i_] == (object ? '}' : ']')) return fail_at_next(Reason::kTrailingComma);
      if (object) {
        if (s_[i_] != '"') return fail_at_next(Reason::kKeyMustBeString);
        if (!key_and_colon()) return false;
      }
      break;
    }
  }
}

// At the opening quote of a key.
template <typename Sink>
bool Reader<Sink>::key_and_colon() {
  const size_t start = i_++;
  if (!string()) return false;
  sink_.key(start, i_);
  skip_space();
  if (at_end()) return fail_at_next(Reason::kEofObject);
  if (s_[i_] != ':') return fail_at_next(Reason::kExpectedColon);
  ++i_;
  return true;
}

// The rest of null, true or false, after its first letter.
template <typename Sink>
bool Reader<Sink>::literal(std::string_view rest) {
  for (const char expected : rest) {
    if (at_end()) return fail(Reason::kEofValue);
    if (s_[i_++] != static_cast<uint8_t>(expected)) return fail(Reason::kExpectedIdent);
  }
  return true;
}

// ---- Strings -------------------------------------------------------------------

// After the opening quote. Invalid UTF-8 is only reported once the literal has
// closed, so any other fault inside the literal is reported first.
template <typename Sink>
bool Reader<Sink>::string() {
  bool invalid_utf8 = false;
  for (;;) {
    while (i_ < n_ && kPlainStringByte[s_[i_]]) ++i_;
    if (at_end()) return fail(Reason::kEofString);
    const uint8_t c = s_[i_];
    if (c == '"') {
      ++i_;
      return !invalid_utf8 || fail(Reason::kInvalidUnicode);
    }
    if (c == '\\') {
      ++i_;
      if (!escape()) return false;
    } else if (c < 0x20) {
      ++i_;
      return fail(Reason::kControlCharacter);
    } else {
      const size_t length = utf8_sequence_length(s_ + i_, n_ - i_);
      invalid_utf8 |= length == 0;
      i_ += length == 0 ? 1 : length;
    }
  }
}

// After a backslash. A \u escape of a leading surrogate must be followed at
// once by an escaped trailing one; a trailing surrogate alone counts as lone too.
template <typename Sink>
bool Reader<Sink>::escape() {
  if (at_end()) return fail(Reason::kEofString);
  switch (s_[i_++]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u':
      break;
    default:
      return fail(Reason::kInvalidEscape);
  }
  int first = 0;
  if (!hex4(first)) return false;
  if (first >= 0xDC00 && first <= 0xDFFF) return fail(Reason::kLoneSurrogate);
  if (first < 0xD800 || first > 0xDBFF) return true;
  for (const uint8_t expected : {uint8_t{'\\'}, uint8_t{'u'}}) {
    if (at_end()) return fail(Reason::kEofString);
    if (s_[i_++] != expected) return fail(Reason::kEndOfHexEscape);
  }
  int second = 0;
  if (!hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail(Reason::kLoneSurrogate);
  return true;
}

// Four hex digits, taken as a block: too few bytes left is the end of the
// text, and a bad digit is reported after all four.
template <typename Sink>
bool Reader<Sink>::hex4(int& value) {
  if (n_ - i_ < 4) {
    i_ = n_;
    return fail(Reason::kEofString);
  }
  value = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_value(s_[i_++]);
    valid &= digit >= 0;
    value = value * 16 + digit;
  }
  return valid || fail(Reason::kInvalidEscape);
}

// ---- Numbers -------------------------------------------------------------------

// At '-' or the first digit. Leading digits accumulate while they fit 64 bits.
template <typename Sink>
bool Reader<Sink>::number() {
  if (s_[i_] == '-') ++i_;
  if (at_end()) return fail(Reason::kEofValue);
  const uint8_t first = s_[i_++];
  uint64_t significand = 0;
  if (first == '0') {
    if (next_is_digit()) return fail_at_next(Reason::kInvalidNumber);
  } else if (is_digit(first)) {
    significand = first - '0';
    while (next_is_digit()) {
      const uint64_t digit = s_[i_] - '0';
      if (digit_overflows<uint64_t>(significand, digit, std::numeric_limits<uint64_t>::max())) {
        return long_integer(significand);
      }
      ++i_;
      significand = significand * 10 + digit;
    }
  } else {
    return fail(Reason::kInvalidNumber);
  }
  if (i_ < n_ && s_[i_] == '.') return fraction(significand, 0);
  if (next_is_exponent()) return exponent(significand, 0);
  return true;  // an integer that fits 64 bits
}

// Integer digits beyond 64 bits only scale the significand.
template <typename Sink>
bool Reader<Sink>::long_integer(uint64_t significand) {
  int32_t scale = 0;
  while (next_is_digit()) {
    ++i_;
    ++scale;  // at most the text's length, far from overflowing
  }
  if (i_ < n_ && s_[i_] == '.') return fraction(significand, scale);
  if (next_is_exponent()) return exponent(significand, scale);
  return scaled(significand, scale);
}

// At the '.'; at least one digit must follow. Fraction digits that no longer
// fit the significand are passed over.
template <typename Sink>
bool Reader<Sink>::fraction(uint64_t significand, int32_t scale) {
  ++i_;
  int32_t fraction_digits = 0;
  while (next_is_digit()) {
    const uint64_t digit = s_[i_] - '0';
    if (digit_overflows<uint64_t>(significand, digit, std::numeric_limits<uint64_t>::max())) {
      while (next_is_digit()) ++i_;
      break;
    }
    ++i_;
    significand = significand * 10 + digit;
    ++fraction_digits;
  }
  if (s_[i_ - 1] == '.') return fail_at_next(at_end() ? Reason::kEofValue : Reason::kInvalidNumber);
  scale -= fraction_digits;
  if (next_is_exponent()) return exponent(significand, scale);
  return scaled(significand, scale);
}

// At the 'e' or 'E'. An exponent too large for 32 bits is out of range at once
// for a nonzero number with a positive exponent, and otherwise makes it zero.
template <typename Sink>
bool Reader<Sink>::exponent(uint64_t significand, int32_t scale) {
  ++i_;
  bool positive = true;
  if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) positive = s_[i_++] == '+';
  if (at_end()) return fail(Reason::kEofValue);
  const uint8_t first = s_[i_++];
  if (!is_digit(first)) return fail(Reason::kInvalidNumber);
  int32_t value = first - '0';
  while (next_is_digit()) {
    const int32_t digit = s_[i_++] - '0';
    if (digit_overflows<int32_t>(value, digit, std::numeric_limits<int32_t>::max())) {
      if (significand != 0 && positive) return fail(Reason::kNumberOutOfRange);
      while (next_is_digit()) ++i_;
      return true;
    }
    value = value * 10 + digit;
  }
  // Saturating, as the sum may leave 32 bits when a long mantissa meets a large exponent.
  const int64_t total = positive ? int64_t{scale} + value : int64_t{scale} - value;
  const int64_t clamped = std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
  return scaled(significand, static_cast<int32_t>(clamped));
}

template <typename Sink>
bool Reader<Sink>::scaled(uint64_t significand, int32_t scale) {
  return !overflows_double(significand, scale) || fail(Reason::kNumberOutOfRange);
}

// "{reason} at line {line} column {column}" for an error found after
// `offset` bytes.
std::string message(std::string_view text, Reason reason, size_t offset) {
  // Line and column of the last consumed byte: the column counts bytes since
  // the last line feed (0 when that byte is the line feed itself).
  const std::string_view before = text.substr(0, offset);
  const size_t last_feed = before.rfind('\n');
  const size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
  size_t line = 1;
  for (size_t k = 0; k < line_start; ++k) line += before[k] == '\n';

  std::string out = reason_text(reason);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(offset - line_start);
  return out;
}

template <typename Sink>
std::optional<std::string> run(std::string_view text, Sink sink) {
  Reader<Sink> reader(text, sink);
  if (reader.run()) return std::nullopt;
  return message(text, reader.reason(), reader.offset());
}

}  // namespace

std::optional<std::string> check_strict(std::string_view text) { return run(text, NoEvents{}); }

std::optional<std::string> check_strict(std::string_view text, Events& events) {
  return run(text, Forward{events});
}

}  // namespace tavrel::json
