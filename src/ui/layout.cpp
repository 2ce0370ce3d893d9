// Splits: sizes first (saturating at the space available), then positions.
#include "ui/layout.h"

#include <algorithm>

namespace tavrel::ui {

namespace {

// Hands out space in order: each part takes its value clamped to what is still left, so a negative
// value counts as 0 and later parts get 0 once the total is used up. The rest is then shared among
// the Min parts. With total 11 and length(3), min(2), min(1), the wants 3, 2 and 1 leave 5, a
// share of 2 and a remainder of 1, giving 3, 5 and 3.
std::vector<int> sizes(int total, std::span<const Constraint> constraints) {
  std::vector<int> out;
  out.reserve(constraints.size());
  int left = total;
  int mins = 0;
  for (const Constraint& c : constraints) {
    const int want = std::clamp(c.value, 0, left);
    out.push_back(want);
    left -= want;
    if (c.kind == Constraint::Kind::Min) ++mins;
  }
  if (mins > 0 && left > 0) {
    const int share = left / mins;
    int extra = left % mins;
    for (size_t i = 0; i < constraints.size(); ++i) {
      if (constraints[i].kind != Constraint::Kind::Min) continue;
      out[i] += share + (extra > 0 ? 1 : 0);
      if (extra > 0) --extra;
    }
  }
  return out;
}

}  // namespace

std::vector<Rect> split_vertical(Rect area, std::span<const Constraint> constraints) {
  std::vector<Rect> out;
  int y = area.y;
  // Parts are stacked with no gap, and the sizes never add up to more than the height, so every
  // part stays inside the area.
  for (int h : sizes(area.height, constraints)) {
    out.emplace_back(area.x, y, area.width, h);
    y += h;
  }
  return out;
}

std::vector<Rect> split_horizontal(Rect area, std::span<const Constraint> constraints) {
  std::vector<Rect> out;
  int x = area.x;
  for (int w : sizes(area.width, constraints)) {
    out.emplace_back(x, area.y, w, area.height);
    x += w;
  }
  return out;
}

Rect centered(Rect area, int width, int height) {
  const int w = std::clamp(width, 0, area.width);
  const int h = std::clamp(height, 0, area.height);
  return Rect(area.x + (area.width - w) / 2, area.y + (area.height - h) / 2, w, h);
}

}  // namespace tavrel::ui
