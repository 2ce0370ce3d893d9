// The full-screen session on a pseudo-terminal: what it switches on, what it
// puts back, and that a failure on the way in leaves nothing switched on.
#include "term/terminal_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>

namespace tavrel::term {
namespace {

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty: " << std::strerror(errno);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // What the program wrote to the terminal so far.
  std::string output() const {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  termios settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(TerminalGuard, SwitchesOnInOrderAndPutsEverythingBackInReverse) {
  Pty pty;
  const termios before = pty.settings();
  {
    base::Result<TerminalGuard> guard = TerminalGuard::enter(pty.slave, pty.slave);
    ASSERT_TRUE(guard) << guard.error().text();
    EXPECT_EQ(pty.output(), "\x1b[?1049h\x1b[?2004h");
    EXPECT_EQ(pty.settings().c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_TRUE(same_settings(guard->saved_settings(), before));
    TerminalGuard moved = std::move(*guard);  // a moved guard restores once, from its new place
    EXPECT_EQ(pty.output(), "");
  }
  EXPECT_EQ(pty.output(), "\x1b[?2004l\x1b[?1049l");
  EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(TerminalGuard, RestoreRunsOnce) {
  Pty pty;
  base::Result<TerminalGuard> guard = TerminalGuard::enter(pty.slave, pty.slave);
  ASSERT_TRUE(guard);
  (void)pty.output();
  guard->restore();
  guard->restore();
  EXPECT_EQ(pty.output(), "\x1b[?2004l\x1b[?1049l");
}

TEST(TerminalGuard, AFailedSwitchLeavesTheTerminalAsItWas) {
  Pty pty;
  const termios before = pty.settings();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // writing the mode switches to a pipe without a reader fails
  ::signal(SIGPIPE, SIG_IGN);
  base::Result<TerminalGuard> guard = TerminalGuard::enter(pty.slave, fds[1]);
  ::signal(SIGPIPE, SIG_DFL);
  ::close(fds[1]);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().text(), "Broken pipe");
  EXPECT_TRUE(same_settings(pty.settings(), before));

  // Not a terminal at all: nothing is written anywhere.
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(TerminalGuard::enter(fds[0], pty.slave));
  EXPECT_EQ(pty.output(), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tavrel::term
