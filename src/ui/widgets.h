// Widgets: the bordered panel, the paragraph and the list. Each draws into
// a Buffer given its state and area, clips to the area, and keeps nothing
// between frames; scroll positions come from the caller or are computed
// from the caller's selection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/buffer.h"
#include "ui/text.h"

namespace tavrel::ui {

// ---- Panel ------------------------------------------------------------------

// A box with single-line borders ("┌", "┐", "└", "┘", "│", "─") and an
// optional title on the top border, starting one column from the left.
struct Panel {
  std::string title;
  Style style;         // laid over the whole area first
  Style border_style;  // laid over the border cells
  Style title_style;   // laid over the title
};

// Draws the panel over `area` and returns the area inside its borders
// (empty when `area` is smaller than 3 x 3). Symbols inside are left as
// they are: an overlay that must hide what lies below clears first.
Rect draw_panel(Buffer& buffer, Rect area, const Panel& panel);

// ---- Paragraph --------------------------------------------------------------

struct Paragraph {
  std::vector<Line> lines;
  Style style;        // laid over the whole area first
  bool wrap = false;  // wrap at spaces (wrap_line) instead of cutting at the right edge
  int scroll_y = 0;   // rows of the (wrapped) text skipped at the top
  int scroll_x = 0;   // columns skipped at the left; only without wrapping
};

// Draws the paragraph into `area`; rows below the area are not drawn.
void draw_paragraph(Buffer& buffer, Rect area, const Paragraph& paragraph);

// The number of rows `lines` take when wrapped to `width` columns.
size_t wrapped_height(const std::vector<Line>& lines, int width);

// ---- List -------------------------------------------------------------------

// One entry of a list; it may take several rows.
struct ListItem {
  std::vector<Line> lines;
  Style style;  // laid over the item's rows before its text

  ListItem() = default;
  ListItem(Line line, Style s = {}) : style(s) { lines.push_back(std::move(line)); }  // NOLINT: items are built from lines
  ListItem(std::vector<Line> ls, Style s = {}) : lines(std::move(ls)), style(s) {}
  // Rows taken (an item without lines still takes one).
  size_t height() const { return lines.empty() ? 1 : lines.size(); }
};

struct List {
  std::vector<ListItem> items;
  std::optional<size_t> selected;        // an index past the end selects the last item
  Style style;                           // laid over the whole area first
  Style highlight_style;                 // laid over the selected item's rows after its text
  std::string highlight_symbol = "▶ ";  // before the selected item's first row; other rows are indented by its width
};

// Which items a list shows: [first, end), and the selection after clamping.
struct ListWindow {
  size_t first = 0;
  size_t end = 0;
  std::optional<size_t> selected;
};

// The scroll rule, computed fresh from the selection: the window starts at
// the first item and moves down only as far as needed to show the selected
// item whole, which then sits at the bottom. Only whole items are shown,
// except that a selected item taller than the area is shown from its top.
ListWindow list_window(const std::vector<size_t>& item_heights, std::optional<size_t> selected, size_t rows);

// Draws the list into `area` and returns what it showed. An empty list draws
// nothing but its style.
ListWindow draw_list(Buffer& buffer, Rect area, const List& list);

}  // namespace tavrel::ui
