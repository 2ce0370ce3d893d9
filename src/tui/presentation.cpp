// The standard panel and the standard list every list screen draws: the
// panel's border and title, the selection bar, and the windowed form that
// turns only the visible items into rows.
#include <algorithm>
#include <utility>
#include <vector>

#include "tui/detail/presentation.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"

namespace tavrel::tui::detail {

namespace {

// The list part of the standard list, inside an already drawn panel.
ui::ListWindow draw_list_inside(ui::Buffer& buffer, ui::Rect inner, std::vector<ui::ListItem> items,
                                std::optional<size_t> selected) {
  ui::List list;
  list.items = std::move(items);
  list.selected = selected;
  // Laid over the selected row after its text: white replaces the pieces' colours.
  list.highlight_style = palette::kSelectedRow;
  return ui::draw_list(buffer, inner, list);
}

}  // namespace

ui::Rect draw_standard_panel(ui::Buffer& buffer, ui::Rect area, const std::string& title) {
  ui::Panel panel;
  panel.title = title;
  panel.style = palette::kScreen;
  panel.border_style = palette::kBorderLine;
  panel.title_style = palette::kDefault;
  return ui::draw_panel(buffer, area, panel);
}

ui::ListWindow draw_standard_list(ui::Buffer& buffer, ui::Rect area, const std::string& title,
                                  std::vector<ui::ListItem> items, std::optional<size_t> selected) {
  const ui::Rect inner = draw_standard_panel(buffer, area, title);
  return draw_list_inside(buffer, inner, std::move(items), selected);
}

ui::ListWindow draw_lazy_list(ui::Buffer& buffer, ui::Rect area, const std::string& title, const LazyItems& items,
                              std::optional<size_t> selected) {
  const ui::Rect inner = draw_standard_panel(buffer, area, title);
  if (items.count == 0) return ui::ListWindow{};
  std::vector<size_t> heights(items.count);
  for (size_t i = 0; i < items.count; ++i) heights[i] = std::max<size_t>(1, items.height(i));
  const ui::ListWindow window = ui::list_window(heights, selected, static_cast<size_t>(inner.height));

  // The window's items alone give the same window again: it starts at the
  // first of them and the selection, if shown, ends it.
  std::vector<ui::ListItem> shown;
  shown.reserve(window.end - window.first);
  for (size_t i = window.first; i < window.end; ++i) shown.push_back(items.build(i));
  std::optional<size_t> local;
  if (window.selected) local = *window.selected - window.first;
  draw_list_inside(buffer, inner, std::move(shown), local);
  return window;
}

}  // namespace tavrel::tui::detail
