// The input decoder. parse() reads one event from the front of the pending
// bytes or says that more bytes are needed; drain() loops over it and handles
// the paste state, in which everything up to the end marker is text.
#include "term/decoder.h"

#include <optional>

#include "base/unicode.h"

namespace tavrel::term {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A control sequence whose parameters run longer than this is garbage; it is
// dropped up to and including its final byte, wherever the reads split it, so
// that a broken sender can neither make the decoder buffer without end nor
// have its tail read as typed characters.
constexpr size_t kMaxSequence = 64;

struct Parsed {
  bool incomplete = false;
  size_t length = 0;        // bytes consumed
  std::optional<Key> key;   // nothing for a sequence that is read and dropped
  bool paste_start = false;
  Decoder::Skip skip_rest = Decoder::Skip::None;  // an over-long sequence goes on past the bytes at hand
};

Parsed need_more() { return Parsed{true, 0, std::nullopt, false, Decoder::Skip::None}; }
Parsed consumed(size_t length, std::optional<Key> key = std::nullopt) {
  return Parsed{false, length, key, false, Decoder::Skip::None};
}

// Drops an over-long sequence whose parameters end at `i`: with its final
// byte when that is at hand, else everything, and the rest (read the way
// `phase` says) once it arrives.
Parsed drop_long_sequence(std::string_view s, size_t i, Decoder::Skip phase) {
  if (i >= s.size()) {
    Parsed p = consumed(i);
    p.skip_rest = phase;
    return p;
  }
  const auto final = static_cast<unsigned char>(s[i]);
  return consumed(final >= 0x40 && final <= 0x7E ? i + 1 : i);
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifiers modifiers_from(long param) {
  Modifiers m;
  if (param <= 1) return m;
  const long bits = param - 1;
  m.shift = (bits & 1) != 0;
  m.alt = (bits & 2) != 0 || (bits & 8) != 0;
  m.ctrl = (bits & 4) != 0;
  return m;
}

// Parameters split at ';' and their sub-parameters at ':'; -1 where empty.
using Params = std::vector<std::vector<long>>;

Params split_params(std::string_view text) {
  Params params(1, std::vector<long>(1, -1));
  for (char c : text) {
    if (c == ';') {
      params.emplace_back(1, -1);
    } else if (c == ':') {
      params.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      long& v = params.back().back();
      if (v < 0) v = 0;
      if (v < 1'000'000) v = v * 10 + (c - '0');
    }
    // Other parameter bytes ('<', '=', '>', '?') only mark private forms.
  }
  return params;
}

long param(const Params& p, size_t i, size_t sub = 0, long fallback = -1) {
  if (i >= p.size() || sub >= p[i].size() || p[i][sub] < 0) return fallback;
  return p[i][sub];
}

KeyKind kind_from(long event_type) {
  if (event_type == 2) return KeyKind::Repeat;
  if (event_type == 3) return KeyKind::Release;
  return KeyKind::Press;
}

// A key given by its code point, as in the CSI u and modifyOtherKeys forms.
std::optional<Key> key_from_code_point(long code, Modifiers mods) {
  switch (code) {
    case 9: return mods.shift ? Key::named(KeyCode::BackTab, mods) : Key::named(KeyCode::Tab, mods);
    case 13: return Key::named(KeyCode::Enter, mods);
    case 27: return Key::named(KeyCode::Esc, mods);
    case 8:
    case 127: return Key::named(KeyCode::Backspace, mods);
    default: break;
  }
  if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  if (code >= 0xE000 && code <= 0xF8FF) return std::nullopt;  // private-use: keypad and media keys
  char32_t ch = static_cast<char32_t>(code);
  // Characters carry their own case: Shift+a alone is "A".
  if (mods.shift && !mods.ctrl && !mods.alt && ch >= U'a' && ch <= U'z') {
    ch = ch - U'a' + U'A';
    mods.shift = false;
  }
  return Key::character(ch, mods);
}

std::optional<Key> tilde_key(long n, Modifiers mods) {
  switch (n) {
    case 1:
    case 7: return Key::named(KeyCode::Home, mods);
    case 2: return Key::named(KeyCode::Insert, mods);
    case 3: return Key::named(KeyCode::Delete, mods);
    case 4:
    case 8: return Key::named(KeyCode::End, mods);
    case 5: return Key::named(KeyCode::PageUp, mods);
    case 6: return Key::named(KeyCode::PageDown, mods);
    default: break;
  }
  // F1-F5 are 11-15, then the numbering skips 16, 22, 27 and 30.
  static constexpr struct { long code; uint8_t f; } kFunctionCodes[] = {
      {11, 1},  {12, 2},  {13, 3},  {14, 4},  {15, 5},  {17, 6},  {18, 7},
      {19, 8},  {20, 9},  {21, 10}, {23, 11}, {24, 12}, {25, 13}, {26, 14},
      {28, 15}, {29, 16}, {31, 17}, {32, 18}, {33, 19}, {34, 20},
  };
  for (const auto& entry : kFunctionCodes) {
    if (entry.code == n) return Key::function(entry.f, mods);
  }
  return std::nullopt;
}

std::optional<Key> letter_key(char final, Modifiers mods) {
  switch (final) {
    case 'A': return Key::named(KeyCode::Up, mods);
    case 'B': return Key::named(KeyCode::Down, mods);
    case 'C': return Key::named(KeyCode::Right, mods);
    case 'D': return Key::named(KeyCode::Left, mods);
    case 'H': return Key::named(KeyCode::Home, mods);
    case 'F': return Key::named(KeyCode::End, mods);
    case 'P': return Key::function(1, mods);
    case 'Q': return Key::function(2, mods);
    case 'R': return Key::function(3, mods);
    case 'S': return Key::function(4, mods);
    default: return std::nullopt;
  }
}

// ESC [ parameters intermediates final.
Parsed parse_csi(std::string_view s) {
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  const std::string_view params_text = s.substr(2, i - 2);
  const size_t params_end = i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i > kMaxSequence) {
    return drop_long_sequence(s, i, i > params_end ? Decoder::Skip::CsiIntermediates : Decoder::Skip::CsiParams);
  }
  if (i >= s.size()) return need_more();
  const char final = s[i];
  // A byte outside the sequence grammar ends a broken sequence; it is dropped
  // and the byte itself is decoded next.
  if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) return consumed(i);
  const size_t length = i + 1;

  if (final == '[' && params_text.empty()) {  // Linux console: ESC [ [ A is F1
    if (length >= s.size()) return need_more();
    const char c = s[length];
    if (c >= 'A' && c <= 'E') return consumed(length + 1, Key::function(static_cast<uint8_t>(c - 'A' + 1)));
    return consumed(length + 1);
  }
  if (final == 'M' && params_text.empty()) {  // X10 mouse report: three more bytes
    if (s.size() < length + 3) return need_more();
    return consumed(length + 3);
  }

  const Params p = split_params(params_text);
  const bool private_form = !params_text.empty() && (params_text[0] < '0' || params_text[0] > ';');
  if (private_form) return consumed(length);  // mouse reports and other private replies
  const Modifiers mods = modifiers_from(param(p, 1));
  const KeyKind kind = kind_from(param(p, 1, 1));

  std::optional<Key> key;
  if (final == '~') {
    const long n = param(p, 0);
    if (n == 200) {
      Parsed start = consumed(length);
      start.paste_start = true;
      return start;
    }
    if (n == 27) {  // xterm modifyOtherKeys: ESC [ 27 ; modifiers ; code ~
      key = key_from_code_point(param(p, 2), mods);
    } else {
      key = tilde_key(n, mods);
    }
  } else if (final == 'u') {
    key = key_from_code_point(param(p, 0), mods);
  } else if (final == 'Z') {
    Modifiers m = mods;
    m.shift = true;
    key = Key::named(KeyCode::BackTab, m);
  } else {
    key = letter_key(final, mods);  // focus reports (I, O) and unknown finals give nothing
  }
  if (key) key->kind = kind;
  return consumed(length, key);
}

// ESC O [modifier digits] final.
Parsed parse_ss3(std::string_view s) {
  size_t i = 2;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  if (i > kMaxSequence) return drop_long_sequence(s, i, Decoder::Skip::Ss3Params);
  if (i >= s.size()) return need_more();
  long m = 0;
  for (size_t k = 2; k < i; ++k) {
    if (s[k] == ';') {
      m = 0;
    } else if (m < 1000) {
      m = m * 10 + (s[k] - '0');
    }
  }
  const Modifiers mods = modifiers_from(m);
  const char final = s[i];
  if (final == 'M') return consumed(i + 1, Key::named(KeyCode::Enter, mods));
  if (final >= 'j' && final <= 'y') {  // keypad in application mode
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    return consumed(i + 1, Key::character(static_cast<char32_t>(kKeypad[final - 'j']), mods));
  }
  return consumed(i + 1, letter_key(final, mods));
}

Key control_key(unsigned char b) {
  switch (b) {
    case 0x00: return Key::character(U' ', kCtrl);
    case 0x09: return Key::named(KeyCode::Tab);
    case 0x0D: return Key::named(KeyCode::Enter);
    case 0x7F: return Key::named(KeyCode::Backspace);
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return Key::character(U'a' + (b - 1), kCtrl);
  static constexpr std::string_view kRest = "\\]^_";
  return Key::character(static_cast<char32_t>(kRest[b - 0x1C]), kCtrl);
}

// A character or a control, not starting with ESC.
Parsed parse_plain(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x20 || b0 == 0x7F) return consumed(1, control_key(b0));
  if (b0 < 0x80) return consumed(1, Key::character(b0));
  const size_t need = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (s.size() < need && b0 >= 0xC2 && b0 <= 0xF4) {
    bool prefix_ok = true;
    for (size_t k = 1; k < s.size(); ++k) {
      if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) prefix_ok = false;
    }
    if (prefix_ok) return need_more();
  }
  const base::Decoded d = base::decode_utf8(s, 0);
  return consumed(d.length, Key::character(d.code));
}

Parsed with_alt(Parsed p, size_t extra) {
  if (p.incomplete) return p;
  p.length += extra;
  if (p.key) p.key->mods.alt = true;
  return p;
}

Parsed parse(std::string_view s) {
  if (s[0] != kEsc) return parse_plain(s);
  if (s.size() == 1) return need_more();
  const char b1 = s[1];
  if (b1 == '[') return parse_csi(s);
  if (b1 == 'O') return parse_ss3(s);
  if (b1 == kEsc) {
    // Some terminals send Alt+Up as ESC ESC [ A; otherwise two Escs are two keys.
    if (s.size() == 2) return need_more();
    if (s[2] == '[' || s[2] == 'O') return with_alt(parse(s.substr(1)), 1);
    return consumed(1, Key::named(KeyCode::Esc));
  }
  return with_alt(parse_plain(s.substr(1)), 1);
}

// What an unfinished sequence at the front means once nothing more arrives.
Parsed resolve_unfinished(std::string_view s) {
  if (s[0] != kEsc) return consumed(s.size(), Key::character(U'\uFFFD'));
  if (s.size() == 1 || s[1] == kEsc) return consumed(1, Key::named(KeyCode::Esc));
  if (s[1] == '[' || s[1] == 'O') {
    if (s.size() == 2) return consumed(2, Key::character(static_cast<char32_t>(s[1]), kAlt));
    return consumed(s.size());  // a control sequence that was never finished
  }
  return consumed(s.size(), Key::character(U'\uFFFD', kAlt));
}

}  // namespace

std::vector<Event> Decoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Event> out;
  drain(false, out);
  return out;
}

std::vector<Event> Decoder::timeout() {
  skipping_ = Skip::None;  // after a pause, new bytes are new input
  std::vector<Event> out;
  drain(true, out);
  return out;
}

std::vector<Event> Decoder::finish_paste() {
  std::vector<Event> out;
  if (!in_paste_) return out;
  paste_ += pending_;
  pending_.clear();
  out.emplace_back(Paste{std::move(paste_)});
  paste_.clear();
  in_paste_ = false;
  return out;
}

void Decoder::drain(bool forced, std::vector<Event>& out) {
  const std::string_view all = pending_;
  size_t pos = 0;
  while (pos < all.size()) {
    const std::string_view rest = all.substr(pos);
    if (in_paste_) {
      const size_t end = rest.find(kPasteEnd);
      if (end != std::string_view::npos) {
        paste_.append(rest.substr(0, end));
        out.emplace_back(Paste{std::move(paste_)});
        paste_.clear();
        in_paste_ = false;
        pos += end + kPasteEnd.size();
        continue;
      }
      // Keep a tail that may be the start of the end marker split across reads.
      size_t keep = std::min(rest.size(), kPasteEnd.size() - 1);
      while (keep > 0 && rest.substr(rest.size() - keep) != kPasteEnd.substr(0, keep)) --keep;
      paste_.append(rest.substr(0, rest.size() - keep));
      pos += rest.size() - keep;
      break;
    }
    if (skipping_ != Skip::None) {
      // The rest of an over-long sequence, read by the same byte classes as a
      // whole one: parameters, then intermediates (CSI only), then a final
      // byte, which is dropped too; any other byte ends it and is read normally.
      size_t k = 0;
      const auto in = [&](char lo, char hi) { return k < rest.size() && rest[k] >= lo && rest[k] <= hi; };
      if (skipping_ == Skip::Ss3Params) {
        while (in('0', '9') || in(';', ';')) ++k;
      } else {
        if (skipping_ == Skip::CsiParams) {
          while (in(0x30, 0x3F)) ++k;
        }
        while (in(0x20, 0x2F)) {
          ++k;
          skipping_ = Skip::CsiIntermediates;
        }
      }
      if (k < rest.size()) {
        skipping_ = Skip::None;
        if (in(0x40, 0x7E)) ++k;
      }
      pos += k;
      continue;
    }
    Parsed p = parse(rest);
    if (p.incomplete) {
      if (!forced) break;
      p = resolve_unfinished(rest);
    }
    if (p.key) out.emplace_back(*p.key);
    if (p.paste_start) in_paste_ = true;
    if (p.skip_rest != Skip::None) skipping_ = p.skip_rest;
    pos += p.length;
  }
  pending_.erase(0, pos);
}

}  // namespace tavrel::term
