// The Backups body, the Settings body and the import preview overlay.
#include <string>

#include "base/unicode.h"
#include "frame_fixture.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

using app::Screen;
namespace pal = palette;

// Every snapshot gets the same creation time and a size of 120, so rows differ only in id, reason,
// checksum and backend.
storage::Snapshot snapshot(std::string id, std::string reason, std::string checksum, storage::Backend backend) {
  return storage::Snapshot{std::move(id), "2024-05-01T08:30:12+00:00", std::move(reason), std::move(checksum), 120,
                           backend};
}

// An empty subclass that groups these tests under History, on the shared FrameTest fixture.
class History : public FrameTest {};

// ---- Backups --------------------------------------------------------------------

TEST_F(History, BackupRowsTitleAndColours) {
  app().screen = Screen::Backups;
  // Three snapshots of two rows each (rows 5-6, 7-8 and 9-10): the first row holds time, reason,
  // size and backend, the second holds id and checksum.
  app().backups = {
      snapshot("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", "after-save", std::string(64, 'e'), storage::Backend::Directory),
      snapshot("7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d", "before-save",
               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", storage::Backend::Sqlite),
      // A hand-edited database may hold a short checksum: shown whole.
      snapshot("11111111-2222-4333-8444-555555555555", "manual", "abc", storage::Backend::Sqlite),
  };
  // Selecting index 0 puts the marker and the selection bar on row 5.
  app().selected = 0;
  draw(80, 24);
  // The title carries the count and the key hints. Dashes run to column 78 and the corner takes
  // column 79.
  EXPECT_TRUE(row_is(
      frame(), 4, fill_to("┌ Backups (3) · F2 import · Enter compare · F8 load for restore · F10 export ", 79, "─") + "┐"));
  // The backend is named in full: Directory here, SQLite below.
  EXPECT_TRUE(row_is(frame(), 5, fill_to("│▶ 2024-05-01T08:30:12+00:00  after-save  120 bytes  Directory", 79) + "│"));
  EXPECT_TRUE(row_is(frame(), 7, fill_to("│  2024-05-01T08:30:12+00:00  before-save  120 bytes  SQLite", 79) + "│"));
  // A 64-digit checksum is shown as its first 16 hex digits followed by "…".
  EXPECT_TRUE(
      row_is(frame(), 8, fill_to("│  7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d  SHA256 0123456789abcdef…", 79) + "│"));
  // The three-character checksum is shown whole, with the same "…" after it.
  EXPECT_TRUE(row_is(frame(), 10, fill_to("│  11111111-2222-4333-8444-555555555555  SHA256 abc…", 79) + "│"));
  // Columns 3, 30 and 44 fall in the time, reason and size of an unselected row.
  EXPECT_TRUE(cell_is(frame(), 3, 7, {.fg = pal::kAccent, .mods = 0}));   // created
  EXPECT_TRUE(cell_is(frame(), 30, 7, {.fg = pal::kAccent}));             // reason
  EXPECT_TRUE(cell_is(frame(), 44, 7, {.fg = pal::kWhite, .mods = 0}));   // size
  // The id and checksum row is muted from its first character.
  EXPECT_TRUE(cell_is(frame(), 3, 8, {.fg = pal::kMuted}));               // id and checksum
  // The selected row is white and bold on the selection bar.
  EXPECT_TRUE(cell_is(frame(), 3, 5, {.fg = pal::kWhite, .bg = pal::kSelectionBar, .mods = ui::kBold}));
}

TEST_F(History, EmptyHistoryInChinese) {
  use_lang(i18n::Lang::Chinese);
  app().screen = Screen::Backups;
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 4, fill_to("┌ 備份版本 (0) · F2 匯入 · Enter 比對 · F8 載入還原 · F10 匯出 ", 79, "─") + "┐"));
  // With no snapshots, the first inside row is blank.
  EXPECT_TRUE(row_is(frame(), 5, "│" + std::string(78, ' ') + "│"));
}

// ---- Settings ---------------------------------------------------------------------

TEST_F(History, SettingsRowsAlignValuesInBothLanguages) {
  app().screen = Screen::Settings;
  // Index 1 is the Language row, so the marker appears on row 6.
  app().settings_selected = 1;
  // The backup root is read from the store and passed through lossy_utf8, as the screen shows it.
  const std::string root = base::lossy_utf8(app().store.backup_root().string());
  // The backend name is read from the store, not assumed, since the default store decides it.
  const std::string backend = app().store.backend() == storage::Backend::Sqlite ? "SQLite" : "Directory";
  draw(120, 32);
  EXPECT_TRUE(row_is(frame(), 4, fill_to("┌ Settings · ↑↓ select ", 119, "─") + "┐"));
  // "│  [b]  " is 8 columns and each label is padded to 18 columns, so every value starts at
  // column 26.
  EXPECT_TRUE(row_is(frame(), 5, fill_to("│  [b]  Backup storage    " + backend + "  · Enter toggles", 119) + "│"));
  EXPECT_TRUE(row_is(frame(), 6, fill_to("│▶ [l]  Language          English  · Enter toggles", 119) + "│"));
  EXPECT_TRUE(row_is(frame(), 7,
                     fill_to("│  [p]  Backup directory  " + root + "  · Enter opens the directory picker", 119) + "│"));
  EXPECT_TRUE(row_is(frame(), 8, fill_to("│  [a]  About             Tavrel  · Enter opens", 119) + "│"));
  EXPECT_TRUE(cell_is(frame(), 3, 5, {.fg = pal::kMuted}));                      // [b]
  EXPECT_TRUE(cell_is(frame(), 8, 5, {.fg = pal::kWhite, .mods = 0}));           // label
  EXPECT_TRUE(cell_is(frame(), 26, 5, {.fg = pal::kGreen, .mods = ui::kBold}));  // value
  // The hint starts two columns after the value, past the separating spaces.
  EXPECT_TRUE(cell_is(frame(), 26 + static_cast<int>(backend.size()) + 2, 5, {.fg = pal::kMuted}));  // hint

  // Explanation panel below the 6-row settings panel.
  EXPECT_TRUE(row_is(frame(), 10, fill_to("┌ About these settings ", 119, "─") + "┐"));
  // The explanation panel starts at row 10, after the six-row settings panel at rows 4-9, and its
  // first line names the store's state directory.
  EXPECT_TRUE(row_is(frame(), 11, fill_to("│State data  " + app().store.state_dir().string(), 119) + "│"));
  // Row 18 is the explanation panel's last inside row.
  EXPECT_TRUE(row_is(frame(), 18, fill_to("│Esc back", 119) + "│"));
  EXPECT_TRUE(cell_is(frame(), 1, 18, {.fg = pal::kWarm}));
  EXPECT_TRUE(cell_is(frame(), 1, 13, {.fg = pal::kWhite}));

  // Chinese: the fill is counted in display columns, so every value starts
  // in the column after the widest label ("備份儲存方式", 12 columns).
  use_lang(i18n::Lang::Chinese);
  draw(120, 32);
  EXPECT_TRUE(row_is(frame(), 4, fill_to("┌ 設定 · ↑↓ 選擇 ", 119, "─") + "┐"));
  EXPECT_TRUE(row_is(frame(), 6, fill_to("│▶ [l]  介面語言      中文  · Enter 切換", 119) + "│"));
  EXPECT_TRUE(row_is(frame(), 8, fill_to("│  [a]  關於程式      Tavrel  · Enter 開啟", 119) + "│"));
  // 8 + 12 + 2 = 22: the prefix, the widest label and the gap.
  EXPECT_EQ(column_of(frame(), 5, backend), 22);
  EXPECT_EQ(column_of(frame(), 6, "中文"), 22);
  EXPECT_EQ(column_of(frame(), 7, root), 22);
  EXPECT_TRUE(row_is(frame(), 10, fill_to("┌ 說明 ", 119, "─") + "┐"));
  EXPECT_TRUE(row_is(frame(), 18, fill_to("│Esc 返回", 119) + "│"));
}

// ---- Import preview -----------------------------------------------------------------

import::Plan plan_of(int candidates, int skipped) {
  import::Plan plan;
  // The file, directory and glob are fixed. Only 0, 1 or 2 candidates can be made (higher counts
  // give 2), and skipped adds that many identical entries.
  plan.file = "/srv/app.yaml";
  plan.dir = "/srv/old";
  plan.pattern = "app.yaml.*";
  plan.mode = import::PatternMode::Glob;
  if (candidates > 0) {
    plan.candidates.push_back(import::Candidate{"app.yaml.20240501", "2024-05-01T00:00:00Z", "a: 1\n", true, true});
  }
  if (candidates > 1) {
    // This candidate has both flags false and the unparseable text "a: [". Its detail row gets
    // both notes.
    plan.candidates.push_back(import::Candidate{"app.yaml.old", "2025-01-02T03:04:05Z", "a: [", false, false});
  }
  for (int i = 0; i < skipped; ++i) plan.skipped.push_back("app.yaml.huge: too large");
  return plan;
}

TEST_F(History, ImportPreviewListsCandidatesThenSkipped) {
  app().screen = Screen::Backups;
  // Two candidates and one skipped entry.
  app().import_preview = plan_of(2, 1);
  // Index 2 comes after the two candidates, so it selects the skipped entry.
  app().import_selected = 2;
  draw(120, 32);
  // 116 x 28 at (2, 2): header rows 2-5, list 6-26, footer 27-29; the frame
  // shows around it.
  const auto overlay = [&](int y) { return text_at(frame(), 2, y, 116); };
  EXPECT_EQ(overlay(2), fill_to("Import into: /srv/app.yaml", 116));
  EXPECT_EQ(overlay(3), fill_to("Directory: /srv/old", 116));
  EXPECT_EQ(overlay(4), fill_to("Glob: app.yaml.*", 116));
  EXPECT_EQ(overlay(5), fill_to("", 116));
  EXPECT_TRUE(cell_is(frame(), 2, 2, {.fg = pal::kAccent, .bg = pal::kRaised}));
  EXPECT_TRUE(cell_is(frame(), 117, 5, {.bg = pal::kRaised}));
  // Column 1 lies outside the overlay and keeps the frame's background.
  EXPECT_TRUE(cell_is(frame(), 1, 5, {.bg = pal::kBackground}));

  // The list panel is 115 dashes wide plus its corner, and its title gives both counts.
  EXPECT_EQ(overlay(6), fill_to("┌ Import preview · 2 files · 1 skipped ", 115, "─") + "┐");
  EXPECT_EQ(overlay(7), fill_to("│  app.yaml.20240501", 115) + "│");
  // "a: 1\n" is 5 bytes.
  EXPECT_EQ(overlay(8), fill_to("│  2024-05-01T00:00:00Z · 5 bytes", 115) + "│");
  EXPECT_EQ(overlay(9), fill_to("│  app.yaml.old", 115) + "│");
  // "a: [" is 4 bytes. The two notes follow the size.
  EXPECT_EQ(overlay(10),
            fill_to("│  2025-01-02T03:04:05Z · 4 bytes · no valid date; import time · unparseable, kept verbatim", 115) +
                "│");
  EXPECT_EQ(overlay(11), fill_to("│▶ Skip: app.yaml.huge: too large", 115) + "│");
  // The rows below the list are blank, so the overlay hides the Backups panel under it.
  EXPECT_EQ(overlay(12), fill_to("│", 115) + "│");  // blanked: nothing of the Backups panel below
  EXPECT_TRUE(cell_is(frame(), 5, 7, {.fg = pal::kWhite, .bg = pal::kBackground}));
  EXPECT_TRUE(cell_is(frame(), 5, 10, {.fg = pal::kMuted}));
  EXPECT_TRUE(cell_is(frame(), 5, 11, {.fg = pal::kWhite, .bg = pal::kSelectionBar, .mods = ui::kBold}));

  // Rows 27-28 are the overlay's footer text, and row 29 is its raised last row.
  EXPECT_EQ(overlay(27), fill_to("Identical content reuses a version; subdirectories are excluded.", 116));
  EXPECT_EQ(overlay(28), fill_to("↑↓ / PgUp / PgDn scroll  Enter import all  F2 edit filter  Esc cancel", 116));
  EXPECT_TRUE(cell_is(frame(), 2, 29, {.bg = pal::kRaised}));

  // The skipped entry is warm when not selected.
  app().import_selected = 0;
  draw(120, 32);
  EXPECT_TRUE(cell_is(frame(), 5, 11, {.fg = pal::kWarm, .bg = pal::kBackground}));
}

TEST_F(History, ImportPreviewWithNothingMatchedInChinese) {
  use_lang(i18n::Lang::Chinese);
  app().import_preview = plan_of(0, 0);
  draw(80, 24);
  // 76 x 20 at (2, 2): the list panel starts on row 6.
  const auto overlay = [&](int y) { return text_at(frame(), 2, y, 76); };
  EXPECT_EQ(overlay(2), fill_to("匯入至：/srv/app.yaml", 76));
  EXPECT_EQ(overlay(6), fill_to("┌ 匯入預覽 · 0 個檔案 · 0 個跳過 ", 75, "─") + "┐");
  // With nothing matched, the marker sits on a hint line that points to F2.
  EXPECT_EQ(overlay(7), fill_to("│▶ 沒有符合的檔案，F2 修改篩選條件", 75) + "│");
  // No further rows follow the hint.
  EXPECT_EQ(overlay(8), fill_to("│", 75) + "│");
}

}  // namespace
}  // namespace tavrel::tui::testing
