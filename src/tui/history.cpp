// The Backups body (the document's snapshots), the Settings body (four rows
// and the explanation panel) and the import preview overlay (what a history
// import would take, before anything is written).
#include <algorithm>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "i18n/text.h"
#include "tui/detail/presentation.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

namespace {

// Any backend other than Sqlite is labelled "Directory", so a further enum value would also show
// under that name.
std::string_view backend_text(storage::Backend backend) {
  return backend == storage::Backend::Sqlite ? "SQLite" : "Directory";
}

// The first 16 characters of a checksum; a shorter one (never written by the
// store, but possible in a hand-edited database) is shown whole.
std::string checksum_prefix(std::string_view checksum) {
  // The cut falls at the byte offset of the sixteenth character, not at byte 16, so a multi-byte
  // character is never split, and lossy_utf8 turns any invalid bytes that remain into U+FFFD
  // before they reach the screen.
  return base::lossy_utf8(checksum.substr(0, base::byte_offset_of_char(checksum, 16)));
}

// Always two lines, which is why draw_backups reports a height of 2 for every row.
ui::ListItem backup_item(const storage::Snapshot& row) {
  ui::Line first({
      ui::Span{fmt::format("{}  {}", row.created, row.reason), palette::kAccentText},
      ui::Span{fmt::format("  {} bytes  {}", row.size, backend_text(row.backend)), {}},
  });
  // The ellipsis is appended unconditionally, so a checksum shorter than sixteen characters is
  // still followed by "…".
  ui::Line second(fmt::format("{}  SHA256 {}…", row.id, checksum_prefix(row.checksum)), palette::kMutedText);
  return ui::ListItem(std::vector<ui::Line>{std::move(first), std::move(second)});
}

// A band of text in accent on raised: the import preview's header and footer.
void draw_band(ui::Buffer& buffer, ui::Rect area, std::vector<ui::Line> lines) {
  ui::Paragraph band;
  // Wrapping lets a long file or directory path continue on the band's next row instead of being
  // cut at the right edge.
  band.wrap = true;
  band.style = palette::kFooter;
  band.lines = std::move(lines);
  ui::draw_paragraph(buffer, area, band);
}

}  // namespace

void draw_backups(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  // draw_lazy_list asks for the count, each row's height and each row's content through these
  // three members; the build lambda holds app by reference, so it is valid only during this call.
  LazyItems items;
  items.count = app.backups.size();
  items.height = [](size_t) { return size_t{2}; };
  items.build = [&](size_t i) { return backup_item(app.backups[i]); };
  // The title carries the snapshot count, and the highlighted row is app.selected.
  draw_lazy_list(buffer, body,
                 i18n::tr(" Backups ({}) · F2 import · Enter compare · F8 load for restore · F10 export ",
                          " 備份版本 ({}) · F2 匯入 · Enter 比對 · F8 載入還原 · F10 匯出 ", app.backups.size()),
                 items, app.selected);
}

void draw_import_preview(ui::Buffer& buffer, ui::Rect frame, app::App& app) {
  // Without a plan in app.import_preview nothing is drawn, so the screen underneath stays as it
  // is.
  if (!app.import_preview) return;
  const import::Plan& plan = *app.import_preview;
  // Four cells of margin, never below zero, at most 120 wide: a frame 80 wide gives 76, one 200
  // wide gives 120, one 3 wide gives 0; the height follows the same rule with a cap of 28.
  const int width = std::min(std::max(frame.width - 4, 0), 120);
  const int height = std::min(std::max(frame.height - 4, 0), 28);
  // Centred in the frame: for width 76 in a frame 80 wide the overlay starts 2 columns in, and
  // each odd leftover cell goes to the right.
  const ui::Rect area(frame.x + (frame.width - width) / 2, frame.y + (frame.height - height) / 2, width, height);
  // Clearing the area first keeps the screen underneath from showing through the overlay's empty
  // cells.
  buffer.clear(area, palette::kScreen);
  const std::vector<ui::Rect> parts =
      ui::split_vertical(area, {ui::Constraint::length(4), ui::Constraint::min(3), ui::Constraint::length(3)});

  draw_band(buffer, parts[0],
            {
                ui::Line(i18n::tr("Import into: {}", "匯入至：{}", base::lossy_utf8(plan.file.string()))),
                ui::Line(i18n::tr("Directory: {}", "目錄：{}", base::lossy_utf8(plan.dir.string()))),
                ui::Line(fmt::format("{}: {}", plan.mode.name(), plan.pattern)),
            });

  const size_t candidates = plan.candidates.size();
  const size_t skipped = plan.skipped.size();
  // With no candidates and no skipped files the list shows a single placeholder row instead of an
  // empty list.
  const bool nothing = candidates == 0 && skipped == 0;
  LazyItems items;
  items.count = nothing ? 1 : candidates + skipped;
  // Candidates take two rows and skipped files one: with 3 candidates and 2 skipped, items 0 to 2
  // are two rows high and items 3 and 4 one row.
  items.height = [&](size_t i) { return !nothing && i < candidates ? size_t{2} : size_t{1}; };
  items.build = [&](size_t i) -> ui::ListItem {
    if (nothing) return ui::ListItem(ui::Line(i18n::tr("No file matched; F2 edits the filter", "沒有符合的檔案，F2 修改篩選條件")));
    if (i >= candidates) {
      // Skipped entries follow the candidates, so with 3 candidates item 3 shows plan.skipped[0].
      return ui::ListItem(ui::Line(i18n::tr("Skip: {}", "跳過：{}", plan.skipped[i - candidates]), palette::kWarmText));
    }
    const import::Candidate& c = plan.candidates[i];
    // Each note is added only when its flag is false, so a dated, parseable file shows only its
    // date and size.
    const std::string date =
        c.dated ? std::string() : i18n::tr(" · no valid date; import time", " · 無有效日期，使用匯入時間");
    const std::string parse = c.valid ? std::string() : i18n::tr(" · unparseable, kept verbatim", " · 無法解析，原樣保存");
    return ui::ListItem(std::vector<ui::Line>{
        ui::Line(c.name),
        ui::Line(fmt::format("{} · {} bytes{}{}", c.created, c.content.size(), date, parse), palette::kMutedText),
    });
  };
  // The title counts come from the plan itself, so the placeholder case reads 0 files and 0
  // skipped.
  draw_lazy_list(buffer, parts[1],
                 i18n::tr(" Import preview · {} files · {} skipped ", " 匯入預覽 · {} 個檔案 · {} 個跳過 ", candidates,
                          skipped),
                 items, app.import_selected);

  draw_band(buffer, parts[2],
            {
                ui::Line(i18n::tr("Identical content reuses a version; subdirectories are excluded.",
                                  "同內容沿用既有版本；只掃描此目錄，不含子目錄。")),
                ui::Line(i18n::tr("↑↓ / PgUp / PgDn scroll  Enter import all  F2 edit filter  Esc cancel",
                                  "↑↓ / PgUp / PgDn 捲動  Enter 匯入全部  F2 修改條件  Esc 取消")),
            });
}

void draw_settings(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  // The top six rows hold the list of four settings, and the explanation panel takes the rest,
  // with at least three rows.
  const std::vector<ui::Rect> parts = ui::split_vertical(body, {ui::Constraint::length(6), ui::Constraint::min(3)});

  struct Row {
    std::string_view key;
    std::string label;
    std::string value;
    std::string hint;
  };
  const storage::Store& store = app.store;
  // Every value is read again on each draw from the store and the current language, so a toggle
  // shows on the next frame.
  const Row rows[] = {
      {"b", i18n::tr("Backup storage", "備份儲存方式"), std::string(backend_text(store.backend())),
       i18n::tr("Enter toggles", "Enter 切換")},
      {"l", i18n::tr("Language", "介面語言"), std::string(i18n::current_lang().name()),
       i18n::tr("Enter toggles", "Enter 切換")},
      {"p", i18n::tr("Backup directory", "備份目錄"), base::lossy_utf8(store.backup_root().string()),
       i18n::tr("Enter opens the directory picker", "Enter 開檔案總管選擇")},
      {"a", i18n::tr("About", "關於程式"), "Tavrel", i18n::tr("Enter opens", "Enter 開啟")},
  };
  // Display columns, not bytes: a Chinese label is two columns a character.
  size_t widest = 0;
  for (const Row& row : rows) widest = std::max(widest, base::display_width(row.label));
  std::vector<ui::ListItem> items;
  for (const Row& row : rows) {
    // Pads every label to the widest label's column count: "Language" (8 columns) next to "Backup
    // directory" (16) gets 8 spaces, and the subtraction cannot go below zero because widest is
    // the maximum.
    const std::string fill(widest - base::display_width(row.label), ' ');
    items.emplace_back(ui::Line({
        ui::Span{fmt::format("[{}]  ", row.key), palette::kMutedText},
        ui::Span{row.label + fill + "  ", palette::kDefault},
        ui::Span{row.value + "  ", palette::kValue},
        ui::Span{"· " + row.hint, palette::kMutedText},
    }));
  }
  // The items are moved in, and the highlighted row is app.settings_selected.
  draw_standard_list(buffer, parts[0], i18n::tr(" Settings · ↑↓ select ", " 設定 · ↑↓ 選擇 "), std::move(items),
                     app.settings_selected);

  // The panel draws its frame and title and returns the area inside it, where the explanation
  // goes.
  const ui::Rect inner = draw_standard_panel(buffer, parts[1], i18n::tr(" About these settings ", " 說明 "));
  ui::Paragraph text;
  text.wrap = true;
  text.lines = {
      ui::Line(i18n::tr("State data  {}", "狀態資料  {}", base::lossy_utf8(store.state_dir().string()))),
      ui::Line(""),
      ui::Line(i18n::tr("SQLite: content and index live in a local database.", "SQLite：內容與索引儲存在本機資料庫。")),
      ui::Line(i18n::tr("Directory: version content goes to a directory; SQLite records the path and checksum.",
                        "Directory：版本內容另存目錄，SQLite 記錄原檔路徑及 checksum。")),
      ui::Line(i18n::tr("Changing these settings affects new backups only; existing versions stay readable.",
                        "變更設定只影響新備份；既有版本仍可讀取。")),
      ui::Line(i18n::tr("This version keeps every backup and never prunes them.", "目前版本保留所有備份，不自動清除。")),
      ui::Line(""),
      ui::Line(i18n::tr("Esc back", "Esc 返回"), palette::kWarmText),
  };
  ui::draw_paragraph(buffer, inner, text);
}

}  // namespace tavrel::tui::detail
