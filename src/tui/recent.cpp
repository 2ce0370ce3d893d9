// The bodies of the two screens files are chosen from: Recent (remembered
// files with their backup count and draft marker, or the first-run text) and
// Explorer (one directory's entries, also used to pick a directory). Both
// are standard lists whose rows are built only for the visible window.
#include <filesystem>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "i18n/text.h"
#include "tui/detail/presentation.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

namespace {

std::string_view file_icon(bool emoji) { return emoji ? "📄" : "[F]"; }
std::string_view dir_icon(bool emoji) { return emoji ? "📁" : "[D]"; }

ui::ListItem recent_item(const storage::RecentFile& row, bool emoji) {
  // A path ending in a separator (or the root) has no name: shown empty.
  const std::string name = base::lossy_utf8(std::filesystem::path(row.path).filename().string());
  const std::string draft = row.has_draft ? i18n::tr("   ● draft", "   ● 草稿") : std::string();
  ui::Line first({
      ui::Span{fmt::format("{} {}", file_icon(emoji), name), palette::kHeading},
      ui::Span{i18n::tr("   {}   {} backups{}", "   {}   {} 個備份{}", row.format, row.snapshot_count, draft), {}},
  });
  ui::Line second("   " + base::lossy_utf8(row.path), palette::kMutedText);
  return ui::ListItem(std::vector<ui::Line>{std::move(first), std::move(second)});
}

void draw_first_run(ui::Buffer& buffer, ui::Rect body) {
  if (body.width < 6 || body.height < 6) return;
  ui::Paragraph text;
  text.lines = {
      ui::Line(i18n::tr("No configuration file opened yet", "尚未開啟任何設定檔")),
      ui::Line(""),
      ui::Line(i18n::tr("F2  Open the file explorer", "F2  開啟檔案總管")),
      ui::Line(i18n::tr("F3  Type a file path", "F3  輸入檔案路徑")),
      ui::Line(""),
      ui::Line(i18n::tr("You can also run: tavrel /path/to/config.yaml", "也可使用：tavrel /path/to/config.yaml"),
               palette::kMutedText),
  };
  ui::draw_paragraph(buffer, body.inner(3), text);
}

}  // namespace

void draw_recent(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  const std::vector<storage::RecentFile> rows = app.recent_items();
  LazyItems items;
  items.count = rows.size();
  items.height = [](size_t) { return size_t{2}; };
  items.build = [&](size_t i) { return recent_item(rows[i], app.emoji); };
  draw_lazy_list(buffer, body, i18n::tr(" Recent files ({}) ", " 最近檔案 ({}) ", app.recent.size()), items,
                 app.selected);
  // Only a store with nothing remembered at all: a filter that hides every
  // row leaves the panel empty instead.
  if (app.recent.empty()) draw_first_run(buffer, body);
}

void draw_explorer(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  const bool picking = app.pending_pick.has_value();
  LazyItems items;
  items.count = app.entries.size();
  items.height = [](size_t) { return size_t{1}; };
  items.build = [&](size_t i) {
    const app::Entry& entry = app.entries[i];
    ui::Line line;
    line.spans.push_back(ui::Span{
        fmt::format("{} {}", entry.is_dir ? dir_icon(app.emoji) : file_icon(app.emoji), entry.name),
        entry.is_dir ? palette::kAccentText : palette::kDefault});
    if (entry.is_symlink) line.spans.push_back(ui::Span{"  ↗ symlink", palette::kMutedText});
    return ui::ListItem(std::move(line));
  };
  const std::string title =
      picking ? i18n::tr(" Pick a directory  ← parent  → / Enter enter  F2 choose this directory ",
                         " 選擇目錄  ← 上一層  → / Enter 進入  F2 選擇目前目錄 ")
              : i18n::tr(" File explorer  ← parent  → enter directory  Enter open file ",
                         " 檔案總管  ← 上一層  → 進入目錄  Enter 開啟檔案 ");
  draw_lazy_list(buffer, body, title, items, app.selected);

  if (!app.entries.empty() || body.width < 6 || body.height < 4) return;
  ui::Paragraph empty;
  empty.wrap = true;
  empty.lines = {ui::Line(
      picking ? i18n::tr("No subdirectories here. Press ← to go up, or F2 to choose this directory.",
                         "這裡沒有子目錄。← 回上一層，或按 F2 選擇目前這個目錄。")
              : i18n::tr("Nothing to show here. Press ← to go up, or h to reveal hidden entries.",
                         "這個目錄沒有可顯示的項目。← 回上一層，h 顯示隱藏檔。"),
      palette::kMutedText)};
  ui::draw_paragraph(buffer, body.shrink(3, 2, 3, 2), empty);
}

}  // namespace tavrel::tui::detail
