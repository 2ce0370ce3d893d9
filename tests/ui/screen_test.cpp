/*
 * Checks the terminal writer: begin_frame hands out a buffer of the given size to draw into, and
 * end_frame returns the escape sequences that take the terminal from the previous frame to the new
 * one. The first frame, and any frame of a new size, resets the pen, clears the screen and writes
 * every cell. Later frames of the same size write only the cells that differ. The cursor is hidden
 * once and shown again by release().
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include "ui/text.h"

namespace tavrel::ui {
namespace {

constexpr Color kBackground = Color::rgb(12, 20, 32);

// Paints the whole area bright white on kBackground, so text written with an empty style takes
// those colours, and the second row's bold is added on top.
void draw(Buffer& b, const std::string& first_row) {
  b.set_style(b.area(), Style().fg(Color::bright_white()).bg(kBackground));
  b.set_string(0, 0, first_row, {});
  b.set_string(0, 1, "中文 second", Style().bold());
}

TEST(Screen, FirstFrameClearsThenWritesEverythingInTrueColour) {
  Screen screen;
  draw(screen.begin_frame(12, 2), "hello");
  const std::string out = screen.end_frame();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("97"), std::string::npos);           // named bright white
  EXPECT_NE(out.find("48;2;12;20;32"), std::string::npos);  // 24-bit background
  EXPECT_NE(out.find("hello"), std::string::npos);
  EXPECT_NE(out.find("中文"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  // The last ten bytes are the four-byte pen reset followed by the six-byte hide-cursor sequence.
  EXPECT_EQ(out.substr(out.size() - 10), "\x1b[0m\x1b[?25l");  // the pen is left at its default
}

TEST(Screen, UnchangedFrameWritesNothingAndOneCellOneShortUpdate) {
  Screen screen;
  draw(screen.begin_frame(12, 2), "hello");
  (void)screen.end_frame();
  draw(screen.begin_frame(12, 2), "hello");
  EXPECT_EQ(screen.end_frame(), "");

  draw(screen.begin_frame(12, 2), "hallo");
  const std::string out = screen.end_frame();
  // Only the changed cell is written: the cursor moves to 1-based row 1, column 2, the cell's full
  // style is sent, then the pen is reset.
  EXPECT_EQ(out, "\x1b[1;2H\x1b[97;48;2;12;20;32ma\x1b[0m");
}

TEST(Screen, ReplacingAWideClusterRedrawsBothColumns) {
  Screen screen;
  Buffer& b = screen.begin_frame(4, 1);
  b.set_string(0, 0, "中", {});
  (void)screen.end_frame();
  screen.begin_frame(4, 1).set_string(0, 0, "ab", {});
  EXPECT_EQ(screen.end_frame(), "\x1b[1;1Hab");
  screen.begin_frame(4, 1).set_string(1, 0, "中", {});
  // Column 0, now blank, is written as a space, and 中 covers columns 1 and 2.
  EXPECT_EQ(screen.end_frame(), "\x1b[1;1H \xe4\xb8\xad");  // column 3 is covered, not written
}

TEST(Screen, ResizeClearsAndRedrawsAndReleaseShowsTheCursor) {
  Screen screen;
  draw(screen.begin_frame(12, 2), "hello");
  (void)screen.end_frame();
  draw(screen.begin_frame(14, 3), "hello");
  const std::string out = screen.end_frame();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("hello"), std::string::npos);
  // The cursor is already hidden, so a resize does not hide it again; a second release() has
  // nothing left to show.
  EXPECT_EQ(out.find("\x1b[?25l"), std::string::npos);  // already hidden
  EXPECT_TRUE(screen.cursor_hidden());
  EXPECT_EQ(screen.release(), "\x1b[?25h");
  EXPECT_EQ(screen.release(), "");
}

}  // namespace
}  // namespace tavrel::ui
