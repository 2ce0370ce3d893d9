// TerminalGuard: the full-screen session of an interactive program. It turns
// raw mode on, enters the alternate screen and enables bracketed paste, and
// puts all three back when it is restored or destroyed, so that every way out
// of the program (return, error, exception) leaves the terminal as it was.
#pragma once

#include <termios.h>

#include <optional>

#include "base/result.h"
#include "term/terminal.h"

namespace tavrel::term {

class TerminalGuard {
 public:
  // Raw mode on `in_fd`, then ESC[?1049h and ESC[?2004h on `out_fd`.
  // Failures:
  //   1. raw mode cannot be enabled: nothing was changed;
  //   2. a mode switch cannot be written: the terminal is restored first.
  static base::Result<TerminalGuard> enter(int in_fd, int out_fd);

  TerminalGuard(TerminalGuard&& other) noexcept;
  TerminalGuard& operator=(TerminalGuard&&) = delete;
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  // Restores the terminal (see restore()).
  ~TerminalGuard();

  // Raw mode off (its error ignored), then ESC[?2004l and ESC[?1049l. The
  // first write that fails ends the sequence: a terminal that cannot take
  // one write will not take the next. Later calls do nothing.
  void restore();

  // The settings the terminal had before raw mode, for a signal handler that
  // must put them back with tcsetattr alone.
  const termios& saved_settings() const { return saved_; }

 private:
  TerminalGuard(RawMode raw, int out_fd, const termios& saved)
      : raw_(std::move(raw)), out_fd_(out_fd), saved_(saved) {}

  std::optional<RawMode> raw_;  // empty once restored or moved from
  int out_fd_ = -1;
  termios saved_{};
};

}  // namespace tavrel::term
