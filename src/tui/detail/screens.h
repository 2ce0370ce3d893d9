// The pieces of a frame, each drawn by its own file: the screen bodies (in the
// body band), the overlays (centred in the whole frame) and the shared panel
// and list presentation. Internal to the tui module.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "ui/buffer.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

// ---- Shared presentation (presentation.cpp) ---------------------------------------

// The standard panel: single-line border in the border colour, title in
// white, white on background inside. Returns the inner area.
ui::Rect draw_standard_panel(ui::Buffer& buffer, ui::Rect area, const std::string& title);
// The standard list in a standard panel: the selected item in white bold on
// the selection bar, prefixed by "▶ ". Returns what the list showed.
ui::ListWindow draw_standard_list(ui::Buffer& buffer, ui::Rect area, const std::string& title,
                                  std::vector<ui::ListItem> items, std::optional<size_t> selected);

// ---- Screen bodies ----------------------------------------------------------------

void draw_recent(ui::Buffer& buffer, ui::Rect body, app::App& app);     // recent.cpp
void draw_explorer(ui::Buffer& buffer, ui::Rect body, app::App& app);   // recent.cpp
void draw_structure(ui::Buffer& buffer, ui::Rect body, app::App& app);  // structure.cpp
void draw_source(ui::Buffer& buffer, ui::Rect body, app::App& app);     // source.cpp
void draw_compare(ui::Buffer& buffer, ui::Rect body, app::App& app);    // compare.cpp
void draw_backups(ui::Buffer& buffer, ui::Rect body, app::App& app);    // history.cpp
void draw_settings(ui::Buffer& buffer, ui::Rect body, app::App& app);   // history.cpp
void draw_help(ui::Buffer& buffer, ui::Rect body, app::App& app);       // info.cpp
void draw_about(ui::Buffer& buffer, ui::Rect body, app::App& app);      // info.cpp

// ---- Overlays (centred in the whole frame) -----------------------------------------

void draw_version_picker(ui::Buffer& buffer, ui::Rect frame, app::App& app);  // compare.cpp
void draw_import_preview(ui::Buffer& buffer, ui::Rect frame, app::App& app);  // history.cpp
void draw_prompt(ui::Buffer& buffer, ui::Rect frame, app::App& app);          // frame.cpp

}  // namespace tavrel::tui::detail
