// The Help and About bodies: the credit panel, the About panel's width and
// centring, wrapping by grapheme clusters, icons on and off, and the scroll
// limit that makes End show the last page.
#include <string>

#include "base/unicode.h"
#include "frame_fixture.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

using app::Screen;
namespace pal = palette;

class Info : public FrameTest {
 protected:
  // The About body alone in a width x height buffer.
  ui::Buffer about(int width, int height) {
    ui::Buffer buffer(ui::Rect(0, 0, width, height));
    detail::draw_about(buffer, buffer.area(), app());
    return buffer;
  }
};

TEST_F(Info, HelpShowsOnlyTheCreditPanel) {
  app().screen = Screen::Help;
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 0, fill_to(" TAVREL   KEYBOARD HELP  v0.2.3 · YAML JSON XML INI", 80)));
  EXPECT_TRUE(row_is(frame(), 4, fill_to("┌ Help ", 79, "─") + "┐"));
  EXPECT_TRUE(row_is(frame(), 5,
                     fill_to("│Tavrel, the keyboard-driven configuration file editor, by Tavrel developers", 79) + "│"));
  for (int y = 6; y < 19; ++y) EXPECT_TRUE(row_is(frame(), y, fill_to("│", 79) + "│"));
  EXPECT_TRUE(cell_is(frame(), 1, 5, {.fg = pal::kViolet, .bg = pal::kBackground, .mods = ui::kBold}));
  EXPECT_TRUE(row_is(frame(), 22,
                     fill_to("Esc back  Ctrl+Q quit  if a function key does nothing, use Alt+1…9 / Alt+0 = F10", 80)));

  use_lang(i18n::Lang::Chinese);
  draw(60, 14);
  EXPECT_TRUE(row_is(frame(), 4, fill_to("┌ 說明 ", 59, "─") + "┐"));
  EXPECT_TRUE(row_is(frame(), 5, fill_to("│Tavrel 鍵盤操作的設定檔編輯器，由 Tavrel developers 製作", 59) + "│"));
  EXPECT_TRUE(row_is(frame(), 12, fill_to("Esc 返回  Ctrl+Q 離開  功能鍵沒反應就按 Alt+1…9 / Alt+0 =", 60)));
  EXPECT_TRUE(row_is(frame(), 13, fill_to("F10", 60)));
}

TEST_F(Info, AboutPanelIs108WideCentredOrFillsTheBody) {
  app().screen = Screen::About;
  draw(200, 40);
  // (200 - 108) / 2 = 46.
  EXPECT_EQ(column_of(frame(), 4, "┌ About Tavrel "), 46);
  EXPECT_EQ(text_at(frame(), 46, 4, 108), fill_to("┌ About Tavrel ", 107, "─") + "┐");
  EXPECT_EQ(text_at(frame(), 46, 35, 108), fill_to("└", 107, "─") + "┘");
  EXPECT_EQ(text_at(frame(), 46, 6, 108), fill_to("│  🛠️  Tavrel configuration file editor", 107) + "│");
  // Text rows are 102 columns: 2 blank columns each side inside the border.
  EXPECT_EQ(text_at(frame(), 46, 11, 108),
            "│  Tavrel supports YAML, JSON, XML and INI. Edit structured fields or source text, keep version history, "
            "  │");
  EXPECT_EQ(text_at(frame(), 46, 12, 108),
            "│  compare changes and merge selected differences into your working copy. Use it in a local terminal "
            "or o  │");
  EXPECT_EQ(text_at(frame(), 46, 13, 108), fill_to("│  ver SSH.", 107) + "│");
  EXPECT_EQ(text_at(frame(), 0, 6, 46), std::string(46, ' '));

  use_lang(i18n::Lang::Chinese);
  draw(80, 24);
  EXPECT_TRUE(row_is(frame(), 0, fill_to(" TAVREL   ABOUT TAVREL  v0.2.3 · YAML JSON XML INI", 80)));
  EXPECT_TRUE(row_is(frame(), 4, fill_to("┌ 關於 Tavrel ", 79, "─") + "┐"));
  EXPECT_TRUE(row_is(frame(), 19, fill_to("└", 79, "─") + "┘"));
}

TEST_F(Info, AboutWrapsByClustersAt30Columns) {
  // A 36-column body: panel inside 34, text 30 columns from x = 3.
  const ui::Buffer english = about(36, 40);
  const char* const expected[] = {
      "",
      "🛠️  Tavrel configuration file",
      "editor",
      "v0.2.3",
      "Edit, back up and compare conf",
      "iguration files in your termin",
      "al",
      "Tavrel developers",
      "",
      "Tavrel supports YAML, JSON, XM",
      "L and INI. Edit structured fie",
      "lds or source text, keep versi",
  };
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(text_at(english, 0, 1 + i, 36), "│  " + fill_to(expected[i], 30) + "  │") << "row " << 1 + i;
  }
  // A cluster that would overflow starts the next row even when it is a space.
  EXPECT_EQ(text_at(english, 3, 16, 30), fill_to("in a local terminal or over SS", 30));

  use_lang(i18n::Lang::Chinese);
  const ui::Buffer chinese = about(36, 40);
  // Fifteen two-column characters fill a row; none is split.
  EXPECT_EQ(text_at(chinese, 3, 4, 30), "在終端機裡，輕鬆編輯、備份與比");
  EXPECT_EQ(text_at(chinese, 3, 5, 30), fill_to("對設定檔", 30));
  EXPECT_EQ(text_at(chinese, 3, 8, 30), "Tavrel 支援 YAML、JSON、XML 與");
  EXPECT_EQ(text_at(chinese, 3, 9, 30), fill_to(" INI，讓你用結構或原始碼編輯設", 30));
  // One column left over stays empty rather than holding half a character.
  EXPECT_EQ(text_at(chinese, 3, 16, 30), "📝 編輯  結構與原始碼雙模式， ");
  EXPECT_EQ(text_at(chinese, 3, 17, 30), fill_to("支援語法著色與變更標記", 30));
}

TEST_F(Info, AboutStylesWithAndWithoutIcons) {
  const ui::Buffer on = about(80, 24);
  EXPECT_TRUE(cell_is(on, 3, 2, {.fg = pal::kAccent, .mods = ui::kBold}));             // 🛠️ title
  EXPECT_TRUE(cell_is(on, 3, 3, {.fg = pal::kWhite, .mods = 0}));                      // version
  EXPECT_TRUE(cell_is(on, 3, 5, {.fg = pal::kMuted}));                                  // maker
  EXPECT_TRUE(cell_is(on, 3, 11, {.fg = pal::kAccent, .mods = ui::kBold}));            // "Features"
  EXPECT_EQ(text_at(on, 3, 12, 20), "📝 Editing  Structur");
  EXPECT_TRUE(cell_is(on, 6, 12, {.fg = pal::kGreen, .mods = ui::kBold}));             // label
  EXPECT_TRUE(cell_is(on, 15, 12, {.fg = pal::kWhite, .mods = 0}));                    // description

  app().emoji = false;
  const ui::Buffer off = about(80, 24);
  EXPECT_EQ(text_at(off, 3, 2, 40), fill_to("Tavrel configuration file editor", 40));
  EXPECT_EQ(text_at(off, 3, 12, 20), "Editing  Structured ");
  EXPECT_TRUE(cell_is(off, 3, 12, {.fg = pal::kGreen, .mods = ui::kBold}));
}

TEST_F(Info, EndShowsTheLastPageAndAnEnlargedFrameFillsUpward) {
  const std::string last = "© Tavrel developers. All rights reserved.";
  app().screen = Screen::About;
  app().about_scroll = UINT16_MAX;  // what End sets
  draw(80, 24);
  // Inside rows 5 to 18; the rights line sits on the last one.
  EXPECT_EQ(text_at(frame(), 3, 18, 74), fill_to(last, 74));
  EXPECT_TRUE(cell_is(frame(), 3, 18, {.fg = pal::kMuted}));
  const uint16_t small_scroll = app().about_scroll;
  EXPECT_GT(small_scroll, 0);
  EXPECT_LT(small_scroll, UINT16_MAX);

  // Six more rows: six more lines above, the last still on the last row.
  draw(80, 30);
  EXPECT_EQ(app().about_scroll, small_scroll - 6);
  EXPECT_EQ(text_at(frame(), 3, 24, 74), fill_to(last, 74));

  // Tall enough for everything: from the first line.
  draw(80, 60);
  EXPECT_EQ(app().about_scroll, 0);
  EXPECT_EQ(text_at(frame(), 3, 6, 74), fill_to("🛠️  Tavrel configuration file editor", 74));
}

TEST_F(Info, TinyAboutAreasDrawOnlyThePanel) {
  // Inside narrower than 5 columns, or no row inside: nothing below the title.
  for (auto [width, height] : {std::pair{6, 8}, std::pair{40, 2}, std::pair{0, 0}}) {
    const ui::Buffer buffer = about(width, height);
    const std::vector<std::string> rows = rows_of(buffer);
    for (size_t y = 1; y < rows.size(); ++y) {
      EXPECT_EQ(rows[y].find_first_not_of(" │└┘─"), std::string::npos) << width << "x" << height << ": " << rows[y];
    }
  }
}

}  // namespace
}  // namespace tavrel::tui::testing
