// Colours and styles. A Style is a patch: whatever it leaves unset keeps the
// value already in the cell, so drawing in layers overrides only what each
// layer sets.
#pragma once

#include <cstdint>
#include <optional>

namespace tavrel::ui {

// ---- Color ------------------------------------------------------------------

// A 24-bit colour, the terminal's named bright white, or the terminal's own
// default colour (what a blank terminal shows).
struct Color {
  enum class Kind : uint8_t { Default, Rgb, BrightWhite };
  Kind kind = Kind::Default;
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;

  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return Color{Kind::Rgb, r, g, b}; }
  static constexpr Color bright_white() { return Color{Kind::BrightWhite, 0, 0, 0}; }
  static constexpr Color terminal_default() { return Color{}; }

  constexpr bool operator==(const Color&) const = default;
};

// ---- Modifiers --------------------------------------------------------------

// Text attributes as bits, combinable with |.
enum Modifier : uint8_t {
  kBold = 1 << 0,
  kItalic = 1 << 1,
  kUnderlined = 1 << 2,
  kReversed = 1 << 3,
};

// ---- Style ------------------------------------------------------------------

struct Style {
  std::optional<Color> foreground;  // nothing: keep the cell's foreground
  std::optional<Color> background;  // nothing: keep the cell's background
  uint8_t add_modifiers = 0;        // attributes switched on
  uint8_t sub_modifiers = 0;        // attributes switched off

  constexpr Style fg(Color c) const { Style s = *this; s.foreground = c; return s; }
  constexpr Style bg(Color c) const { Style s = *this; s.background = c; return s; }
  constexpr Style add(uint8_t m) const { Style s = *this; s.add_modifiers |= m; s.sub_modifiers &= ~m; return s; }
  constexpr Style remove(uint8_t m) const { Style s = *this; s.sub_modifiers |= m; s.add_modifiers &= ~m; return s; }
  constexpr Style bold() const { return add(kBold); }
  constexpr Style italic() const { return add(kItalic); }
  constexpr Style underlined() const { return add(kUnderlined); }
  constexpr Style reversed() const { return add(kReversed); }

  // This style with `over` laid on top: what `over` sets wins.
  constexpr Style patch(const Style& over) const {
    Style s = *this;
    if (over.foreground) s.foreground = over.foreground;
    if (over.background) s.background = over.background;
    s.add_modifiers = static_cast<uint8_t>((s.add_modifiers & ~over.sub_modifiers) | over.add_modifiers);
    s.sub_modifiers = static_cast<uint8_t>((s.sub_modifiers & ~over.add_modifiers) | over.sub_modifiers);
    return s;
  }

  constexpr bool operator==(const Style&) const = default;
};

}  // namespace tavrel::ui
