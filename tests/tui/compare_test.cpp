// The Compare body (top bar, hunk strip, both layouts, row prefixes, in-line
// pieces, folding) and the version picker overlay.
#include <string>
#include <vector>

#include "base/unicode.h"
#include "diff/comparison.h"
#include "frame_fixture.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

namespace pal = palette;

// The right side's label; expected titles are built from it, and it appears unchanged in Chinese
// because it is supplied as data.
constexpr std::string_view kDiskLabel = "Disk baseline from when the file was opened";

// `text` filled with spaces to `width` columns.
std::string padded(const std::string& text, int width) {
  // Pads by display width, not byte length, so symbols such as ▪ and Chinese text count by
  // columns.
  return text + std::string(static_cast<size_t>(width) - base::display_width(text), ' ');
}
// Bottom border of a panel `width` columns wide: two corners around width-2 horizontal lines.
std::string bottom(int width) {
  std::string out = "└";
  for (int i = 0; i < width - 2; ++i) out += "─";
  return out + "┘";
}
// Two panels side by side, each `half` columns wide, on one row.
std::string pair(const std::string& left, const std::string& right, int half) {
  return row(left, half) + row(right, half);
}

// "line1\n" to "line{count}\n".
std::string numbered(int count) {
  // Gives the 1-based line numbers that the fold tests count against.
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line" + std::to_string(i) + "\n";
  return text;
}

class Compare : public FrameTest {
 protected:
  // Installs a comparison of left against right as the app's view and switches to the Compare
  // screen. The local view is moved into the app, so the reference returned is to app().compare,
  // letting tests set selection, layout, folding or scroll before drawing.
  app::CompareView& compare(std::string_view left, std::string_view right) {
    app::CompareView view;
    view.right_text = std::string(right);
    view.right_label = std::string(kDiskLabel);
    view.comparison = diff::Comparison::create(left, right);
    app().compare = std::move(view);
    app().screen = app::Screen::Compare;
    return *app().compare;
  }
  // Draws only the body, on a screen painted as the frame paints it.
  const ui::Buffer& body(int width, int height) {
    // Each call makes a fresh buffer; unpainted cells keep the screen colour, and since only
    // draw_compare runs, row 0 is the top bar.
    buffer_ = ui::Buffer(ui::Rect(0, 0, width, height));
    buffer_.clear(buffer_.area(), pal::kScreen);
    detail::draw_compare(buffer_, buffer_.area(), app());
    return buffer_;
  }
  // Draws only the version picker over a blank frame.
  const ui::Buffer& overlay(int width, int height) {
    // Same as body, but only the picker overlay is drawn.
    buffer_ = ui::Buffer(ui::Rect(0, 0, width, height));
    buffer_.clear(buffer_.area(), pal::kScreen);
    detail::draw_version_picker(buffer_, buffer_.area(), app());
    return buffer_;
  }
  ui::Buffer buffer_;
};

TEST_F(Compare, NarrowerThan96ColumnsIsUnified) {
  compare("a\n", "b\n");
  draw(95, 24);  // the body band is as wide as the frame; its panes start on row 6
  // At 95 columns one unified panel spans the width; at 96 two 48-column panels appear, and the
  // unified flag brings back one panel even there.
  EXPECT_TRUE(row_is(frame(), 6, top(" Unified · −current / +" + std::string(kDiskLabel) + " ", 95)));
  draw(96, 24);
  EXPECT_TRUE(row_is(frame(), 6, top(" Current working copy ", 48) + top(" " + std::string(kDiskLabel) + " · read only ", 48)));
  app().compare->unified = true;
  draw(96, 24);
  EXPECT_TRUE(row_is(frame(), 6, top(" Unified · −current / +" + std::string(kDiskLabel) + " ", 96)));
}

TEST_F(Compare, ChangedRowsShowSignsAndInLinePiecesInBothLayouts) {
  app::CompareView& view = compare("x\ny\na\nz\nq\n", "x\ny\nb\nz\nr\n");
  view.selected_hunk = 1;
  body(100, 10);
  // Inside each border, a 9-column prefix holds ▶, the right-aligned line number and the sign; the
  // text starts at x=10 in the left pane and x=60 in the right, which starts at x=50.
  EXPECT_TRUE(shows(buffer_, {
                                 padded(" Difference 2/2  right → left  full content  ", 100),
                                 padded("▪▣", 100),
                                 top(" Current working copy ", 50) + top(" " + std::string(kDiskLabel) + " · read only ", 50),
                                 pair("     1   x", "     1   x", 50),
                                 pair("     2   y", "     2   y", 50),
                                 pair("     3 − a", "     3 + b", 50),
                                 pair("     4   z", "     4   z", 50),
                                 pair("▶    5 − q", "▶    5 + r", 50),
                                 row("", 50) + row("", 50),
                                 bottom(50) + bottom(50),
                             }));
  // x=1 is the first digit of the counter, just after the leading space.
  EXPECT_TRUE(cell_is(buffer_, 1, 0, look(pal::kWarm)));               // the counter
  EXPECT_TRUE(cell_is(buffer_, 19, 0, look(pal::kWhite)));             // "right → left"
  EXPECT_TRUE(cell_is(buffer_, 0, 1, look(pal::kAccent)));             // ▪
  EXPECT_TRUE(cell_is(buffer_, 1, 1, look(pal::kWarm)));               // ▣, the current hunk
  // Not current: muted prefix on the background; the pieces in their colours.
  EXPECT_TRUE(cell_is(buffer_, 6, 5, look(pal::kMuted, pal::kBackground, 0)));  // 3
  EXPECT_TRUE(cell_is(buffer_, 8, 5, look(pal::kMuted)));                        // −
  // x=10 is a on the left and x=60 is b on the right, each a whole in-line piece.
  EXPECT_TRUE(cell_is(buffer_, 10, 5, look(pal::kAlert, pal::kDeleted, ui::kBold | ui::kUnderlined)));
  EXPECT_TRUE(cell_is(buffer_, 60, 5, look(pal::kGreen, pal::kInserted, ui::kBold | ui::kUnderlined)));
  EXPECT_TRUE(cell_is(buffer_, 10, 3, look(pal::kWhite, pal::kBackground, 0)));  // unchanged text
  // The current hunk's rows: warm prefix, raised across the whole row.
  EXPECT_TRUE(cell_is(buffer_, 1, 7, look(pal::kWarm, pal::kRaised)));
  EXPECT_TRUE(cell_is(buffer_, 40, 7, look(std::nullopt, pal::kRaised)));
  EXPECT_TRUE(cell_is(buffer_, 90, 7, look(std::nullopt, pal::kRaised)));

  // Unified: the left line of a changed row, then its right line.
  view.unified = true;
  // Twelve rows leave room for the seven unified lines under bar, strip and title.
  body(100, 12);
  const std::vector<std::string> lines = {"     1   x", "     2   y", "     3 − a", "     3 + b",
                                          "     4   z", "▶    5 − q", "▶    5 + r"};
  for (size_t i = 0; i < lines.size(); ++i) {
    // Unified lines start at row 3, after the top bar, the strip and the panel title.
    EXPECT_TRUE(row_is(buffer_, 3 + static_cast<int>(i), row(lines[i], 100)));
  }
  // Row 6 is "3 + b"; x=10 is the b, in inserted colours.
  EXPECT_TRUE(cell_is(buffer_, 10, 6, look(pal::kGreen, pal::kInserted)));
}

TEST_F(Compare, InLinePiecesMarkOnlyWhatDiffers) {
  // "80" against "8080": only the added characters are marked, and as the only hunk the row is
  // current, so equal characters sit on the raised background.
  compare("port: 80\n", "port: 8080\n");
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 3, pair("▶    1 − port: 80", "▶    1 + port: 8080", 50)));
  // Left text: p at x=10, the 0 of 80 at x=17; right: the first 8 at x=66, the marked piece
  // starting at x=68.
  EXPECT_TRUE(cell_is(buffer_, 10, 3, look(pal::kWhite, pal::kRaised, 0)));  // p, equal
  EXPECT_TRUE(cell_is(buffer_, 17, 3, look(pal::kWhite, pal::kRaised, 0)));  // 0, equal
  EXPECT_TRUE(cell_is(buffer_, 66, 3, look(pal::kWhite, pal::kRaised, 0)));  // 8, equal
  // The first cell of the inserted piece is bold and underlined; the next is checked only for
  // colours.
  EXPECT_TRUE(cell_is(buffer_, 68, 3, look(pal::kGreen, pal::kInserted, ui::kBold | ui::kUnderlined)));
  EXPECT_TRUE(cell_is(buffer_, 69, 3, look(pal::kGreen, pal::kInserted)));
}

TEST_F(Compare, OneSidedRowKeepsItsSignAndBlankNumber) {
  // The right has an extra line d; the left row has no line, so its number is blank but its sign
  // stays.
  compare("a\n", "a\nd\n");
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 4, pair("▶      − ", "▶    2 + d", 50)));
  app().compare->unified = true;
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 3, row("     1   a", 100)));
  EXPECT_TRUE(row_is(buffer_, 4, row("▶    2 + d", 100)));
}

TEST_F(Compare, IdenticalTextsAndTheMissingFinalNewline) {
  // Neither text ends in a newline: the counter reads 0/0 with the identical mark, the strip is
  // empty, and the last line carries ⏎∅.
  compare("a\nb", "a\nb");
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 0, padded(" Difference 0/0  right → left  full content  ✓ identical", 100)));
  EXPECT_TRUE(row_is(buffer_, 1, padded("", 100)));
  EXPECT_TRUE(row_is(buffer_, 4, pair("     2   b ⏎∅", "     2   b ⏎∅", 50)));
  // x=12 is ⏎: b at x=10, a space, then the marker in warm.
  EXPECT_TRUE(cell_is(buffer_, 12, 4, look(pal::kWarm)));

  // Empty texts show a placeholder with no prefix in each pane.
  compare("", "");
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 3, pair("(empty file)", "(empty file)", 50)));
  use_lang(i18n::Lang::Chinese);
  // fold_equal changes the mode text in the bar; in Chinese the placeholder uses full-width
  // parentheses.
  app().compare->fold_equal = true;
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 0, padded(" 差異 0/0  右側 → 左側  相同行已摺疊  ✓ 內容相同", 100)));
  EXPECT_TRUE(row_is(buffer_, 2, top(" 目前工作內容 ", 50) + top(" " + std::string(kDiskLabel) + " · 唯讀 ", 50)));
  EXPECT_TRUE(row_is(buffer_, 3, pair("（空檔案）", "（空檔案）", 50)));
}

TEST_F(Compare, StripShowsSixtyHunksAndTheCounterTheTrueNumber) {
  std::string left;
  std::string right;
  // Each changed line is followed by an equal "=" line so the 75 hunks stay separate.
  for (int i = 0; i < 75; ++i) {
    left += "a\n=\n";
    right += "b\n=\n";
  }
  compare(left, right);
  body(100, 6);
  std::string strip = "▣";
  // The strip holds 60 markers, the first one current, while the counter still reads 1/75.
  for (int i = 1; i < 60; ++i) strip += "▪";
  EXPECT_TRUE(row_is(buffer_, 0, padded(" Difference 1/75  right → left  full content  ", 100)));
  EXPECT_TRUE(row_is(buffer_, 1, padded(strip, 100)));
}

TEST_F(Compare, FoldedStretchesAreCountedOnOneLine) {
  std::string right = numbered(100);
  // Six characters replace "line50" and keep its newline, so both texts have 100 lines.
  right.replace(right.find("line50\n"), 6, "LINE50");
  app::CompareView& view = compare(numbered(100), right);
  view.fold_equal = true;
  view.unified = true;
  body(60, 15);
  EXPECT_TRUE(row_is(buffer_, 3, row("  ⋯ 46 identical lines ⋯", 60)));
  EXPECT_TRUE(row_is(buffer_, 4, row("    47   line47", 60)));
  EXPECT_TRUE(row_is(buffer_, 6, row("    49   line49", 60)));
  EXPECT_TRUE(row_is(buffer_, 7, row("▶   50 − line50", 60)));
  EXPECT_TRUE(row_is(buffer_, 8, row("▶   50 + LINE50", 60)));
  EXPECT_TRUE(row_is(buffer_, 11, row("    53   line53", 60)));
  // The folded rest is announced too, not left looking cut off.
  EXPECT_TRUE(row_is(buffer_, 12, row("  ⋯ 47 identical lines ⋯", 60)));
  // The row after the final fold line is blank; row 14 is the bottom border.
  EXPECT_TRUE(row_is(buffer_, 13, row("", 60)));
  // x=3 is the ⋯, after the border and two spaces.
  EXPECT_TRUE(cell_is(buffer_, 3, 3, look(pal::kMuted)));

  // Counting starts at the scroll row.
  view.scroll = 40;
  body(60, 15);
  EXPECT_TRUE(row_is(buffer_, 3, row("  ⋯ 6 identical lines ⋯", 60)));
  use_lang(i18n::Lang::Chinese);
  body(60, 15);
  EXPECT_TRUE(row_is(buffer_, 3, row("  ⋯ 6 行相同 ⋯", 60)));
}

TEST_F(Compare, FoldKeepsThreeRowsAfterTheLongerSideOfAHunk) {
  std::string right = numbered(30);
  // "line10\n" (7 characters) becomes three lines: one removed and three added, a 3-row hunk.
  right.replace(right.find("line10\n"), 7, "X1\nX2\nX3\n");  // one line becomes three: a 3-row hunk
  app::CompareView& view = compare(numbered(30), right);
  view.fold_equal = true;
  view.unified = true;
  body(60, 18);
  const std::vector<std::string> expected = {
      "  ⋯ 6 identical lines ⋯", "     7   line7",  "     8   line8",  "     9   line9",
      "▶   10 − line10",         "▶   10 + X1",     "▶   11 + X2",     "▶   12 + X3",
      "    11   line11",         "    12   line12", "    13   line13", "  ⋯ 17 identical lines ⋯",
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(row_is(buffer_, 3 + static_cast<int>(i), row(expected[i], 60)));
  }
}

TEST_F(Compare, SideBySidePanesFillEvenWhenEveryRowIsAChangedPair) {
  // Each row would add two unified lines; the side-by-side panes must not stop half way.
  std::string left;
  std::string right;
  for (int i = 0; i < 20; ++i) {
    left += "a" + std::to_string(i) + "\n";
    right += "b" + std::to_string(i) + "\n";
  }
  compare(left, right);
  // 15 rows minus bar, strip, title and bottom border leave 11 inside rows, rows 3 to 13; row 12
  // holds the tenth pair.
  body(100, 15);  // 11 rows inside each panel
  EXPECT_TRUE(row_is(buffer_, 12, pair("▶   10 − a9", "▶   10 + b9", 50)));
}

TEST_F(Compare, LongChangedRowIsMarkedWholeWithoutPieces) {
  // 20000-character lines get no in-line pieces: the shown text is underlined in the side's colour
  // on the plain background.
  compare(std::string(20000, 'a') + "\n", std::string(20000, 'b') + "\n");
  app().compare->selected_hunk = 5;  // no such hunk: nothing current, plain backgrounds
  body(100, 6);
  // Each pane shows 39 characters: 48 inside columns minus the 9-column prefix.
  EXPECT_TRUE(row_is(buffer_, 3, pair("     1 − " + std::string(39, 'a'), "     1 + " + std::string(39, 'b'), 50)));
  EXPECT_TRUE(cell_is(buffer_, 10, 3, look(pal::kAlert, pal::kBackground, ui::kUnderlined)));
  EXPECT_TRUE(cell_is(buffer_, 48, 3, look(pal::kAlert, pal::kBackground, ui::kUnderlined)));
  EXPECT_TRUE(cell_is(buffer_, 60, 3, look(pal::kGreen, pal::kBackground, ui::kUnderlined)));
}

TEST_F(Compare, HorizontalScrollShiftsTheWholeLine) {
  app::CompareView& view = compare("abcdefgh\n", "abcdefgh\n");
  // Scrolling by 10 removes the 9-column prefix and the a, leaving "bcdefgh".
  view.hscroll = 10;
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 3, pair("bcdefgh", "bcdefgh", 50)));  // the 9-column prefix scrolls too
}

TEST_F(Compare, LeftTitleNamesTheSideAndUnsavedWork) {
  // The document's work text differs from disk, so the left title carries the unsaved mark.
  document::Document& doc = open_document("a.yaml", "a: 1\n");
  doc.set_work("a: 2\n");
  compare(doc.work, doc.disk);
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 2, top(" Current working copy ● unsaved ", 50) +
                                     top(" " + std::string(kDiskLabel) + " · read only ", 50)));
  // With left_is_disk the left title names the disk baseline and the unsaved mark goes; setting it
  // back brings the mark back.
  app().compare->left_is_disk = true;
  use_lang(i18n::Lang::Chinese);
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 2, top(" 目前磁碟基準 ", 50) + top(" " + std::string(kDiskLabel) + " · 唯讀 ", 50)));
  app().compare->left_is_disk = false;
  body(100, 6);
  EXPECT_TRUE(row_is(buffer_, 2, top(" 目前工作內容 ● 未儲存 ", 50) + top(" " + std::string(kDiskLabel) + " · 唯讀 ", 50)));
}

TEST_F(Compare, NoComparisonLeavesTheBodyEmpty) {
  // With the Compare screen but no view, every row stays blank.
  app().screen = app::Screen::Compare;
  body(100, 6);
  for (int y = 0; y < 6; ++y) EXPECT_TRUE(row_is(buffer_, y, padded("", 100)));
}

// ---- Version picker ---------------------------------------------------------------

TEST_F(Compare, PickerWithoutBackupsOffersTheDiskBaseline) {
  // An empty picker still offers the disk baseline as its only entry.
  app().version_picker = app::VersionPicker{};
  overlay(80, 24);  // a 76 x 20 rectangle at (2, 2)
  EXPECT_TRUE(row_is(buffer_, 2, "  " + top(" Choose comparison version · 0 backups ", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 3, "  " + row("▶ Disk baseline", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 4, "  " + row("  Disk content from opening or reloading the file", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 5, "  " + row("", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 19, "  " + padded("No backup history yet; the disk baseline is available.", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 20, "  " + padded("↑↓ select  PgUp/PgDn page  Enter compare  Esc cancel", 76) + "  "));
  // Row 19 is the hint, in accent on the raised band; x=2 is the rectangle's left edge.
  EXPECT_TRUE(cell_is(buffer_, 2, 19, look(pal::kAccent, pal::kRaised)));
  EXPECT_TRUE(cell_is(buffer_, 60, 21, look(std::nullopt, pal::kRaised)));  // the third row of the band

  use_lang(i18n::Lang::Chinese);
  overlay(80, 24);
  EXPECT_TRUE(row_is(buffer_, 2, "  " + top(" 選擇比對版本 · 0 個歷史版本 ", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 3, "  " + row("▶ 磁碟基準", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 19, "  " + padded("尚無歷史版本，可先比對磁碟基準。", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 20, "  " + padded("↑↓ 選擇  PgUp/PgDn 翻頁  Enter 比對  Esc 取消", 76) + "  "));
}

TEST_F(Compare, PickerListsSnapshotsWithTheSelection) {
  app::VersionPicker picker;
  // Each entry takes two rows: disk baseline at rows 3–4, first snapshot at 5–6, second at 7–8.
  picker.rows.push_back(storage::Snapshot{"11111111-aaaa", "2026-01-02 03:04:05", "before-save", "c1", 120,
                                          storage::Backend::Sqlite});
  picker.rows.push_back(storage::Snapshot{"22222222-bbbb", "2026-01-01 00:00:00", "manual", "c2", 7,
                                          storage::Backend::Directory});
  // Index 0 is the disk baseline, so 2 selects the second snapshot.
  picker.selected = 2;
  app().version_picker = picker;
  overlay(80, 24);
  EXPECT_TRUE(row_is(buffer_, 2, "  " + top(" Choose comparison version · 2 backups ", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 3, "  " + row("  Disk baseline", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 5, "  " + row("  2026-01-02 03:04:05  before-save", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 6, "  " + row("  11111111-aaaa  ·  120 bytes  ·  SQLite", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 7, "  " + row("▶ 2026-01-01 00:00:00  manual", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 8, "  " + row("  22222222-bbbb  ·  7 bytes  ·  Directory", 76) + "  "));
  EXPECT_TRUE(row_is(buffer_, 19, "  " + padded("The selected version is shown on the right, read-only.", 76) + "  "));
  // x=5 is the first text column of an entry: the first line in accent, the detail line muted, the
  // selected line bold white on the selection bar.
  EXPECT_TRUE(cell_is(buffer_, 5, 5, look(pal::kAccent)));
  EXPECT_TRUE(cell_is(buffer_, 5, 6, look(pal::kMuted)));
  EXPECT_TRUE(cell_is(buffer_, 5, 7, look(pal::kWhite, pal::kSelectionBar, ui::kBold)));
}

}  // namespace
}  // namespace tavrel::tui::testing
