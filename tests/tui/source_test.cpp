// The Source body: gutter, scrolling that follows the cursor, tabs, the
// cursor block, and the style layers (tokens, changes, matches, selection).
#include <string>
#include <vector>

#include "base/unicode.h"
#include "document/document.h"
#include "frame_fixture.h"
#include "tui/detail/screens.h"
#include "tui/palette.h"

namespace tavrel::tui::testing {
namespace {

namespace pal = palette;

// `count` lines "k{i}: {i}" joined by line feeds, without a final one.
std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += '\n';
    text += "k" + std::to_string(i) + ": " + std::to_string(i);
  }
  return text;
}

const Look kCursorCell = look(pal::kBackground, pal::kAccent);

class Source : public FrameTest {
 protected:
  // Opens `text` as YAML and loads it into the editor, cursor at the start.
  document::Document& load(std::string_view text) {
    document::Document& doc = open_document("a.yaml", text);
    app().editor = ui::TextArea(document::editor_lines(doc.work));
    return doc;
  }
  // Draws only the body, on a screen painted as the frame paints it.
  const ui::Buffer& body(int width, int height) {
    buffer_ = ui::Buffer(ui::Rect(0, 0, width, height));
    buffer_.clear(buffer_.area(), pal::kScreen);
    detail::draw_source(buffer_, buffer_.area(), app());
    return buffer_;
  }
  ui::Buffer buffer_;
};

TEST_F(Source, GutterIsTheDigitsOfTheLineCountPlusTwo) {
  struct Case {
    int lines;
    std::string first_row;
    std::string second_row;
  };
  for (const Case& c : {Case{9, " 1 k1: 1", " 2 k2: 2"}, Case{100, "   1 k1: 1", "   2 k2: 2"}}) {
    SCOPED_TRACE(c.lines);
    load(numbered_lines(c.lines));
    app().editor_top = 0;
    body(30, 5);
    EXPECT_TRUE(row_is(buffer_, 1, row(c.first_row, 30)));
    EXPECT_TRUE(row_is(buffer_, 2, row(c.second_row, 30)));
    const int digit = static_cast<int>(c.first_row.size()) - 6;  // the "1" of the first number
    EXPECT_TRUE(cell_is(buffer_, digit, 1, look(pal::kWarm, pal::kRaised, 0)));   // the cursor's line
    EXPECT_TRUE(cell_is(buffer_, digit, 2, look(pal::kMuted, pal::kRaised, 0)));   // any other line
    EXPECT_TRUE(cell_is(buffer_, 1, 3, look(std::nullopt, pal::kRaised)));         // the gutter's fill
  }
}

TEST_F(Source, ScrollsJustEnoughToShowTheCursorLine) {
  load(numbered_lines(200));
  app().editor.set_cursor({119, 0});
  body(40, 32);  // 30 rows inside
  EXPECT_EQ(app().editor_top, 90u);
  EXPECT_TRUE(row_is(buffer_, 1, row("  91 k91: 91", 40)));
  EXPECT_TRUE(row_is(buffer_, 30, row(" 120 k120: 120", 40)));

  // Back up above the view: the cursor line becomes the first row.
  app().editor.set_cursor({10, 0});
  body(40, 32);
  EXPECT_EQ(app().editor_top, 10u);
  EXPECT_TRUE(row_is(buffer_, 1, row("  11 k11: 11", 40)));
}

// PageUp and PageDown moved 10 lines whatever the height of the view.
TEST_F(Source, PageKeysMoveByTheVisibleHeight) {
  load(numbered_lines(200));
  app().screen = app::Screen::Source;
  body(40, 32);  // 30 rows inside
  ASSERT_TRUE(app().handle(term::Key::named(term::KeyCode::PageDown)));
  EXPECT_EQ(app().editor.cursor().line, 30u);
  body(40, 9);  // a smaller terminal: 7 rows inside
  ASSERT_TRUE(app().handle(term::Key::named(term::KeyCode::PageUp)));
  EXPECT_EQ(app().editor.cursor().line, 23u);
}

TEST_F(Source, HorizontalScrollFollowsTheCursorColumn) {
  load("k: " + std::string(60, 'a') + "\nshort");
  app().editor.set_cursor({0, 63});  // after the last a: display column 63
  body(24, 4);                       // 22 inside, gutter 3, 19 columns of text
  EXPECT_EQ(app().editor_left, 45u);
  EXPECT_TRUE(row_is(buffer_, 1, row(" 1 " + std::string(18, 'a') + " ", 24)));
  EXPECT_TRUE(cell_is(buffer_, 22, 1, kCursorCell));
  EXPECT_TRUE(row_is(buffer_, 2, row(" 2 ", 24)));  // "short" lies left of the view

  app().editor.set_cursor({1, 2});
  body(24, 4);
  EXPECT_EQ(app().editor_left, 2u);
  EXPECT_TRUE(row_is(buffer_, 2, row(" 2 ort", 24)));
}

// Regression: a cursor on a wide character in the last column was scrolled
// "into view" by its first column only, so the cut rule dropped the
// character and the cursor with it.
TEST_F(Source, CursorOnAWideCharacterAtTheRightEdgeScrollsItWhole) {
  load("a中文字");
  app().editor.set_cursor({0, 3});  // on 字, display columns 5 and 6
  body(10, 3);                      // 5 columns of text
  EXPECT_EQ(app().editor_left, 2u);
  // 中 straddles the left edge: its visible half is blank.
  EXPECT_TRUE(row_is(buffer_, 1, "│ 1  文字│"));
  EXPECT_TRUE(cell_is(buffer_, 7, 1, kCursorCell));
}

TEST_F(Source, TabShowsAsFourSpacesAndTheCursorStandsAfterIt) {
  load("\tx: 1\nab");
  app().editor.set_cursor({0, 1});
  body(20, 4);
  EXPECT_TRUE(row_is(buffer_, 1, row(" 1     x: 1", 20)));
  EXPECT_TRUE(cell_is(buffer_, 4, 1, look(std::nullopt, pal::kRaised)));  // the tab, on the cursor line
  EXPECT_TRUE(cell_is(buffer_, 8, 1, kCursorCell));                      // display column 4
  EXPECT_TRUE(cell_is(buffer_, 9, 1, look(std::nullopt, pal::kRaised)));

  // At the end of a line the cursor is a block one column after the text.
  app().editor.set_cursor({1, 2});
  body(20, 4);
  EXPECT_TRUE(row_is(buffer_, 2, row(" 2 ab", 20)));
  EXPECT_TRUE(cell_is(buffer_, 6, 2, kCursorCell));
  EXPECT_TRUE(cell_is(buffer_, 7, 2, look(std::nullopt, pal::kBackground)));
  EXPECT_TRUE(cell_is(buffer_, 4, 1, look(std::nullopt, pal::kBackground)));  // line 1 is no longer raised
}

TEST_F(Source, TokensColourTheTextOnlyWhenTheyCoverEveryVisibleLine) {
  document::Document& doc = load("k1: 1\n# note");
  body(20, 5);
  EXPECT_TRUE(cell_is(buffer_, 4, 1, kCursorCell));                                // k
  EXPECT_TRUE(cell_is(buffer_, 5, 1, look(pal::kAccent, pal::kRaised, 0)));        // 1 of k1
  EXPECT_TRUE(cell_is(buffer_, 6, 1, look(pal::kSlate)));                          // :
  EXPECT_TRUE(cell_is(buffer_, 8, 1, look(pal::kOrange)));                         // 1
  EXPECT_TRUE(cell_is(buffer_, 4, 2, look(pal::kMuted, pal::kBackground, ui::kItalic)));

  // The editor holds a line the scan has not seen yet: all white this frame.
  std::vector<std::string> lines = document::editor_lines(doc.work);
  lines.push_back("k3: 3");
  app().editor = ui::TextArea(lines);
  body(20, 5);
  for (int x : {5, 6, 8}) EXPECT_TRUE(cell_is(buffer_, x, 1, look(pal::kWhite)));
  EXPECT_TRUE(cell_is(buffer_, 4, 2, look(pal::kWhite, std::nullopt, 0)));
  EXPECT_TRUE(row_is(buffer_, 3, row(" 3 k3: 3", 20)));
}

TEST_F(Source, ChangedLineNumberIsMarkedEvenWithTheChangeOutOfView) {
  const std::string text = "a: 1\nb: " + std::string(80, 'x') + "\nc: 3";
  document::Document& doc = load(text);
  std::string edited = text;
  edited[edited.find("\nc") - 1] = 'y';  // the last x of line 2
  doc.set_work(edited);
  app().editor = ui::TextArea(document::editor_lines(doc.work));
  body(20, 5);
  EXPECT_EQ(app().editor_left, 0u);
  const Look changed = look(pal::kChangeText, pal::kWarm, ui::kBold);
  EXPECT_TRUE(cell_is(buffer_, 2, 2, changed));                                 // the number 2
  EXPECT_TRUE(cell_is(buffer_, 3, 2, changed));                                 // and its space
  EXPECT_TRUE(cell_is(buffer_, 2, 3, look(pal::kMuted, pal::kRaised, 0)));      // line 3 unchanged
  EXPECT_TRUE(cell_is(buffer_, 8, 2, look(std::nullopt, pal::kBackground)));    // the x seen are not changed

  // Scrolled to the change, the character itself is change text on warm.
  app().editor.set_cursor({1, 83});
  body(20, 5);
  EXPECT_TRUE(row_is(buffer_, 2, row(" 2 " + std::string(13, 'x') + "y ", 20)));
  EXPECT_TRUE(cell_is(buffer_, 17, 2, changed));
  EXPECT_TRUE(cell_is(buffer_, 18, 2, kCursorCell));
}

TEST_F(Source, MatchesAndSelectionLayOnlyTheirBackground) {
  load("k1: 1\nk2: 2");
  ASSERT_TRUE(app().editor.set_search_pattern("k").has_value());
  app().editor.set_cursor({1, 5});
  app().editor.input(term::Key::named(term::KeyCode::Left, term::kShift));
  app().editor.input(term::Key::named(term::KeyCode::Left, term::kShift));  // selects " 2", cursor at column 3
  body(20, 5);
  // The match keeps the key's accent; the selected number keeps its orange.
  EXPECT_TRUE(cell_is(buffer_, 4, 1, look(pal::kAccent, pal::kMatch)));
  EXPECT_TRUE(cell_is(buffer_, 4, 2, look(pal::kAccent, pal::kMatch)));
  EXPECT_TRUE(cell_is(buffer_, 5, 2, look(pal::kAccent, pal::kRaised)));
  EXPECT_TRUE(cell_is(buffer_, 7, 2, kCursorCell));
  EXPECT_TRUE(cell_is(buffer_, 8, 2, look(pal::kOrange, pal::kTextSelection)));
  EXPECT_TRUE(cell_is(buffer_, 9, 2, look(std::nullopt, pal::kRaised)));  // after the end: not selected
}

TEST_F(Source, TitleSaysWhenTheWorkingCopyDiffers) {
  document::Document& doc = load("a: 1");
  body(100, 3);
  EXPECT_TRUE(row_is(buffer_, 0, top(" Source · UTF-8 · syntax highlighting · Ctrl+Z undo · Ctrl+Y redo ", 100)));
  use_lang(i18n::Lang::Chinese);
  body(100, 3);
  EXPECT_TRUE(row_is(buffer_, 0, top(" 原始碼 · UTF-8 · 語法高亮 · Ctrl+Z 復原 · Ctrl+Y 重做 ", 100)));
  doc.set_work("a: 2");
  body(100, 3);
  EXPECT_TRUE(row_is(buffer_, 0, top(" 原始碼 · UTF-8 · 語法高亮 · 黃底紅字為未存檔的變更 · Ctrl+Z 復原 ", 100)));
  use_lang(i18n::Lang::English);
  body(100, 3);
  EXPECT_TRUE(row_is(
      buffer_, 0,
      top(" Source · UTF-8 · syntax highlighting · red on yellow marks unsaved changes · Ctrl+Z undo ", 100)));
}

TEST_F(Source, TooNarrowInsideShowsOnlyThePanel) {
  load("a: 1");
  app().editor_top = 5;
  body(9, 3);  // 7 columns inside
  EXPECT_TRUE(row_is(buffer_, 1, "│       │"));
  EXPECT_EQ(app().editor_top, 5u);  // nothing was laid out
}

}  // namespace
}  // namespace tavrel::tui::testing
