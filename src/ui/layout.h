// Layout: splitting an area into rows or columns by fixed and minimum sizes.
// Layout is apart from drawing: split first, then hand each rectangle to a widget.
#pragma once

#include <span>
#include <vector>

#include "ui/buffer.h"

namespace tavrel::ui {

// The size wanted for one part of a split.
struct Constraint {
  enum class Kind : uint8_t { Length, Min };
  Kind kind = Kind::Length;
  int value = 0;  // cells; negative counts as 0

  // Exactly `n` cells.
  static constexpr Constraint length(int n) { return Constraint{Kind::Length, n}; }
  // At least `n` cells, and a share of whatever is left over.
  static constexpr Constraint min(int n) { return Constraint{Kind::Min, n}; }
};

// Splits `area` into one rectangle per constraint, top to bottom
// (split_vertical) or left to right (split_horizontal). Every part first gets
// its length or minimum, in order, as far as the area lasts (later parts
// shrink to zero when it is too small); the space left over is shared equally
// among the Min parts, earlier parts taking any remainder. Without a Min
// part the leftover stays unused after the last part.
std::vector<Rect> split_vertical(Rect area, std::span<const Constraint> constraints);
std::vector<Rect> split_horizontal(Rect area, std::span<const Constraint> constraints);

// Convenience forms: split_vertical(area, {Constraint::length(2), Constraint::min(5)}).
inline std::vector<Rect> split_vertical(Rect area, std::initializer_list<Constraint> constraints) {
  return split_vertical(area, std::span<const Constraint>(constraints.begin(), constraints.size()));
}
inline std::vector<Rect> split_horizontal(Rect area, std::initializer_list<Constraint> constraints) {
  return split_horizontal(area, std::span<const Constraint>(constraints.begin(), constraints.size()));
}

// A rectangle of the given size centred in `area` (rounded towards the top
// left), shrunk to fit when `area` is smaller.
Rect centered(Rect area, int width, int height);

}  // namespace tavrel::ui
