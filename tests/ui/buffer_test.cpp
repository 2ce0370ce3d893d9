#include "ui/buffer.h"

#include <gtest/gtest.h>

#include "render.h"
#include "ui/text.h"

namespace tavrel::ui {
namespace {

using testing::shows;

constexpr Color kRed = Color::rgb(200, 0, 0);
constexpr Color kBlue = Color::rgb(0, 0, 200);

TEST(Buffer, CutsAtTheRightEdgeWithoutSplittingWideClusters) {
  Buffer b(Rect(0, 0, 5, 4));
  EXPECT_EQ(b.set_string(0, 0, "ab中文", {}), 4);  // 文 would straddle the edge
  b.set_string(0, 1, "abcd中", {});                // a wide glyph in the last column is not drawn
  b.set_string(1, 2, "中文字", {}, 3);             // the limit cuts the same way
  b.set_string(3, 3, "😀x", {});                   // emoji are wide too
  EXPECT_TRUE(shows(b, {"ab中 ", "abcd ", " 中  ", "   😀"}));
  EXPECT_EQ(b.at(2, 0).width, 2);
  EXPECT_EQ(b.at(3, 0).width, 0);
}

TEST(Buffer, KeepsCombiningMarksAndHidesControls) {
  Buffer b(Rect(0, 0, 6, 1));
  EXPECT_EQ(b.set_string(0, 0, "e\xcc\x81x\x1b[\t", {}), 5);
  EXPECT_EQ(b.at(0, 0).symbol, "e\xcc\x81");
  EXPECT_EQ(b.at(2, 0).symbol, "\xef\xbf\xbd");  // ESC never reaches the terminal
  EXPECT_EQ(b.at(3, 0).symbol, "[");
  EXPECT_EQ(b.at(4, 0).symbol, "\xef\xbf\xbd");
}

TEST(Buffer, OverwritingHalfAWideClusterBlanksTheOtherHalf) {
  Buffer b(Rect(0, 0, 4, 2));
  b.set_string(0, 0, "中文", {});
  b.set_string(1, 0, "x", {});  // right half of 中
  b.set_string(0, 1, "中文", {});
  b.set_string(2, 1, "y", {});  // left half of 文
  EXPECT_TRUE(shows(b, {" x文", "中y "}));
  b.set_string(1, 0, "字", {});  // straddles x and the left half of 文
  EXPECT_TRUE(shows(b, {" 字 ", "中y "}));
}

TEST(Buffer, ClipsEveryWriteAndHandlesEmptyAreas) {
  Buffer b(Rect(2, 1, 3, 2));
  EXPECT_EQ(b.set_string(0, 1, "abcdef", {}), 5);  // starts left of the area
  b.set_string(4, 2, "xyz", {});
  b.set_string(2, 5, "nothing", {});
  b.set_style(Rect(0, 0, 100, 100), Style().fg(kRed));
  EXPECT_TRUE(shows(b, {"cde", "  x"}));
  EXPECT_EQ(b.at(4, 2).fg, kRed);

  Buffer empty(Rect(0, 0, 0, 0));
  EXPECT_EQ(empty.set_string(0, 0, "abc", {}), 0);
  empty.set_style(Rect(0, 0, 3, 3), Style().fg(kRed));
  empty.clear(Rect(0, 0, 3, 3));
  EXPECT_EQ(empty.get(0, 0), nullptr);
}

TEST(Buffer, StylesArePatches) {
  Buffer b(Rect(0, 0, 3, 1));
  b.set_string(0, 0, "abc", Style().fg(kRed).bg(kBlue).bold());
  b.set_style(Rect(1, 0, 1, 1), Style().fg(Color::bright_white()));
  b.set_style(Rect(2, 0, 1, 1), Style().remove(kBold).italic());
  EXPECT_EQ(b.at(0, 0).fg, kRed);
  EXPECT_EQ(b.at(1, 0).fg, Color::bright_white());
  EXPECT_EQ(b.at(1, 0).bg, kBlue);  // unset background kept
  EXPECT_EQ(b.at(1, 0).modifiers, kBold);
  EXPECT_EQ(b.at(2, 0).modifiers, kItalic);
  EXPECT_EQ(Style().fg(kRed).patch(Style().bg(kBlue).bold()), Style().fg(kRed).bg(kBlue).bold());
}

TEST(Buffer, BlankCellsMadeEitherWayAreEqual) {
  Buffer a(Rect(0, 0, 2, 1));
  Buffer b(Rect(0, 0, 2, 1));
  b.set_string(0, 0, "xy", Style().fg(kRed));
  b.clear(Rect(0, 0, 2, 1));
  a.set_string(0, 0, "  ", {});
  EXPECT_EQ(a.at(0, 0), b.at(0, 0));
  EXPECT_EQ(a.at(1, 0), Cell{});
}

TEST(Text, DrawLineCutsAtThe79thColumn) {
  // In an area 79 columns wide, a wide character starting in column 79 is not drawn.
  Buffer b(Rect(0, 0, 80, 1));
  const std::string line = std::string(78, 'a') + "中";
  EXPECT_EQ(draw_line(b, 0, 0, Line(line), 79), 78);
  EXPECT_EQ(b.at(78, 0).symbol, " ");
}

TEST(Text, DrawLineScrollsSidewaysAndBlanksHalfClusters) {
  Buffer b(Rect(0, 0, 4, 2));
  const Line line({Span{"中文", Style().fg(kRed)}, Span{"ab", Style().fg(kBlue)}});
  draw_line(b, 0, 0, line, 4, 1);  // the right half of 中 shows as a blank in its style
  draw_line(b, 0, 1, line, 4, 4);
  EXPECT_TRUE(shows(b, {" 文a", "ab  "}));
  EXPECT_EQ(b.at(0, 0).fg, kRed);
  EXPECT_EQ(b.at(3, 0).fg, kBlue);
}

std::vector<std::string> wrapped(const std::string& text, int width) {
  std::vector<std::string> out;
  for (const Line& l : wrap_line(Line(text), width)) out.push_back(l.text());
  return out;
}

TEST(Text, WrapsAtSpacesAndBreaksLongWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(wrapped("hello world", 7), (V{"hello ", "world"}));
  EXPECT_EQ(wrapped("hello world", 5), (V{"hello ", "world"}));  // the space hangs past the edge
  EXPECT_EQ(wrapped("a  b", 10), (V{"a  b"}));                   // inner spaces stay
  EXPECT_EQ(wrapped(" lead", 10), (V{" lead"}));
  EXPECT_EQ(wrapped("abcdefghij", 4), (V{"abcd", "efgh", "ij"}));
  EXPECT_EQ(wrapped("ab abcdefghij", 4), (V{"ab a", "bcde", "fghi", "j"}));
  EXPECT_EQ(wrapped("終端機視窗過小。", 5), (V{"終端", "機視", "窗過", "小。"}));
  EXPECT_EQ(wrapped("Ctrl+Q 離開（草稿會保留）", 8), (V{"Ctrl+Q ", "離開（草", "稿會保留", "）"}));
  EXPECT_EQ(wrapped("😀😀😀 ok", 4), (V{"😀😀", "😀 ", "ok"}));
  EXPECT_EQ(wrapped("中", 1), (V{"中"}));  // a cluster wider than the area gets its own row
  EXPECT_EQ(wrapped("", 5), (V{""}));
}

TEST(Text, WrapsBetweenClustersAnywhere) {
  auto by_clusters = [](const std::string& text, int width) {
    std::vector<std::string> out;
    for (const Line& l : wrap_clusters(Line(text), width)) out.push_back(l.text());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(by_clusters("hello world", 4), (V{"hell", "o wo", "rld"}));
  EXPECT_EQ(by_clusters("中文a中", 3), (V{"中", "文a", "中"}));  // never splits a wide character
  EXPECT_EQ(by_clusters("", 3), (V{""}));
}

TEST(Text, WrapKeepsSpanStylesAcrossAWordSplitBetweenSpans) {
  const Line line({Span{"a b", Style().fg(kRed)}, Span{"cd", Style().fg(kBlue)}});
  const auto rows = wrap_line(line, 3);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text(), "a ");
  ASSERT_EQ(rows[1].spans.size(), 2u);
  EXPECT_EQ(rows[1].spans[0].text, "b");
  EXPECT_EQ(rows[1].spans[0].style.foreground, kRed);
  EXPECT_EQ(rows[1].spans[1].text, "cd");
  EXPECT_EQ(rows[1].spans[1].style.foreground, kBlue);
}

}  // namespace
}  // namespace tavrel::ui
