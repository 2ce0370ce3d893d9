/*
 * Exercises raw mode, terminal size and the Input reader on a pseudo-terminal opened at 80 by 24.
 * RawMode::enable returns a guard that clears canonical mode, echo and signal keys, and puts the
 * settings back exactly when it is destroyed; moving the guard must not restore early. Input reads
 * the slave side, turning bytes written on the master into key events, resolving a trailing Esc on
 * its own, and reporting a window-size change as a Resize.
 */
#include "term/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace tavrel::term {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair closed at the end of the test.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    // The size is handed to openpty so terminal_size has a known 80 by 24 to report.
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty: " << std::strerror(errno);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(RawMode, RestoresTheSettingsExactlyAsFound) {
  Pty pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  {
    auto raw = RawMode::enable(pty.slave);
    ASSERT_TRUE(raw) << raw.error().text();
    termios during{};
    ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Moving the guard must not restore early.
    RawMode moved = std::move(*raw);
    ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
    // Settings still differ after the move, so the move itself restored nothing; the restore shows
    // only at scope end.
    EXPECT_FALSE(same_settings(before, during));
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(same_settings(before, after));
}

TEST(RawMode, FailsOnSomethingThatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // tcgetattr fails on a pipe, so enable must return an error result.
  EXPECT_FALSE(RawMode::enable(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Input, ReadsKeysResolvesEscAndReportsResize) {
  Pty pty;
  auto size = terminal_size(pty.slave);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (Size{80, 24}));

  Input input(pty.slave, 20ms);
  // read returns a result holding an optional event: with no input within 10 ms it succeeds but
  // holds no event.
  auto nothing = input.read(10ms);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  // Raw mode is set before writing, so the line discipline passes bytes through at once instead of
  // holding them for a newline.
  auto raw = RawMode::enable(pty.slave);
  ASSERT_TRUE(raw);
  // Eight bytes: a shifted Up sequence, a q, and a lone Esc.
  ASSERT_EQ(::write(pty.master, "\x1b[1;2Aq\x1b", 8), 8);
  std::vector<Event> events;
  for (int i = 0; i < 3; ++i) {
    // The Esc is the third event and arrives although no further byte follows it.
    auto e = input.read(1000ms);
    ASSERT_TRUE(e && *e) << i;
    events.push_back(**e);
  }
  EXPECT_EQ(std::get<Key>(events[0]), Key::named(KeyCode::Up, kShift));
  EXPECT_EQ(std::get<Key>(events[1]), Key::character(U'q'));
  EXPECT_EQ(std::get<Key>(events[2]), Key::named(KeyCode::Esc));

  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  // Changing the size on the master side must surface as a Resize carrying the new columns and
  // rows.
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  auto resized = input.read(100ms);
  ASSERT_TRUE(resized && *resized);
  EXPECT_EQ(std::get<Resize>(**resized), (Resize{100, 30}));
}

}  // namespace
}  // namespace tavrel::term
