// Input events as the terminal delivers them: keys (code, modifiers, kind),
// bracketed pastes and size changes, plus a readable name for a key.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tavrel::term {

// ---- Keys -------------------------------------------------------------------

// What was pressed. `Char` carries the character in Key::ch; `F` carries the
// function key's number in Key::number.
enum class KeyCode : uint8_t {
  Char,
  Backspace,
  Enter,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Tab,
  BackTab,
  Delete,
  Insert,
  F,
  Esc,
};

// Modifier keys held with a key; any combination.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  bool none() const { return !shift && !ctrl && !alt; }
  bool operator==(const Modifiers&) const = default;
};

inline constexpr Modifiers kNoModifiers{};
inline constexpr Modifiers kShift{true, false, false};
inline constexpr Modifiers kCtrl{false, true, false};
inline constexpr Modifiers kAlt{false, false, true};

// Press, auto-repeat or release. Most terminals report presses only; the
// kitty keyboard protocol can report the other two.
enum class KeyKind : uint8_t { Press, Repeat, Release };

// One key event. Characters carry their own case and no Shift: "A" is ch 'A'
// without modifiers, Ctrl+Q is ch 'q' with ctrl.
struct Key {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;      // the character, for KeyCode::Char
  uint8_t number = 0;   // 1 for F1 and so on, for KeyCode::F
  Modifiers mods;
  KeyKind kind = KeyKind::Press;

  static Key character(char32_t c, Modifiers m = {}) { return Key{KeyCode::Char, c, 0, m, KeyKind::Press}; }
  static Key function(uint8_t n, Modifiers m = {}) { return Key{KeyCode::F, 0, n, m, KeyKind::Press}; }
  static Key named(KeyCode code, Modifiers m = {}) { return Key{code, 0, 0, m, KeyKind::Press}; }

  // True for the character `c` with Ctrl held (Alt and Shift ignored).
  bool is_ctrl(char32_t c) const { return code == KeyCode::Char && ch == c && mods.ctrl; }

  bool operator==(const Key&) const = default;
};

// A readable name such as "Ctrl+Shift+Up", "F6", "Alt+1", "a", "Space" or
// "Ctrl+q" (modifiers in the order Ctrl, Alt, Shift; a release or repeat
// gets " (release)" or " (repeat)" appended).
std::string key_name(const Key& key);

// ---- Events -----------------------------------------------------------------

// The text of one bracketed paste, exactly as the terminal sent it between
// its start and end markers (line breaks, escape bytes and all).
struct Paste {
  std::string text;
  bool operator==(const Paste&) const = default;
};

// The terminal now has this many columns and rows.
struct Resize {
  int width = 0;
  int height = 0;
  bool operator==(const Resize&) const = default;
};

using Event = std::variant<Key, Paste, Resize>;

}  // namespace tavrel::term
