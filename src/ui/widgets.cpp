// Panel, paragraph and list drawing, and the list's scroll rule.
#include "ui/widgets.h"

#include <algorithm>

#include "base/unicode.h"

namespace tavrel::ui {

// ---- Panel ------------------------------------------------------------------

Rect draw_panel(Buffer& buffer, Rect area, const Panel& panel) {
  buffer.set_style(area, panel.style);
  // An empty area still gets the panel style and returns a zero-size rectangle at its origin
  // instead of an inner area.
  if (area.empty()) return Rect(area.x, area.y, 0, 0);
  const Style& b = panel.border_style;
  const int last_x = area.right() - 1;
  const int last_y = area.bottom() - 1;
  // The checks on last_y and last_x skip the bottom row or right column when the area is one cell
  // high or wide, so the same row or column is not drawn twice.
  for (int x = area.x; x <= last_x; ++x) {
    buffer.set_cluster(x, area.y, "─", 1, b);
    if (last_y > area.y) buffer.set_cluster(x, last_y, "─", 1, b);
  }
  for (int y = area.y + 1; y < last_y; ++y) {
    buffer.set_cluster(area.x, y, "│", 1, b);
    if (last_x > area.x) buffer.set_cluster(last_x, y, "│", 1, b);
  }
  // Corners are drawn after the straight pieces so they replace them; in a 1×1 area only the
  // top-left corner shows.
  buffer.set_cluster(area.x, area.y, "┌", 1, b);
  if (last_x > area.x) buffer.set_cluster(last_x, area.y, "┐", 1, b);
  if (last_y > area.y) {
    buffer.set_cluster(area.x, last_y, "└", 1, b);
    if (last_x > area.x) buffer.set_cluster(last_x, last_y, "┘", 1, b);
  }
  // The title sits on the top border one cell right of the corner and is cut to width − 2, so
  // width 10 allows 8 cells and the right corner stays visible.
  if (!panel.title.empty() && area.width > 2) {
    buffer.set_string(area.x + 1, area.y, panel.title, panel.title_style, area.width - 2);
  }
  return area.inner(1);
}

// ---- Paragraph --------------------------------------------------------------

void draw_paragraph(Buffer& buffer, Rect area, const Paragraph& paragraph) {
  buffer.set_style(area, paragraph.style);
  if (area.empty()) return;
  // A negative scroll_y counts as 0.
  const size_t skip = static_cast<size_t>(std::max(0, paragraph.scroll_y));
  int y = area.y;
  if (!paragraph.wrap) {
    for (size_t i = skip; i < paragraph.lines.size() && y < area.bottom(); ++i, ++y) {
      draw_line(buffer, area.x, y, paragraph.lines[i], area.width, std::max(0, paragraph.scroll_x));
    }
    return;
  }
  // With wrapping, scroll_y counts wrapped rows rather than source lines: every wrapped row
  // advances row, and the first skip rows are passed over.
  size_t row = 0;
  for (const Line& line : paragraph.lines) {
    for (const Line& wrapped : wrap_line(line, area.width)) {
      if (y >= area.bottom()) return;
      if (row++ < skip) continue;
      draw_line(buffer, area.x, y++, wrapped, area.width);
    }
  }
}

// Uses the same wrap_line split as draw_paragraph, so the total matches the rows it would draw.
size_t wrapped_height(const std::vector<Line>& lines, int width) {
  size_t rows = 0;
  for (const Line& line : lines) rows += wrap_line(line, width).size();
  return rows;
}

// ---- List -------------------------------------------------------------------

ListWindow list_window(const std::vector<size_t>& item_heights, std::optional<size_t> selected, size_t rows) {
  const size_t n = item_heights.size();
  if (n == 0) return ListWindow{};
  // A selection past the end is clamped to the last item.
  if (selected) selected = std::min(*selected, n - 1);
  size_t first = 0;
  size_t end = 0;
  size_t used = 0;
  while (end < n && used + item_heights[end] <= rows) used += item_heights[end++];
  // With heights {1,2,1,3}, rows 4 and selected 3, the window is [0,3) with used 4; adding item 3
  // gives used 7, then dropping items 0 and 1 gives [2,4) with used 4.
  if (selected && *selected >= end) {
    while (end <= *selected) used += item_heights[end++];
    while (used > rows && first < *selected) used -= item_heights[first++];
  }
  if (end == first) end = first + 1;  // a first item taller than the area is shown cut
  return ListWindow{first, end, selected};
}

ListWindow draw_list(Buffer& buffer, Rect area, const List& list) {
  buffer.set_style(area, list.style);
  std::vector<size_t> heights;
  heights.reserve(list.items.size());
  for (const ListItem& item : list.items) heights.push_back(item.height());
  const ListWindow window = list_window(heights, list.selected, static_cast<size_t>(area.height));
  if (area.empty() || list.items.empty()) return window;

  // While an item is selected, every item's lines shift right by the symbol's width so they stay
  // aligned.
  const int indent = window.selected ? static_cast<int>(base::display_width(list.highlight_symbol)) : 0;
  int y = area.y;
  for (size_t i = window.first; i < window.end && y < area.bottom(); ++i) {
    const ListItem& item = list.items[i];
    // The last item is cut at the bottom of the area.
    const int rows = std::min(static_cast<int>(item.height()), area.bottom() - y);
    const Rect item_area(area.x, y, area.width, rows);
    buffer.set_style(item_area, item.style);
    const bool is_selected = window.selected == i;
    for (int k = 0; k < rows; ++k) {
      if (is_selected && k == 0) buffer.set_string(area.x, y, list.highlight_symbol, Style{}, area.width);
      if (static_cast<size_t>(k) < item.lines.size()) {
        draw_line(buffer, area.x + indent, y + k, item.lines[static_cast<size_t>(k)], area.width - indent);
      }
    }
    // Laid over after drawing, so it covers the symbol and every row of the item.
    if (is_selected) buffer.set_style(item_area, list.highlight_style);
    y += rows;
  }
  return window;
}

}  // namespace tavrel::ui
