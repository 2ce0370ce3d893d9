// Placeholder until the structure view lands.
#include "tui/detail/screens.h"
namespace tavrel::tui::detail {
void draw_structure(ui::Buffer&, ui::Rect, app::App&) {}
}  // namespace tavrel::tui::detail
