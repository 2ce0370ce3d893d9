// Placeholder until the source view lands.
#include "tui/detail/screens.h"
namespace tavrel::tui::detail {
void draw_source(ui::Buffer&, ui::Rect, app::App&) {}
}  // namespace tavrel::tui::detail
