#include "ui/widgets.h"

#include <gtest/gtest.h>

#include "render.h"
#include "ui/layout.h"

namespace tavrel::ui {
namespace {

using testing::shows;

constexpr Color kBorder = Color::rgb(50, 79, 101);
constexpr Color kBar = Color::rgb(29, 69, 91);
constexpr Color kGreen = Color::rgb(133, 215, 143);
constexpr Color kWhite = Color::bright_white();

TEST(Layout, SplitsByLengthAndMinimum) {
  // The frame's five bands on a 60 x 14 terminal: the body gets 6 rows.
  auto bands = split_vertical(Rect(0, 0, 60, 14), {Constraint::length(2), Constraint::length(2), Constraint::min(5),
                                                   Constraint::length(2), Constraint::length(2)});
  ASSERT_EQ(bands.size(), 5u);
  EXPECT_EQ(bands[2], Rect(0, 4, 60, 6));
  EXPECT_EQ(bands[4], Rect(0, 12, 60, 2));

  // Rows of 3, 1 and at least 1 in 6 rows: the last takes the remaining 2.
  auto prompt = split_vertical(Rect(2, 1, 40, 6), {Constraint::length(3), Constraint::length(1), Constraint::min(1)});
  EXPECT_EQ(prompt[2], Rect(2, 5, 40, 2));

  // Too little room: later parts shrink to nothing, never below.
  auto tight = split_horizontal(Rect(0, 0, 5, 1), {Constraint::length(4), Constraint::length(4), Constraint::min(2)});
  EXPECT_EQ(tight[0].width, 4);
  EXPECT_EQ(tight[1], Rect(4, 0, 1, 1));
  EXPECT_EQ(tight[2].width, 0);

  // Two Min parts share what is left.
  auto halves = split_horizontal(Rect(0, 0, 11, 1), {Constraint::min(0), Constraint::min(0)});
  EXPECT_EQ(halves[0].width, 6);
  EXPECT_EQ(halves[1], Rect(6, 0, 5, 1));

  EXPECT_EQ(centered(Rect(0, 0, 60, 40), 52, 8), Rect(4, 16, 52, 8));
  EXPECT_EQ(Rect(0, 0, 3, 3).inner(2), Rect(2, 2, 0, 0));
}

TEST(Panel, DrawsBordersTitleAndColours) {
  Buffer b(Rect(0, 0, 12, 4));
  const Panel panel{" Títle 中 ", Style().fg(kWhite), Style().fg(kBorder), Style().fg(kWhite)};
  const Rect inside = draw_panel(b, Rect(0, 0, 12, 4), panel);
  EXPECT_EQ(inside, Rect(1, 1, 10, 2));
  EXPECT_TRUE(shows(b, {"┌ Títle 中 ┐", "│          │", "│          │", "└──────────┘"}));
  EXPECT_EQ(b.at(0, 0).fg, kBorder);
  EXPECT_EQ(b.at(11, 3).fg, kBorder);
  EXPECT_EQ(b.at(2, 0).fg, kWhite);
  EXPECT_EQ(b.at(5, 1).fg, kWhite);

  // A title longer than the top border is cut; a tiny area gets no inside.
  Buffer small(Rect(0, 0, 5, 2));
  EXPECT_TRUE(draw_panel(small, Rect(0, 0, 5, 2), Panel{"long title", {}, {}, {}}).empty());
  EXPECT_TRUE(shows(small, {"┌lon┐", "└───┘"}));
}

TEST(Paragraph, WrapsCutsAndScrolls) {
  Buffer b(Rect(0, 0, 6, 3));
  draw_paragraph(b, Rect(0, 0, 6, 3), Paragraph{{Line("one two three"), Line("x")}, {}, true, 1, 0});
  EXPECT_TRUE(shows(b, {"two   ", "three ", "x     "}));
  EXPECT_EQ(wrapped_height({Line("one two three"), Line("x")}, 6), 4u);

  Buffer cut(Rect(0, 0, 4, 2));
  draw_paragraph(cut, Rect(0, 0, 4, 2), Paragraph{{Line("abcdef"), Line("中文字")}, {}, false, 0, 1});
  EXPECT_TRUE(shows(cut, {"bcde", " 文 "}));
}

std::vector<ListItem> numbered(int count, int rows_each = 1) {
  std::vector<ListItem> items;
  for (int i = 1; i <= count; ++i) {
    std::vector<Line> lines;
    for (int r = 0; r < rows_each; ++r) lines.emplace_back("item " + std::to_string(i) + (r ? " more" : ""));
    items.emplace_back(std::move(lines));
  }
  return items;
}

size_t first_item_shown(const Buffer& b, int row) {
  const std::string text = b.row_text(row);
  const size_t at = text.find("item ");
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + 5));
}

TEST(List, ScrollsOnlyAsFarAsTheSelectionNeeds) {
  // 30 one-line items in a 10-row panel (8 rows inside).
  Buffer b(Rect(0, 0, 20, 10));
  List list{numbered(30), 24, {}, Style().bg(kBar), "▶ "};
  draw_list(b, draw_panel(b, Rect(0, 0, 20, 10), Panel{}), list);
  EXPECT_EQ(first_item_shown(b, 1), 18u);
  EXPECT_EQ(first_item_shown(b, 8), 25u);
  EXPECT_EQ(b.row_text(8), "│▶ item 25         │");

  list.selected = 2;  // back within the first page: the list starts at item 1 again
  b.reset();
  draw_list(b, draw_panel(b, Rect(0, 0, 20, 10), Panel{}), list);
  EXPECT_EQ(first_item_shown(b, 1), 1u);
  EXPECT_EQ(first_item_shown(b, 8), 8u);

  // Two-line items page by whole items: 8 rows hold 4 items.
  EXPECT_EQ(list_window(std::vector<size_t>(30, 2), 3, 8).first, 0u);
  const ListWindow w = list_window(std::vector<size_t>(30, 2), 4, 8);
  EXPECT_EQ(w.first, 1u);
  EXPECT_EQ(w.end, 5u);
  // A 3-row item in a 5-row area is not shown cut at the bottom.
  EXPECT_EQ(list_window({3, 3}, 0, 5).end, 1u);

  // A selection past the end selects the last item; no items show nothing.
  EXPECT_EQ(list_window(std::vector<size_t>(30, 1), 99, 8).selected, 29u);
  EXPECT_EQ(list_window({}, 3, 8).selected, std::nullopt);
}

TEST(List, HighlightsTheSelectedRowAndAlignsTheOthers) {
  Buffer b(Rect(0, 0, 12, 4));
  std::vector<ListItem> items;
  items.emplace_back(Line("green", Style().fg(kGreen)));
  items.emplace_back(std::vector<Line>{Line("two", Style().fg(kGreen)), Line("rows")});
  items.emplace_back(Line("last"));
  draw_list(b, Rect(0, 0, 12, 4), List{items, 1, {}, Style().fg(kWhite).bg(kBar).bold(), "▶ "});
  EXPECT_TRUE(shows(b, {"  green     ", "▶ two       ", "  rows      ", "  last      "}));
  EXPECT_EQ(b.at(2, 1).fg, kWhite);  // the bar's white replaces the item's own colour
  EXPECT_EQ(b.at(11, 2).bg, kBar);   // across the whole row, every row of the item
  EXPECT_TRUE(b.at(0, 1).modifiers & kBold);
  EXPECT_EQ(b.at(2, 0).fg, kGreen);
  EXPECT_EQ(b.at(2, 0).bg, Color::terminal_default());

  // A highlight without a foreground keeps the pieces' colours; no selection, no indent.
  Buffer c(Rect(0, 0, 8, 2));
  draw_list(c, Rect(0, 0, 8, 2), List{items, 0, {}, Style().bg(kBar).bold(), "▶ "});
  EXPECT_EQ(c.at(2, 0).fg, kGreen);
  Buffer d(Rect(0, 0, 8, 1));
  draw_list(d, Rect(0, 0, 8, 1), List{items, std::nullopt, {}, {}, "▶ "});
  EXPECT_TRUE(shows(d, {"green   "}));
}

TEST(Widgets, ZeroSizedAreasDrawNothing) {
  Buffer b(Rect(0, 0, 4, 2));
  const List list{numbered(3), 1, {}, Style().bg(kBar), "▶ "};
  draw_list(b, Rect(0, 0, 0, 2), list);
  draw_list(b, Rect(0, 0, 4, 0), list);
  draw_paragraph(b, Rect(1, 1, 0, 1), Paragraph{{Line("text")}, {}, true, 0, 0});
  EXPECT_TRUE(draw_panel(b, Rect(0, 0, 0, 0), Panel{"title", {}, {}, {}}).empty());
  draw_list(b, Rect(0, 0, 2, 2), list);  // narrower than the selection prefix
  EXPECT_TRUE(shows(b, {"    ", "▶   "}));
}

}  // namespace
}  // namespace tavrel::ui
