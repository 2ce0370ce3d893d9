// Rectangles, cells and the cell buffer that every widget draws into.
//
// A cell holds one grapheme cluster. A cluster two columns wide sits in its
// left cell and turns the cell to its right into a covered cell (width 0);
// the buffer keeps these pairs intact when either half is overwritten. Every
// write is clipped to the buffer, and sizes never go below zero.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "ui/style.h"

namespace tavrel::ui {

// ---- Rect -------------------------------------------------------------------

// An area of cells. Width and height are never negative: operations that
// would shrink them below zero give zero instead.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  constexpr Rect() = default;
  constexpr Rect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w < 0 ? 0 : w), height(h < 0 ? 0 : h) {}

  constexpr int left() const { return x; }
  constexpr int top() const { return y; }
  constexpr int right() const { return x + width; }    // one past the last column
  constexpr int bottom() const { return y + height; }  // one past the last row
  constexpr bool empty() const { return width == 0 || height == 0; }
  constexpr bool contains(int cx, int cy) const { return cx >= x && cx < right() && cy >= y && cy < bottom(); }

  // The area less `left`, `top`, `right` and `bottom` cells at its edges.
  constexpr Rect shrink(int left, int top, int right, int bottom) const {
    const int w = width - left - right;
    const int h = height - top - bottom;
    return Rect(x + (left < width ? left : width), y + (top < height ? top : height), w, h);
  }
  // The area less `margin` cells on every side.
  constexpr Rect inner(int margin) const { return shrink(margin, margin, margin, margin); }
  // The cells in both areas (an empty area when they do not meet).
  Rect intersect(const Rect& other) const;

  constexpr bool operator==(const Rect&) const = default;
};

// ---- Cell -------------------------------------------------------------------

struct Cell {
  std::string symbol = " ";  // one grapheme cluster; empty in the cell covered by a wide cluster
  Color fg;                  // terminal default until a style sets it
  Color bg;
  uint8_t modifiers = 0;     // Modifier bits
  uint8_t width = 1;         // columns of `symbol`: 1, 2, or 0 for a covered cell

  // Lays a style over the cell: what the style sets replaces the cell's value.
  void apply(const Style& style);
  // The cell as a fully-set style (foreground, background and modifiers).
  Style style() const;

  // Blank cells compare equal however they were made; `width` follows `symbol`.
  bool operator==(const Cell& other) const {
    return symbol == other.symbol && fg == other.fg && bg == other.bg && modifiers == other.modifiers;
  }
};

// ---- Buffer -----------------------------------------------------------------

class Buffer {
 public:
  Buffer() = default;
  // A buffer of blank cells covering `area`.
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  // Changes the covered area; every cell becomes blank.
  void resize(Rect area);
  // Makes every cell blank (a space in the terminal's default colours).
  void reset();

  // The cell at (x, y), which must lie inside the area.
  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
  // The cell at (x, y), or null outside the area.
  const Cell* get(int x, int y) const { return area_.contains(x, y) ? &cells_[index(x, y)] : nullptr; }

  // Writes `text` on row y from column x, cluster by cluster, in `style`
  // laid over each cell, using at most `max_width` columns and never past the
  // area's right edge. A wide cluster that would not fit whole is not drawn
  // and ends the write. Control characters are shown as U+FFFD; zero-width
  // clusters join the cluster before them. Returns the column after the last
  // cell written (x itself when nothing was).
  int set_string(int x, int y, std::string_view text, const Style& style, int max_width = INT_MAX);

  // Writes one grapheme cluster of the given display width (1 or 2) at (x, y)
  // with `style` laid over the cell. Nothing happens unless all of its
  // columns lie inside the area.
  void set_cluster(int x, int y, std::string_view cluster, int width, const Style& style);

  // Lays `style` over every cell of `area` (clipped to the buffer).
  void set_style(Rect area, const Style& style);

  // Makes every cell of `area` blank, then lays `style` over it.
  void clear(Rect area, const Style& style = {});

  // The symbols of row y joined (covered cells contribute nothing), for tests
  // and debugging. Trailing spaces are kept.
  std::string row_text(int y) const;
  // All rows, one per line, followed by the runs of equal style per row.
  std::string debug_string() const;

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(y - area_.y) * static_cast<size_t>(area_.width) + static_cast<size_t>(x - area_.x);
  }
  // Breaks up a wide pair that the cell at (x, y) belongs to, so that it can be overwritten.
  void split_pair(int x, int y);

  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace tavrel::ui
