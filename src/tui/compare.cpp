// Placeholder until the compare view lands.
#include "tui/detail/screens.h"
namespace tavrel::tui::detail {
void draw_compare(ui::Buffer&, ui::Rect, app::App&) {}
void draw_version_picker(ui::Buffer&, ui::Rect, app::App&) {}
}  // namespace tavrel::tui::detail
