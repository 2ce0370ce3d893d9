// The terminal backend: raw mode, the full-screen mode switches, the size,
// writing output, and reading input events with a timeout.
//
// Nothing here is global: each object works on the file descriptor it was
// given (normally 0 for input and 1 for output). Failures carry the
// operating system's own message.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "term/decoder.h"
#include "term/event.h"

namespace tavrel::term {

// ---- Mode switches ----------------------------------------------------------

// The only control sequences this backend writes of its own. Enter the
// alternate screen before enabling bracketed paste; leave in reverse order.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kEnableBracketedPaste = "\x1b[?2004h";
inline constexpr std::string_view kDisableBracketedPaste = "\x1b[?2004l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kClearScreen = "\x1b[2J";

// Writes all of `bytes` to `fd` (retrying interrupted and short writes).
base::Result<void> write_output(int fd, std::string_view bytes);

// ---- Raw mode ---------------------------------------------------------------

// Raw mode on a terminal for as long as the object lives: no echo, no line
// editing, no signals from Ctrl+C or Ctrl+Z, no flow control, no output
// processing. The settings found at enable() are put back exactly by
// restore() or by the destructor.
class RawMode {
 public:
  // Saves the current settings of `fd` and switches it to raw mode. Fails
  // (with nothing changed) when `fd` is not a terminal or cannot be set.
  static base::Result<RawMode> enable(int fd);

  RawMode(RawMode&& other) noexcept;
  RawMode& operator=(RawMode&& other) noexcept;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  // Restores the saved settings; a failure is ignored (nothing can be done).
  ~RawMode();

  // Puts the saved settings back. Later calls do nothing and succeed.
  base::Result<void> restore();

 private:
  RawMode(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  int fd_ = -1;  // -1 once restored or moved from
  termios saved_{};
};

// ---- Size -------------------------------------------------------------------

struct Size {
  int width = 0;   // columns
  int height = 0;  // rows
  bool operator==(const Size&) const = default;
};

// The terminal's size in cells (TIOCGWINSZ).
base::Result<Size> terminal_size(int fd);

// ---- Input ------------------------------------------------------------------

// Reads events from a terminal. Keys and pastes come from the decoder; a
// change of the terminal's size, noticed on any call, is reported as a Resize
// event before anything else. A paste whose end marker has not come after a
// second without input is delivered as it stands.
class Input {
 public:
  // `escape_wait` is how long a lone Esc may wait for the rest of a sequence.
  explicit Input(int fd, std::chrono::milliseconds escape_wait = std::chrono::milliseconds(50));

  // Waits at most `timeout` for the next event and returns it, or nothing
  // when the time ran out. Events already decoded are returned at once. Fails
  // on a polling or reading error, and when the terminal was hung up.
  base::Result<std::optional<Event>> read(std::chrono::milliseconds timeout);

 private:
  int fd_;
  std::chrono::milliseconds escape_wait_;
  Decoder decoder_;
  std::deque<Event> queue_;
  std::optional<Size> size_;  // the last size seen, to notice a change
  std::chrono::steady_clock::time_point last_byte_;  // when input last arrived, to notice a stalled paste
};

}  // namespace tavrel::term
