// Terminal system calls: termios for raw mode, TIOCGWINSZ for the size,
// poll and read for input.
#include "term/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace tavrel::term {

using base::Error;
using base::Result;

Result<void> write_output(int fd, std::string_view bytes) { return base::write_all(fd, bytes); }

// ---- Raw mode ---------------------------------------------------------------

Result<RawMode> RawMode::enable(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return base::system_error(errno);
  termios raw = saved;
  // The same switches as cfmakeraw, spelled out so that the choice is visible.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (base::retry_eintr([&] { return ::tcsetattr(fd, TCSANOW, &raw); }) != 0) return base::system_error(errno);
  return RawMode(fd, saved);
}

RawMode::RawMode(RawMode&& other) noexcept : fd_(other.fd_), saved_(other.saved_) { other.fd_ = -1; }

RawMode& RawMode::operator=(RawMode&& other) noexcept {
  if (this != &other) {
    (void)restore();  // the settings this object guarded go back first
    fd_ = other.fd_;
    saved_ = other.saved_;
    other.fd_ = -1;
  }
  return *this;
}

RawMode::~RawMode() { (void)restore(); }  // nothing better to do from a destructor

Result<void> RawMode::restore() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  if (base::retry_eintr([&] { return ::tcsetattr(fd, TCSANOW, &saved_); }) != 0) return base::system_error(errno);
  return {};
}

// ---- Size -------------------------------------------------------------------

Result<Size> terminal_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return base::system_error(errno);
  return Size{ws.ws_col, ws.ws_row};
}

// ---- Input ------------------------------------------------------------------

namespace {
// Terminals send a paste in one burst; this long a silence inside one means
// its end marker is not coming.
constexpr std::chrono::seconds kPasteStall(1);
}  // namespace

Input::Input(int fd, std::chrono::milliseconds escape_wait) : fd_(fd), escape_wait_(escape_wait) {}

Result<std::optional<Event>> Input::read(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // A size change goes first so that the next frame is drawn at the new size.
    if (auto size = terminal_size(fd_)) {
      if (size_ && *size_ != *size) {
        size_ = *size;
        return std::optional<Event>(Resize{size->width, size->height});
      }
      size_ = *size;
    }
    if (!queue_.empty()) {
      Event event = std::move(queue_.front());
      queue_.pop_front();
      return std::optional<Event>(std::move(event));
    }

    const auto now = Clock::now();
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (remaining.count() < 0) remaining = std::chrono::milliseconds(0);
    const bool escape_pending = decoder_.waiting();
    const auto wait = escape_pending ? std::min(remaining, escape_wait_) : remaining;

    pollfd pfd{fd_, POLLIN, 0};
    const int rc = ::poll(&pfd, 1, static_cast<int>(wait.count()));
    if (rc < 0) {
      if (errno == EINTR) continue;  // a signal (often SIGWINCH): look at the size again
      return base::system_error(errno);
    }
    if (rc == 0) {
      if (escape_pending && wait == escape_wait_) {
        for (auto& e : decoder_.timeout()) queue_.push_back(std::move(e));
        if (!queue_.empty()) continue;
      }
      if (decoder_.in_paste() && Clock::now() - last_byte_ >= kPasteStall) {
        for (auto& e : decoder_.finish_paste()) queue_.push_back(std::move(e));
        continue;
      }
      if (Clock::now() >= deadline) return std::optional<Event>();
      continue;
    }
    if ((pfd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    char buffer[65536];
    const ssize_t n = base::retry_eintr([&] { return ::read(fd_, buffer, sizeof buffer); });
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return base::system_error(errno);
    }
    if (n == 0) return base::system_error(EIO);  // the terminal hung up
    last_byte_ = Clock::now();
    for (auto& e : decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)))) queue_.push_back(std::move(e));
  }
}

}  // namespace tavrel::term
