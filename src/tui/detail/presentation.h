// Helpers the frame and the list screens share beyond screens.h: the version
// text and a list whose rows are built only for the items that fit. Internal
// to the tui module.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/buffer.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

// The program version as the header and About show it.
inline constexpr std::string_view kVersionText = "v0.2.3";

// A list of `count` items known by their heights, whose rows are built on
// demand. A long listing (a directory of many thousand entries) costs one
// height per item per frame, not one row of text.
struct LazyItems {
  size_t count = 0;
  std::function<size_t(size_t)> height;          // rows of item i (at least 1)
  std::function<ui::ListItem(size_t)> build;     // the item i itself
};

// The standard list in a standard panel (as draw_standard_list), building
// only the items of the visible window. Returns the window in item indices.
ui::ListWindow draw_lazy_list(ui::Buffer& buffer, ui::Rect area, const std::string& title, const LazyItems& items,
                              std::optional<size_t> selected);

}  // namespace tavrel::tui::detail
