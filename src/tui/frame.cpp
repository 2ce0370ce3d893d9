// Placeholder until the frame lands.
#include "tui/detail/screens.h"
#include "tui/tui.h"
namespace tavrel::tui {
namespace detail {
ui::Rect draw_standard_panel(ui::Buffer&, ui::Rect area, const std::string&) { return area; }
ui::ListWindow draw_standard_list(ui::Buffer&, ui::Rect, const std::string&, std::vector<ui::ListItem>,
                                  std::optional<size_t>) { return {}; }
void draw_recent(ui::Buffer&, ui::Rect, app::App&) {}
void draw_explorer(ui::Buffer&, ui::Rect, app::App&) {}
void draw_backups(ui::Buffer&, ui::Rect, app::App&) {}
void draw_settings(ui::Buffer&, ui::Rect, app::App&) {}
void draw_help(ui::Buffer&, ui::Rect, app::App&) {}
void draw_about(ui::Buffer&, ui::Rect, app::App&) {}
void draw_import_preview(ui::Buffer&, ui::Rect, app::App&) {}
void draw_prompt(ui::Buffer&, ui::Rect, app::App&) {}
}  // namespace detail
void draw(ui::Buffer&, app::App&) {}
}  // namespace tavrel::tui
