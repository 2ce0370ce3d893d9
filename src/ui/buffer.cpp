// The cell buffer: clipping, wide-cluster pairs, and a readable dump for tests.
#include "ui/buffer.h"

#include <algorithm>

#include "ui/detail/clusters.h"

namespace tavrel::ui {

namespace {

std::string color_name(const Color& c) {
  switch (c.kind) {
    case Color::Kind::Default: return "default";
    case Color::Kind::BrightWhite: return "white";
    // Named kinds print their name; Rgb leaves the switch and prints as a triple such as
    // (255,128,0).
    case Color::Kind::Rgb: break;
  }
  std::string out = "(";
  out += std::to_string(c.r);
  out += ',';
  out += std::to_string(c.g);
  out += ',';
  out += std::to_string(c.b);
  out += ')';
  return out;
}

}  // namespace

Rect Rect::intersect(const Rect& other) const {
  const int x0 = std::max(x, other.x);
  const int y0 = std::max(y, other.y);
  const int x1 = std::min(right(), other.right());
  const int y1 = std::min(bottom(), other.bottom());
  // Disjoint rects give a zero-size Rect at the larger corner instead of a negative size, so loops
  // over it run no times.
  if (x1 <= x0 || y1 <= y0) return Rect(x0, y0, 0, 0);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Cell::apply(const Style& style) {
  if (style.foreground) fg = *style.foreground;
  if (style.background) bg = *style.background;
  // Flags in sub_modifiers are cleared before add_modifiers are set, so a flag in both ends up
  // set. An unset colour keeps the cell's own.
  modifiers = static_cast<uint8_t>((modifiers & ~style.sub_modifiers) | style.add_modifiers);
}

Style Cell::style() const {
  Style s;
  s.foreground = fg;
  s.background = bg;
  s.add_modifiers = modifiers;
  // The complement as sub_modifiers makes applying this Style reproduce these modifiers exactly,
  // clearing every other flag.
  s.sub_modifiers = static_cast<uint8_t>(~modifiers);
  return s;
}

Buffer::Buffer(Rect area) { resize(area); }

void Buffer::resize(Rect area) {
  area_ = area;
  // Every cell is reset, not only new ones. The product is taken in size_t, so width times height
  // is not computed in int.
  cells_.assign(static_cast<size_t>(area.width) * static_cast<size_t>(area.height), Cell{});
}

void Buffer::reset() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

// A wide cluster is a head cell of width 2 plus a covered cell of width 0. Overwriting either half
// would orphan the other, so its partner becomes a one-column space. The edge checks keep the
// index inside the buffer.
void Buffer::split_pair(int x, int y) {
  Cell& cell = cells_[index(x, y)];
  if (cell.width == 0 && x > area_.x) {
    Cell& head = cells_[index(x - 1, y)];
    head.symbol.assign(1, ' ');
    head.width = 1;
  } else if (cell.width == 2 && x + 1 < area_.right()) {
    Cell& covered = cells_[index(x + 1, y)];
    covered.symbol.assign(1, ' ');
    covered.width = 1;
  }
}

void Buffer::set_cluster(int x, int y, std::string_view cluster, int width, const Style& style) {
  // Widths other than 1 or 2, or a second column outside the area, draw nothing at all.
  if (width < 1 || width > 2 || !area_.contains(x, y) || !area_.contains(x + width - 1, y)) return;
  split_pair(x, y);
  // The cell at x+1 may itself be half of another pair, which must be broken too.
  if (width == 2) split_pair(x + 1, y);
  Cell& cell = cells_[index(x, y)];
  cell.symbol.assign(cluster);
  cell.width = static_cast<uint8_t>(width);
  cell.apply(style);
  if (width == 2) {
    // The covered cell takes the same colours, so that both columns of the
    // cluster read alike whichever one a test or the diff looks at.
    Cell& covered = cells_[index(x + 1, y)];
    covered.symbol.clear();
    covered.width = 0;
    covered.fg = cell.fg;
    covered.bg = cell.bg;
    covered.modifiers = cell.modifiers;
  }
}

int Buffer::set_string(int x, int y, std::string_view text, const Style& style, int max_width) {
  if (y < area_.y || y >= area_.bottom() || max_width <= 0) return x;
  // The limit is taken in long so that x + max_width cannot overflow int. The return is the column
  // after the last cluster placed.
  const long limit = std::min<long>(area_.right(), static_cast<long>(x) + max_width);
  int col = x;
  for (size_t pos = 0; pos < text.size();) {
    const detail::CellText piece = detail::next_cell_text(text, pos);
    pos = piece.end;
    if (piece.width == 0) continue;  // nothing before it in this text to join
    // A cluster that would cross the limit ends the text, so a wide one on the last column is
    // dropped, not cut.
    if (col + piece.width > limit) break;
    // Clusters left of the area advance col without drawing, so text may start off-screen.
    if (col >= area_.x) set_cluster(col, y, piece.shown, piece.width, style);
    col += piece.width;
  }
  return col;
}

void Buffer::set_style(Rect area, const Style& style) {
  const Rect r = area.intersect(area_);
  for (int y = r.top(); y < r.bottom(); ++y) {
    for (int x = r.left(); x < r.right(); ++x) cells_[index(x, y)].apply(style);
  }
}

void Buffer::clear(Rect area, const Style& style) {
  const Rect r = area.intersect(area_);
  for (int y = r.top(); y < r.bottom(); ++y) {
    // A wide pair cut by the area's edge loses its other half too.
    if (r.width > 0) {
      split_pair(r.left(), y);
      split_pair(r.right() - 1, y);
    }
    for (int x = r.left(); x < r.right(); ++x) {
      Cell& cell = cells_[index(x, y)];
      // Resetting to Cell{} first drops the old colours and modifiers, so only the style's own
      // remain.
      cell = Cell{};
      cell.apply(style);
    }
  }
}

std::string Buffer::row_text(int y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  // Covered cells hold empty symbols, so a wide cluster appears once and the string's length is
  // not a column count.
  for (int x = area_.x; x < area_.right(); ++x) out += at(x, y).symbol;
  return out;
}

std::string Buffer::debug_string() const {
  std::string out;
  for (int y = area_.y; y < area_.bottom(); ++y) out += "\"" + row_text(y) + "\"\n";
  for (int y = area_.y; y < area_.bottom(); ++y) {
    out += "row " + std::to_string(y - area_.y) + ":";
    int start = area_.x;
    // x runs one past the right edge to close the last run. A run ends where fg, bg or modifiers
    // differ from its first cell: plain cells 0-2 then bold cells 3-4 print [0-3) and [3-5).
    for (int x = area_.x; x <= area_.right(); ++x) {
      const bool end_of_run = x == area_.right() || at(x, y).fg != at(start, y).fg || at(x, y).bg != at(start, y).bg ||
                              at(x, y).modifiers != at(start, y).modifiers;
      if (!end_of_run) continue;
      const Cell& c = at(start, y);
      out += " [" + std::to_string(start - area_.x) + "-" + std::to_string(x - area_.x) + ") fg " + color_name(c.fg) +
             " bg " + color_name(c.bg);
      if (c.modifiers & kBold) out += " bold";
      if (c.modifiers & kItalic) out += " italic";
      if (c.modifiers & kUnderlined) out += " underlined";
      if (c.modifiers & kReversed) out += " reversed";
      start = x;
    }
    out += "\n";
  }
  return out;
}

}  // namespace tavrel::ui
