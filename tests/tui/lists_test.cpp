// The list screens files are chosen from (Recent, Explorer) and the list
// presentation they share: the recent row, the first-run text, the explorer
// icons, marker, pick-mode title and empty texts, and the scroll rule.
#include <string>
#include <vector>

#include "base/unicode.h"
#include "frame_fixture.h"
#include "tui/detail/presentation.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

using app::Screen;
namespace pal = palette;

// A row of a panel 80 columns wide: the borders around 78 columns.
std::string inside(const std::string& text) { return "│" + fill_to(text, 78) + "│"; }

// Builds a remembered file with one fixed timestamp string. The tests vary only the path, format,
// backup count and draft flag, which are the parts the recent rows are checked against.
storage::RecentFile recent_file(std::string path, std::string format, int64_t backups, bool draft) {
  return storage::RecentFile{std::move(path), std::move(format), "2024-05-01T08:30:12+00:00", backups, draft};
}

// Adds nothing to FrameTest. Each test below sets fields of app(), draws a frame of a given width
// and height, and checks rows and cells of frame().
class Lists : public FrameTest {};

// ---- Recent ---------------------------------------------------------------------

TEST_F(Lists, RecentRowWithAndWithoutEmojiDraftAndChinese) {
  struct Case {
    bool emoji;
    bool draft;
    i18n::Lang lang;
    std::string first;
  };
  // Each case gives the first row of the single item. Without emoji the file icon is "[F]", and "●
  // draft" is added only when the draft flag is set, translated along with the rest of the row.
  const Case cases[] = {
      {true, false, i18n::Lang::English, "▶ 📄 app.ini   INI   0 backups"},
      {false, false, i18n::Lang::English, "▶ [F] app.ini   INI   0 backups"},
      {true, true, i18n::Lang::English, "▶ 📄 app.ini   INI   0 backups   ● draft"},
      {true, true, i18n::Lang::Chinese, "▶ 📄 app.ini   INI   0 個備份   ● 草稿"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Language, emoji and the recent list are all set again before every draw, because every case
    // reuses the same app.
    use_lang(c.lang);
    app().emoji = c.emoji;
    app().recent = {recent_file("/etc/app.ini", "INI", 0, c.draft)};
    draw(80, 24);
    // The title counts the remembered files. fill_to pads it with rules to 79 columns, so the
    // corner lands in the last of the 80 columns.
    const std::string title = c.lang == i18n::Lang::English ? "┌ Recent files (1) " : "┌ 最近檔案 (1) ";
    EXPECT_TRUE(row_is(frame(), 4, fill_to(title, 79, "─") + "┐"));
    EXPECT_TRUE(row_is(frame(), 5, inside(c.first)));
    // Each item takes two rows: the name line, then the full path indented five columns, with or
    // without emoji.
    EXPECT_TRUE(row_is(frame(), 6, inside("     /etc/app.ini")));
    EXPECT_TRUE(row_is(frame(), 7, inside("")));  // no first-run text once a file is remembered
  }
}

TEST_F(Lists, RecentRowColoursOffAndOnTheSelectionBar) {
  // With selected 0, the YAML file holds the bar on rows 5 and 6. The INI file's rows 7 and 8
  // therefore show the unselected colours.
  app().recent = {recent_file("/srv/a.yaml", "YAML", 3, false), recent_file("/etc/app.ini", "INI", 0, true)};
  app().selected = 0;
  draw(80, 24);
  // Row 7 is the unselected item, indented by the width of "▶ ".
  EXPECT_TRUE(row_is(frame(), 7, inside("  📄 app.ini   INI   0 backups   ● draft")));
  // Column 3 is the icon, in bold accent. Column 6 on row 8 is the first character of the path,
  // which starts at 1 + 5.
  EXPECT_TRUE(cell_is(frame(), 3, 7, {.fg = pal::kAccent, .bg = pal::kBackground, .mods = ui::kBold}));
  EXPECT_TRUE(cell_is(frame(), 14, 7, {.fg = pal::kWhite, .bg = pal::kBackground, .mods = 0}));  // "INI"
  EXPECT_TRUE(cell_is(frame(), 6, 8, {.fg = pal::kMuted, .bg = pal::kBackground}));             // the path
  // The selected item: white bold on the selection bar across both rows.
  for (int y : {5, 6}) {
    for (int x : {1, 3, 6, 20, 78}) {
      EXPECT_TRUE(cell_is(frame(), x, y, {.fg = pal::kWhite, .bg = pal::kSelectionBar, .mods = ui::kBold}));
    }
  }
  EXPECT_TRUE(cell_is(frame(), 79, 5, {.fg = pal::kBorder, .bg = pal::kBackground}));
}

TEST_F(Lists, FirstRunTextInChineseAndFilterThatMatchesNothing) {
  use_lang(i18n::Lang::Chinese);
  // At height 14 the body is 6 rows (rows 4 to 9), so 6 − 3 − 3 leaves the first-run text no room.
  draw(60, 14);
  // The text's rectangle is the body less 3 rows top and bottom: a 6-row
  // body leaves it no row, and nothing may spill onto the panel's border.
  for (int y = 4; y < 10; ++y) EXPECT_EQ(column_of(frame(), y, "尚未"), -1);
  // At height 20 the body is rows 4 to 15. Less 3 at each end, the text may use rows 7 to 12, and
  // its last line sits exactly on row 12.
  draw(60, 20);
  EXPECT_TRUE(row_is(frame(), 4, "┌ 最近檔案 (0) ────────────────────────────────────────────┐"));
  EXPECT_TRUE(row_is(frame(), 7, "│  尚未開啟任何設定檔                                      │"));
  EXPECT_TRUE(row_is(frame(), 9, "│  F2  開啟檔案總管                                        │"));
  EXPECT_TRUE(row_is(frame(), 12, "│  也可使用：tavrel /path/to/config.yaml                   │"));

  app().recent = {recent_file("/etc/app.ini", "INI", 0, false)};
  // The title still counts the one remembered file even though the filter shows none. The panel
  // stays blank, with no first-run text, because the list is only filtered, not empty.
  app().filter = "zzz";
  draw(60, 20);
  EXPECT_TRUE(row_is(frame(), 4, "┌ 最近檔案 (1) ────────────────────────────────────────────┐"));
  for (int y = 5; y < 15; ++y) EXPECT_TRUE(row_is(frame(), y, "│" + std::string(58, ' ') + "│"));
}

// ---- Explorer ---------------------------------------------------------------------

TEST_F(Lists, ExplorerIconsColoursAndSymlinkMarker) {
  app().screen = Screen::Explorer;
  // The first flag gives conf the folder icon, and the second gives cur the "↗ symlink" marker.
  // z.yaml has neither and is the selected entry.
  app().entries = {
      app::Entry{"conf", work() / "conf", true, false},
      app::Entry{"cur", work() / "cur", false, true},
      app::Entry{"z.yaml", work() / "z.yaml", false, false},
  };
  app().selected = 2;
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 4, "┌ File explorer  ← parent  → enter directory  Enter open file ─────────────────┐"));
  EXPECT_TRUE(row_is(frame(), 5, inside("  📁 conf")));
  EXPECT_TRUE(row_is(frame(), 6, inside("  📄 cur  ↗ symlink")));
  EXPECT_TRUE(row_is(frame(), 7, inside("▶ 📄 z.yaml")));
  // Column 6 is the first letter of each name: directories in accent, files in white, neither bold
  // off the bar. Column 11 on row 6 is the marker's arrow, in muted.
  EXPECT_TRUE(cell_is(frame(), 6, 5, {.fg = pal::kAccent, .mods = 0}));
  EXPECT_TRUE(cell_is(frame(), 6, 6, {.fg = pal::kWhite, .mods = 0}));
  EXPECT_TRUE(cell_is(frame(), 11, 6, {.fg = pal::kMuted}));
  EXPECT_TRUE(cell_is(frame(), 6, 7, {.fg = pal::kWhite, .bg = pal::kSelectionBar, .mods = ui::kBold}));

  app().emoji = false;
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 5, inside("  [D] conf")));
  EXPECT_TRUE(row_is(frame(), 6, inside("  [F] cur  ↗ symlink")));
}

TEST_F(Lists, ExplorerEmptyTextsAndPickTitle) {
  app().screen = Screen::Explorer;
  app().explorer_dir = "/srv/empty";
  // At 60 columns the panel title is cut short before its corner, and the bottom key hints wrap
  // onto a second line.
  draw(60, 14);
  EXPECT_TRUE(shows(frame(), {
      " TAVREL   FILE EXPLORER  v0.2.3 · YAML JSON XML INI         ",
      "────────────────────────────────────────────────────────────",
      " PATH  /srv/empty                                           ",
      "                                                            ",
      "┌ File explorer  ← parent  → enter directory  Enter open fi┐",
      "│                                                          │",
      "│  Nothing to show here. Press ← to go up, or h to reveal  │",
      "│  hidden entries.                                         │",
      "│                                                          │",
      "└──────────────────────────────────────────────────────────┘",
      "                                                            ",
      "                                                            ",
      "↑↓ select  ← up  → enter  Enter open  F3 type a path  h show",
      "hidden  Esc home                                            ",
  }));
  // Column 3 of row 6 is the first letter of the empty text, drawn muted. Its wrap width is 58
  // inside less 2 on each side, 54 columns, which is exactly the length of its first line.
  EXPECT_TRUE(cell_is(frame(), 3, 6, {.fg = pal::kMuted}));

  use_lang(i18n::Lang::Chinese);
  // A pending backup-directory pick switches both the title and the empty text to the
  // directory-picking wording. It stays set across the later switch back to English.
  app().pending_pick = app::Pick::BackupDir;
  draw(60, 14);
  EXPECT_TRUE(row_is(frame(), 4, "┌ 選擇目錄  ← 上一層  → / Enter 進入  F2 選擇目前目錄 ─────┐"));
  EXPECT_TRUE(row_is(frame(), 6, "│  這裡沒有子目錄。← 回上一層，或按 F2 選擇目前這個目錄。  │"));
  use_lang(i18n::Lang::English);
  draw(60, 14);
  EXPECT_TRUE(row_is(frame(), 4, "┌ Pick a directory  ← parent  → / Enter enter  F2 choose th┐"));
  EXPECT_TRUE(row_is(frame(), 6, "│  No subdirectories here. Press ← to go up, or F2 to      │"));
  EXPECT_TRUE(row_is(frame(), 7, "│  choose this directory.                                  │"));
}

// ---- Scroll rule ---------------------------------------------------------------------

TEST_F(Lists, SelectionKeptVisibleThenBackToTheTop) {
  app().screen = Screen::Explorer;
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "item " + std::to_string(i);
    app().entries.push_back(app::Entry{name, work() / name, false, false});
  }
  app().emoji = false;
  // A 10-row body (8 rows inside the panel): frame height 18.
  app().selected = 24;  // item 25
  draw(80, 18);
  // A height of 18 gives a 10-row body and 8 rows inside. With item 25 selected, the window is the
  // 8 items ending at it, 18 to 25, with the marker on the last row.
  for (int k = 0; k < 8; ++k) {
    const std::string text = (k == 7 ? "▶ [F] item " : "  [F] item ") + std::to_string(18 + k);
    EXPECT_TRUE(row_is(frame(), 5 + k, inside(text)));
  }
  app().selected = 2;  // item 3
  draw(80, 18);
  // Item 3 lies within the first 8 items, so the window goes back to item 1 rather than scrolling
  // up only to item 3. The rows show items 1 to 8, with the marker on the third.
  for (int k = 0; k < 8; ++k) {
    const std::string text = (k == 2 ? "▶ [F] item " : "  [F] item ") + std::to_string(1 + k);
    EXPECT_TRUE(row_is(frame(), 5 + k, inside(text)));
  }
  // A selection past the end selects the last item.
  app().selected = 99;
  draw(80, 18);
  // Index 99 of 30 items is drawn as item 30, on row 12, the last row inside.
  EXPECT_TRUE(row_is(frame(), 12, inside("▶ [F] item 30")));
}

TEST_F(Lists, TwoLineItemsPageByWholeItems) {
  for (int i = 1; i <= 10; ++i) {
    app().recent.push_back(recent_file("/srv/f" + std::to_string(i) + ".yaml", "YAML", i, false));
  }
  app().emoji = false;
  // At two rows per item, 8 inside rows hold 4 whole items. With f7 selected, the window is f4 to
  // f7, and f7's path fills row 12.
  app().selected = 6;  // the seventh file: four whole items, f4 to f7
  draw(80, 18);
  EXPECT_TRUE(row_is(frame(), 5, inside("  [F] f4.yaml   YAML   4 backups")));
  EXPECT_TRUE(row_is(frame(), 11, inside("▶ [F] f7.yaml   YAML   7 backups")));
  EXPECT_TRUE(row_is(frame(), 12, inside("     /srv/f7.yaml")));
}

TEST_F(Lists, OnlyTheVisibleItemsAreBuilt) {
  ui::Buffer buffer(ui::Rect(0, 0, 40, 12));
  size_t built = 0;
  detail::LazyItems items;
  // Every item is one row high. build counts each call, so the test can see how many of the 300000
  // items the list asked for.
  items.count = 300000;
  items.height = [](size_t) { return size_t{1}; };
  items.build = [&](size_t i) {
    ++built;
    return ui::ListItem(ui::Line("row " + std::to_string(i)));
  };
  // The 40×12 buffer leaves 10 rows inside its border, and the selected item 150000 goes on the
  // last of them. So first = 150000 − 9 = 149991 and end = 150001, one past the last shown: ten
  // builds in all.
  const ui::ListWindow window = detail::draw_lazy_list(buffer, buffer.area(), " Big ", items, 150000);
  EXPECT_EQ(built, 10u);
  EXPECT_EQ(window.first, 149991u);
  EXPECT_EQ(window.end, 150001u);
  EXPECT_TRUE(row_is(buffer, 10, "│▶ row 150000                          │"));
  EXPECT_TRUE(row_is(buffer, 1, "│  row 149991                          │"));
}

}  // namespace
}  // namespace tavrel::tui::testing
