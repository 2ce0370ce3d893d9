// The frame around every screen: size warning, the five bands, the status
// forms, the footer, the overlays' rectangles and order, the prompt dialog,
// and the cut rule at the right edge.
#include <string>

#include "base/unicode.h"
#include "frame_fixture.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

using app::Screen;
namespace pal = palette;

// An empty subclass, so these tests report under the Frame suite while sharing FrameTest's App,
// temporary directories and drawing helpers.
class Frame : public FrameTest {};

// Pads expected rows to the frame width. For example, spaces(80 - 8) gives 72 spaces. n must not
// be negative, or the cast to size_t turns it into a huge length.
std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// ---- Size warning ---------------------------------------------------------------

TEST_F(Frame, TooSmallShowsOnlyTheResizePanel) {
  // A status and an open Save prompt are set before drawing, so the loop can check that neither
  // reaches a frame drawn below the minimum size.
  app().status = "hello";
  app().open_prompt("Save?", app::prompt::Save{}, "", true);
  // Each pair is just under the smallest full frame in one direction: 59 x 40 is one column too
  // narrow and 80 x 13 one row too short. SmallestFrameHasASixRowBody draws the 60 x 14 case.
  for (auto [width, height] : {std::pair{59, 40}, std::pair{80, 13}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    draw(width, height);
    // "┌ Resize terminal " takes 18 columns and the corner takes the last one, so the rule has
    // width - 19 dashes. At width 59 that is 40 dashes.
    EXPECT_TRUE(row_is(frame(), 0, "┌ Resize terminal " + std::string() + [&] {
      std::string rule;
      for (int i = 18; i < width - 1; ++i) rule += "─";
      return rule;
    }() + "┐"));
    // "│Tavrel" takes 7 columns and the right border 1, so width - 8 spaces complete the row.
    EXPECT_TRUE(row_is(frame(), 1, "│Tavrel" + spaces(width - 8) + "│"));
    EXPECT_TRUE(cell_is(frame(), 0, 0, {.fg = pal::kBorder, .bg = pal::kBackground}));
    // mods = 0 checks that the name cell carries no modifier bits at all, because Look compares
    // the exact set.
    EXPECT_TRUE(cell_is(frame(), 1, 1, {.fg = pal::kWhite, .bg = pal::kBackground, .mods = 0}));
    // Nothing of the bands or the prompt.
    for (const std::string& row : rows()) {
      // TAVREL would come from the header badge, Confirm from the prompt's title and hello from
      // the status line. None of them may appear.
      EXPECT_EQ(row.find("TAVREL"), std::string::npos) << row;
      EXPECT_EQ(row.find("Confirm"), std::string::npos) << row;
      EXPECT_EQ(row.find("hello"), std::string::npos) << row;
    }
  }
}

TEST_F(Frame, ResizePanelWrapsItsTextInChinese) {
  use_lang(i18n::Lang::Chinese);
  // At 30 columns the panel's inside is 28 columns, which is fourteen two-column characters per
  // row. The panel fills all ten rows, blank ones included.
  draw(30, 10);
  EXPECT_TRUE(shows(frame(), {
                                 "┌ Resize terminal ───────────┐",
                                 "│Tavrel                      │",
                                 "│終端機視窗過小。請放大至至少│",
                                 "│60 × 14；左右比對建議 120 × │",
                                 "│32。                        │",
                                 "│Ctrl+Q 離開（草稿會保留）   │",
                                 "│                            │",
                                 "│                            │",
                                 "│                            │",
                                 "└────────────────────────────┘",
                             }));
}

// ---- The five bands ---------------------------------------------------------------

TEST_F(Frame, FirstRunFrameAt80x24) {
  // App's constructor runs no start-up steps, so the first-run hint is put into the status by
  // hand.
  app().status = "F2 browse files · Enter open · F1 key reference";
  // At 80 x 24 the bands are: header rows 0-1, context 2-3, body 4-19, status 20-21 and footer
  // 22-23.
  draw(80, 24);
  EXPECT_TRUE(shows(frame(), {
      " TAVREL   RECENT FILES  v0.2.3 · YAML JSON XML INI                              ",
      "────────────────────────────────────────────────────────────────────────────────",
      " Recently opened files · original paths and backup versions are remembered      ",
      "                                                                                ",
      "┌ Recent files (0) ────────────────────────────────────────────────────────────┐",
      "│                                                                              │",
      "│                                                                              │",
      "│  No configuration file opened yet                                            │",
      "│                                                                              │",
      "│  F2  Open the file explorer                                                  │",
      "│  F3  Type a file path                                                        │",
      "│                                                                              │",
      "│  You can also run: tavrel /path/to/config.yaml                               │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "│                                                                              │",
      "└──────────────────────────────────────────────────────────────────────────────┘",
      " F2 browse files · Enter open · F1 key reference                                ",
      "                                                                                ",
      "F1 help  F2 browse  F3 type a path  / search  Enter open  Del remove  Ctrl+P    ",
      "settings  Ctrl+H about  Ctrl+Q quit                                             ",
  }));
  // Badge, screen name, version, rule, context, status, footer (both rows raised).
  EXPECT_TRUE(cell_is(frame(), 1, 0, {.fg = pal::kBackground, .bg = pal::kAccent, .mods = ui::kBold}));
  // Column 10 is inside the screen name "RECENT FILES", which is accent and bold on the
  // background.
  EXPECT_TRUE(cell_is(frame(), 10, 0, {.fg = pal::kAccent, .bg = pal::kBackground, .mods = ui::kBold}));
  // Column 24 is inside the version text, which is muted.
  EXPECT_TRUE(cell_is(frame(), 24, 0, {.fg = pal::kMuted, .mods = 0}));
  // The last column is padding, yet it still has the header's colours, so the header colours fill
  // the whole row.
  EXPECT_TRUE(cell_is(frame(), 79, 0, {.fg = pal::kWhite, .bg = pal::kBackground}));
  // Row 2 is the context line, drawn warm.
  EXPECT_TRUE(cell_is(frame(), 5, 2, {.fg = pal::kWarm, .bg = pal::kBackground}));
  // Row 20 is the first status row, also warm.
  EXPECT_TRUE(cell_is(frame(), 5, 20, {.fg = pal::kWarm, .bg = pal::kBackground}));
  // Footer hints start with an accent key name on the raised background.
  EXPECT_TRUE(cell_is(frame(), 0, 22, {.fg = pal::kAccent, .bg = pal::kRaised}));
  // The bottom-right cell is blank but raised, so the raised background covers both footer rows to
  // the edge.
  EXPECT_TRUE(cell_is(frame(), 79, 23, {.bg = pal::kRaised}));
  // First-run text: default lines, the last one muted.
  EXPECT_TRUE(cell_is(frame(), 3, 7, {.fg = pal::kWhite}));
  // Row 12 is the "You can also run" line, the only muted line of the first-run text.
  EXPECT_TRUE(cell_is(frame(), 3, 12, {.fg = pal::kMuted}));
}

TEST_F(Frame, SmallestFrameHasASixRowBody) {
  // The smallest size that still draws every band.
  draw(60, 14);
  // Header 2, context 2, body 6 (rows 4 to 9), status 2, footer 2.
  EXPECT_TRUE(row_is(frame(), 4, "┌ Recent files (0) " + std::string() + "────────────────────────────────────────┐"));
  EXPECT_TRUE(row_is(frame(), 9, "└──────────────────────────────────────────────────────────┘"));
  // Row 12 is the first footer row, on raised.
  EXPECT_TRUE(cell_is(frame(), 0, 12, {.bg = pal::kRaised}));
  // Row 11 is the second status row, on the plain background, so the band boundary falls between
  // rows 11 and 12.
  EXPECT_TRUE(cell_is(frame(), 0, 11, {.bg = pal::kBackground}));
}

TEST_F(Frame, HeaderTitleAndContextPerScreenInBothLanguages) {
  for (i18n::Lang lang : {i18n::Lang::English, i18n::Lang::Chinese}) {
    use_lang(lang);
    // The screen is set inside the loop. The header's English title is expected in both languages;
    // only the context line changes.
    app().screen = Screen::About;
    draw(80, 24);
    SCOPED_TRACE(std::string(lang.code()));
    EXPECT_TRUE(row_is(frame(), 0, " TAVREL   ABOUT TAVREL  v0.2.3 · YAML JSON XML INI" + spaces(30)));
    // " About Tavrel" is 13 columns and " 關於 Tavrel" is 12, because 關於 is two two-column
    // characters. That leaves 67 or 68 spaces out of 80.
    EXPECT_TRUE(row_is(frame(), 2, lang == i18n::Lang::English ? " About Tavrel" + spaces(67)
                                                                  : " 關於 Tavrel" + spaces(68)));
  }
}

TEST_F(Frame, ContextLineNamesTheDocumentAndItsState) {
  document::Document& doc = open_document("app.yaml", "port: 80\n");
  // The path as the context line prints it: the fixture's canonical path under the working
  // directory.
  const std::string path = doc.path.string();
  app().screen = Screen::Help;
  draw(120, 32);
  // A document that was just opened shows its format, its path and the saved mark.
  EXPECT_TRUE(row_is(frame(), 2, fill_to(" YAML  " + path + "  ✓ Saved", 120)));

  // Once work differs from the opened text, the mark turns to the unsaved form, shown here in
  // Chinese.
  doc.work = "port: 81\n";
  use_lang(i18n::Lang::Chinese);
  draw(120, 32);
  EXPECT_TRUE(row_is(frame(), 2, fill_to(" YAML  " + path + "  ● 未儲存", 120)));

  // With no document, the context line falls back to the screen's own description.
  app().document.reset();
  app().screen = Screen::Settings;
  draw(120, 32);
  EXPECT_TRUE(row_is(frame(), 2, fill_to(" 以鍵盤管理設定檔、備份及差異", 120)));
}

TEST_F(Frame, ExplorerContextSaysPathOrPick) {
  app().screen = Screen::Explorer;
  app().explorer_dir = "/srv/conf";
  draw(80, 24);
  // " PATH  /srv/conf" is 16 columns, so 64 spaces fill the row.
  EXPECT_TRUE(row_is(frame(), 2, " PATH  /srv/conf" + spaces(64)));
  // A pending pick replaces the PATH label with the pick label, and the directory stays the same.
  app().pending_pick = app::Pick::ImportDir;
  use_lang(i18n::Lang::Chinese);
  draw(80, 24);
  // The pick label is 8 columns here, so the text takes 20 columns and 60 spaces remain.
  EXPECT_TRUE(row_is(frame(), 2, " 選擇目錄  /srv/conf" + spaces(60)));
}

// ---- Status line ---------------------------------------------------------------

TEST_F(Frame, SyntaxErrorStatusInAlertOnEveryScreen) {
  document::Document& doc = open_document("a.json", "{\"a\": 1}\n");
  // The error is set by hand on valid JSON. The line only checks how an error text is shown.
  doc.error = "line 1, column 7: expected a value";
  app().status = "Opened a.json";
  // Two of these screens are not editors, to show that the error reaches the status line on any
  // screen.
  for (Screen screen : {Screen::Recent, Screen::Source, Screen::About}) {
    app().screen = screen;
    draw(80, 24);
    // The error comes first after "!", then " | " and the ordinary status.
    EXPECT_TRUE(row_is(frame(), 20, fill_to(" ! line 1, column 7: expected a value  |  Opened a.json", 80)));
    // Column 1 is the "!" in the alert colour.
    EXPECT_TRUE(cell_is(frame(), 1, 20, {.fg = pal::kAlert, .bg = pal::kBackground}));
  }
  // Once the error is cleared, only the plain status is left, back in warm.
  doc.error.reset();
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 20, " Opened a.json" + spaces(66)));
  EXPECT_TRUE(cell_is(frame(), 1, 20, {.fg = pal::kWarm}));
}

TEST_F(Frame, LongStatusWrapsOntoTheSecondRowAndIsCutAfterIt) {
  use_lang(i18n::Lang::Chinese);
  // 200 x's form a single word far longer than a status row.
  app().status = "已開啟 " + std::string(200, 'x');
  draw(60, 14);
  // " 已開啟 " is 8 columns; the word wider than a row is broken where it
  // starts; a third row's worth is not drawn, the footer stays.
  EXPECT_TRUE(row_is(frame(), 10, " 已開啟 " + std::string(52, 'x')));
  // The second row holds 60 more. The other 88 of the 200 are dropped instead of pushing into the
  // footer.
  EXPECT_TRUE(row_is(frame(), 11, std::string(60, 'x')));
  EXPECT_TRUE(cell_is(frame(), 59, 11, {.fg = pal::kWarm, .bg = pal::kBackground}));
  // Row 12 is still the footer's first row, in Chinese.
  EXPECT_TRUE(rows()[12].starts_with("F1 說明  F2 瀏覽檔案"));
}

// ---- Footer ---------------------------------------------------------------------

TEST_F(Frame, FooterHintsFollowScreenLanguageAndPick) {
  // One case per screen, pick state and language, each with the whole first footer row expected.
  struct Case {
    Screen screen;
    bool pick;
    i18n::Lang lang;
    std::string first_row;
  };
  const Case cases[] = {
      {Screen::Explorer, false, i18n::Lang::English,
       "↑↓ select  ← up  → enter  Enter open  F3 type a path  h show hidden  Esc home"},
      {Screen::Explorer, true, i18n::Lang::English,
       "↑↓ select  ← up  → enter  F2 use this directory  F3 type a path  h show hidden  Esc cancel"},
      {Screen::Explorer, true, i18n::Lang::Chinese,
       "↑↓ 選  ← 上一層  → 進去  F2 就選這個目錄  F3 打路徑  h 顯示隱藏檔  Esc 取消"},
      {Screen::Help, false, i18n::Lang::English,
       "Esc back  Ctrl+Q quit  if a function key does nothing, use Alt+1…9 / Alt+0 = F10"},
      {Screen::About, false, i18n::Lang::Chinese, "↑↓ / PgUp / PgDn 捲動  Home / End 頭尾  Enter 或 Esc 返回"},
      {Screen::Settings, false, i18n::Lang::English,
       "↑↓ select  Enter toggle  b where backups go  l language  p backup directory  a about  Esc back"},
      {Screen::Backups, false, i18n::Lang::Chinese,
       "↑↓ 選  Enter 比對  F8 載回工作區  F7 先備份  F2 匯入舊檔  F10 匯出  Esc 返回"},
  };
  for (const Case& c : cases) {
    use_lang(c.lang);
    app().screen = c.screen;
    // The pick is cleared before each case, so a pick set by an earlier case cannot change this
    // case's hints.
    app().pending_pick.reset();
    if (c.pick) app().pending_pick = app::Pick::BackupDir;
    // At 200 columns every hint list fits on row 22 without wrapping.
    draw(200, 24);
    SCOPED_TRACE(c.first_row);
    EXPECT_EQ(rows()[22].substr(0, c.first_row.size()), c.first_row);
    // Nothing may follow the hints on that row, only padding.
    EXPECT_EQ(rows()[22].find_first_not_of(' ', c.first_row.size()), std::string::npos);
  }
}

// ---- Prompt and overlays --------------------------------------------------------------

TEST_F(Frame, ConfirmPromptIs52WideOnASixtyColumnFrame) {
  // A yes/no prompt, which is 52 wide on this 60-column frame.
  app().open_prompt("Back up and save to /srv/app.yaml?", app::prompt::Save{}, "", true);
  draw(60, 14);
  // Left (60 - 52) / 2 = 4, top (14 - 8) / 2 = 3.
  EXPECT_EQ(column_of(frame(), 3, "┌ Confirm "), 4);
  // The right corner is at 4 + 52 - 1 = 55.
  EXPECT_EQ(column_of(frame(), 3, "┐"), 55);
  // The bottom row is at 3 + 8 - 1 = 10.
  EXPECT_EQ(column_of(frame(), 10, "└"), 4);
  EXPECT_EQ(column_of(frame(), 10, "┘"), 55);
  EXPECT_EQ(column_of(frame(), 4, "│ Back up and save to /srv/app.yaml?"), 4);
  EXPECT_EQ(column_of(frame(), 7, "│ [y] confirm    [n / Esc] cancel"), 4);
  // Column 4 is the dialog's border, in accent.
  EXPECT_TRUE(cell_is(frame(), 4, 3, {.fg = pal::kAccent, .bg = pal::kBackground}));
  EXPECT_TRUE(cell_is(frame(), 6, 3, {.fg = pal::kWhite}));   // title
  EXPECT_TRUE(cell_is(frame(), 6, 4, {.fg = pal::kWarm}));    // question
  EXPECT_TRUE(cell_is(frame(), 6, 7, {.fg = pal::kAccent}));  // y / n line
  // The dialog is blanked: nothing of the body shows through its inside.
  EXPECT_EQ(column_of(frame(), 9, "│" + spaces(50) + "│"), 4);
}

TEST_F(Frame, TextPromptIs100WideAndCentredOn200Columns) {
  use_lang(i18n::Lang::Chinese);
  // A text prompt that starts with "/tmp/x" as its input. In Chinese its title is the same one the
  // confirm prompt uses.
  app().open_prompt("輸入檔案路徑", app::prompt::OpenPath{}, "/tmp/x", false);
  draw(200, 40);
  // Left (200 - 100) / 2 = 50, top (40 - 8) / 2 = 16.
  EXPECT_EQ(column_of(frame(), 16, "┌ 確認操作 "), 50);
  // The right corner is at 50 + 100 - 1 = 149.
  EXPECT_EQ(column_of(frame(), 16, "┐"), 149);
  EXPECT_EQ(column_of(frame(), 17, "│ 輸入檔案路徑"), 50);
  // The input row. Its text starts at column 52, after the border and one space.
  EXPECT_EQ(column_of(frame(), 20, "│ /tmp/x"), 50);
  EXPECT_EQ(column_of(frame(), 21, "│ Enter 套用   Esc 取消"), 50);
  // The input fills the contents' width on raised; its cursor is after the text.
  EXPECT_TRUE(cell_is(frame(), 52, 20, {.fg = pal::kWhite, .bg = pal::kRaised}));
  // 52 + 6 for "/tmp/x" puts the cursor cell at column 58, drawn in reverse colours.
  EXPECT_TRUE(cell_is(frame(), 58, 20, {.fg = pal::kBackground, .bg = pal::kAccent}));
  // The raised input runs from 52 to 147, which is 96 columns. Column 148 is padding before the
  // border at 149.
  EXPECT_TRUE(cell_is(frame(), 147, 20, {.bg = pal::kRaised}));
  EXPECT_TRUE(cell_is(frame(), 148, 20, {.bg = pal::kBackground}));
  EXPECT_TRUE(cell_is(frame(), 52, 21, {.fg = pal::kMuted}));
}

TEST_F(Frame, PromptCoversTheImportPreview) {
  import::Plan plan;
  plan.file = "/srv/app.yaml";
  plan.dir = "/srv/old";
  plan.pattern = "*.bak";
  app().import_preview = plan;
  // A prompt is opened while the import preview is showing, to check which one is drawn on top.
  app().open_prompt("Filter", app::prompt::ImportFilter{"/srv/old", import::PatternMode::Glob}, "*.bak", false);
  draw(80, 24);
  // Preview: 76 x 20 at (2, 2); prompt: 72 x 8 at (4, 8).
  EXPECT_EQ(column_of(frame(), 2, "Import into: /srv/app.yaml"), 2);
  // (24 - 8) / 2 = 8 and (80 - 72) / 2 = 4. In these tests the prompt is width - 8 columns, up to
  // 100.
  EXPECT_EQ(column_of(frame(), 8, "┌ Confirm "), 4);
  // The prompt's question covers the preview at row 9, so the prompt is drawn after the preview.
  EXPECT_EQ(column_of(frame(), 9, "│ Filter"), 4);
}

// ---- Cut rule -----------------------------------------------------------------------

TEST_F(Frame, WideCharacterAtTheRightEdgeIsNotDrawn) {
  app().screen = Screen::Explorer;
  // " PATH  /" takes 8 columns, so the Chinese character would start in the
  // 80th column (x = 79) and straddle the edge.
  app().explorer_dir = "/" + std::string(71, 'a') + "中";
  draw(80, 24);
  // The character is left out whole and a space takes its column.
  EXPECT_TRUE(row_is(frame(), 2, " PATH  /" + std::string(71, 'a') + " "));
  EXPECT_EQ(frame().at(79, 2).symbol, " ");
  // One column narrower path: the character fits whole.
  app().explorer_dir = "/" + std::string(70, 'a') + "中";
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 2, " PATH  /" + std::string(70, 'a') + "中"));
}

// ---- Hostile text ---------------------------------------------------------------------

TEST_F(Frame, ControlCharactersInNamesAndStatusNeverReachTheFrame) {
  // A file name or an error text may carry terminal control sequences; drawn
  // raw they would retitle or clear the user's terminal.
  app().screen = Screen::Explorer;
  // Control bytes are placed in three different sources: the directory, an entry name and the
  // status.
  app().explorer_dir = "/srv/\x1b[2J";
  app().entries = {app::Entry{"evil\x1b]0;owned\x07.yaml", work() / "evil", false, false}};
  // The status also carries a newline and a carriage return.
  app().status = "bad\x1b[31m\nline\r";
  draw(80, 24);
  for (const std::string& row : rows()) {
    // Every byte of every drawn row is checked against C0 controls and DEL.
    for (char c : row) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << row;
  }
  // Row 5 is the first explorer entry. The ESC and BEL bytes show as U+FFFD, and the printable
  // bytes between them stay as they are.
  EXPECT_TRUE(row_is(frame(), 5, fill_to("│▶ 📄 evil\uFFFD]0;owned\uFFFD.yaml", 79) + "│"));
}

}  // namespace
}  // namespace tavrel::tui::testing
