// The terminal backend and the toolkit in a real terminal: the demo program
// runs in a pseudo-terminal and libvterm shows what a person would see.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "e2e/harness/pty_terminal.h"

namespace tavrel::e2e {
namespace {

// The same RGB values the demo draws with, so cell colours can be compared exactly.
const TermColor kBackground = TermColor::rgb(12, 20, 32);
const TermColor kBorder = TermColor::rgb(50, 79, 101);
const TermColor kBar = TermColor::rgb(29, 69, 91);

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 60-column, 16-row pseudo-terminal; waiting for Item 1 means the first frame is drawn
    // before any test reads the screen.
    term_ = PtyTerminal::start(LaunchOptions{{TAVREL_E2E_DEMO}, 60, 16, {}, {}});
    ASSERT_TRUE(term_);
    ASSERT_TRUE(term_->wait_for_text("Item 1")) << term_->screen_text();
  }

  // Sends key bytes and waits until the demo has counted the key.
  void press(std::string_view bytes) {
    term_->send(bytes);
    // The demo counts each decoded key on its key line, so waiting for the next count makes each
    // press handled before the next bytes go out.
    const std::string counted = " Key " + std::to_string(++keys_) + ":";
    ASSERT_TRUE(term_->wait_for_text(counted)) << term_->screen_text();
  }

  std::string key_line() {
    const auto at = term_->find(" Key ");
    // Empty when the key line is not on screen.
    return at ? term_->row_text(at->first) : "";
  }

  std::unique_ptr<PtyTerminal> term_;
  int keys_ = 0;
};

TEST_F(Demo, ShowsThePanelInItsColours) {
  EXPECT_TRUE(term_->alternate_screen());
  EXPECT_TRUE(term_->bracketed_paste());
  EXPECT_FALSE(term_->cursor_visible());

  EXPECT_EQ(term_->row_text(0), "┌ Demo list ───────────────────────────────────────────────┐");
  const CellInfo corner = term_->cell(0, 0);
  EXPECT_EQ(corner.fg, kBorder) << to_string(corner.fg);
  EXPECT_EQ(corner.bg, kBackground) << to_string(corner.bg);
  const CellInfo title = term_->cell(0, 2);
  EXPECT_EQ(title.text, "D");
  EXPECT_EQ(title.fg, TermColor::bright_white()) << to_string(title.fg);

  // The selected item: "▶ " prefix, white bold on the selection bar across the row.
  EXPECT_EQ(term_->row_text(1).rfind("│▶ Item 1  ", 0), 0u) << term_->row_text(1);
  // Column 3 lies inside the selected item's text, past the border and the prefix.
  const CellInfo selected = term_->cell(1, 3);
  EXPECT_EQ(selected.bg, kBar) << to_string(selected.bg);
  EXPECT_TRUE(selected.bold);
  // A cell far to the right still has the bar colour, so the highlight spans the row.
  EXPECT_EQ(term_->cell(1, 50).bg, kBar);
  EXPECT_EQ(term_->cell(2, 3).bg, kBackground);
  EXPECT_EQ(term_->row_text(2).rfind("│  Item 2  ", 0), 0u);  // aligned with the selected text
}

TEST_F(Demo, ArrowsMoveTheSelectionAndTheListScrolls) {
  press("\x1b[B");
  press("\x1b[B");
  EXPECT_TRUE(term_->find("▶ Item 3"));
  press("\x1bOA");
  EXPECT_TRUE(term_->find("▶ Item 2"));
  // 12 rows inside the panel: going to item 15 puts it on the last row.
  for (int i = 0; i < 13; ++i) press("\x1b[B");
  // From Item 2, 13 presses select index 14, Item 15; with 12 inner rows the view then starts at
  // Item 4, shown on screen row 1.
  EXPECT_NE(term_->row_text(12).find("▶ Item 15"), std::string::npos) << term_->screen_text();
  EXPECT_NE(term_->row_text(1).find("Item 4"), std::string::npos);
}

TEST_F(Demo, DecodesFunctionKeysAndModifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x1bOP", "F1"},
      {"\x1b[15~", "F5"},
      {"\x1b[17;2~", "Shift+F6"},
      {"\x1b[24~", "F12"},
      {"\x1b[1;2A", "Shift+Up"},
      {"\x1b[1;5H", "Ctrl+Home"},
      {"\x1b[1;5D", "Ctrl+Left"},
      {"\x1b[3~", "Delete"},
      {"\x1b[Z", "Shift+BackTab"},
      {"\x01", "Ctrl+a"},
      {"\x08", "Ctrl+h"},
      {"\x7f", "Backspace"},
      {"\x1b" "1", "Alt+1"},
      {"\xe4\xb8\xad", "中"},
      {"\x1b", "Esc"},  // alone: resolved by the short timeout
  };
  for (const auto& [bytes, name] : cases) {
    press(bytes);
    // The key line is padded to the row's width, so trailing spaces are cut before comparing.
    EXPECT_EQ(key_line().substr(0, key_line().find_last_not_of(' ') + 1),
              " Key " + std::to_string(keys_) + ": " + name);
  }
}

TEST_F(Demo, ReceivesABracketedPasteWholeAcrossManyWrites) {
  std::string body;
  // Each line holds an escape sequence and CR LF; lines are added until the body reaches at least
  // 6000 bytes.
  for (int i = 0; body.size() < 6000; ++i) body += "line " + std::to_string(i) + " \x1b[A ok\r\n";
  const std::string stream = "\x1b[200~" + body + "\x1b[201~";
  // 1000-byte pieces with short pauses, so the paste reaches the demo over several reads.
  for (size_t pos = 0; pos < stream.size(); pos += 1000) {
    term_->send(std::string_view(stream).substr(pos, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The demo shows ESC, CR and LF as visible marks, and the byte count equal to the body's size
  // shows it arrived as one paste.
  const std::string expected = " Paste 1 (" + std::to_string(body.size()) + " bytes): line 0 ␛[A ok␍⏎line 1";
  EXPECT_TRUE(term_->wait_for_text(expected)) << term_->screen_text();
  EXPECT_TRUE(term_->find(" Key 0: none"));  // nothing in the paste was taken for a key
}

TEST_F(Demo, CtrlQRestoresTheTerminal) {
  term_->send("\x11");
  ASSERT_EQ(term_->wait_exit(), 0);
  EXPECT_FALSE(term_->alternate_screen());
  EXPECT_FALSE(term_->bracketed_paste());
  EXPECT_TRUE(term_->cursor_visible());
  // The settings after exit must match those captured at start, showing raw mode was undone.
  const termios before = term_->initial_settings();
  const termios after = term_->settings();
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc), 0);
}

TEST_F(Demo, RedrawsTheWholeScreenAfterAResize) {
  term_->resize(70, 10);
  // The top-right corner at column 69 shows the panel was redrawn to the new 70-column width.
  EXPECT_TRUE(term_->wait_until([&] { return term_->find("┐") == std::make_pair(0, 69); }))
      << term_->screen_text();
  // The key count is still 0, so the resize was not decoded as a key.
  EXPECT_TRUE(term_->find(" Key 0: none"));
}

}  // namespace
}  // namespace tavrel::e2e
