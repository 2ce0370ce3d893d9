// The session's two halves in the order the terminal needs them: raw mode
// before the mode switches on the way in, the switches off in reverse order
// on the way out.
#include "term/terminal_guard.h"

#include <cerrno>
#include <string>
#include <utility>

#include "base/files.h"

namespace tavrel::term {

base::Result<TerminalGuard> TerminalGuard::enter(int in_fd, int out_fd) {
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) return base::system_error(errno);
  base::Result<RawMode> raw = RawMode::enable(in_fd);
  if (!raw) return std::move(raw).error();
  TerminalGuard guard(std::move(*raw), out_fd, saved);
  std::string switches(kEnterAlternateScreen);
  switches += kEnableBracketedPaste;
  if (base::Result<void> written = write_output(out_fd, switches); !written) {
    guard.restore();
    return std::move(written).error();
  }
  return guard;
}

TerminalGuard::TerminalGuard(TerminalGuard&& other) noexcept
    : raw_(std::move(other.raw_)), out_fd_(other.out_fd_), saved_(other.saved_) {
  other.raw_.reset();
}

TerminalGuard::~TerminalGuard() { restore(); }

void TerminalGuard::restore() {
  if (!raw_) return;
  (void)raw_->restore();  // the mode switches below still matter when this fails
  raw_.reset();
  if (!write_output(out_fd_, kDisableBracketedPaste)) return;
  (void)write_output(out_fd_, kLeaveAlternateScreen);  // nothing is left to try after a failure
}

}  // namespace tavrel::term
