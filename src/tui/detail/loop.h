// The main loop's pieces, apart from the process's terminal so that tests can
// drive them: the terminal seen through Console, the paste rules, the draft
// autosave and the loop itself. tui::run puts them together with the real
// terminal and the signal handlers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "term/event.h"
#include "term/terminal.h"

namespace tavrel::tui::detail {

using Clock = std::chrono::steady_clock;

// How long the loop waits for input before it draws again and checks the autosave.
inline constexpr std::chrono::milliseconds kPollTimeout(150);
// The least time between two autosave checks.
inline constexpr std::chrono::seconds kAutosaveInterval(1);

// ---- Console ----------------------------------------------------------------

// What the loop needs of a terminal. The real one reads standard input and
// writes standard output; tests give scripted events and a clock of their own.
class Console {
 public:
  virtual ~Console() = default;
  // The size in cells, asked before every frame.
  virtual base::Result<term::Size> size() = 0;
  // Writes bytes to the terminal; a failure ends the loop.
  virtual base::Result<void> write(std::string_view bytes) = 0;
  // Waits at most `timeout` for the next event; nothing when the time ran out.
  virtual base::Result<std::optional<term::Event>> read(std::chrono::milliseconds timeout) = 0;
  // The monotonic time the autosave measures with.
  virtual Clock::time_point now() { return Clock::now(); }
  // A signal asking the program to end (SIGHUP, SIGTERM), or 0. Asked after every read.
  virtual int stop_signal() { return 0; }
};

// ---- Pastes -----------------------------------------------------------------

// Puts the text of a bracketed paste where it belongs: nowhere while the
// version picker, the import preview or a yes/no confirmation is open; into a
// text prompt with every CR and LF turned into a space; into the source editor
// on Source (line breaks as LF), which then becomes the working copy (one undo
// step) and marks the draft dirty; nowhere on any other screen.
void paste(app::App& app, std::string_view text);

// ---- Autosave ---------------------------------------------------------------

// Writes the draft of a changed working copy at most once per interval: each
// check that finds a whole second gone since the previous one writes the
// draft when it is dirty and moves the checkpoint. A failed write leaves the
// draft dirty for the next check and says so on the status line.
class Autosave {
 public:
  explicit Autosave(Clock::time_point start) : checkpoint_(start) {}
  void check(app::App& app, Clock::time_point now);

 private:
  Clock::time_point checkpoint_;  // when the last check ran
};

// ---- Loop -------------------------------------------------------------------

// How the loop ended.
struct LoopEnd {
  base::Result<void> result;  // the first fatal error, or the final draft write's
  int signal = 0;             // the stop signal that ended it, or 0
  std::string late_messages;  // lines for standard error once the terminal is restored
};

// Runs the application on `console` until it quits, a stop signal arrives or
// the terminal fails: draws a frame per turn (only changed cells are written),
// waits at most kPollTimeout for an event, hands keys to App::handle (a
// failure goes to the status line), pastes to paste(), and runs the autosave.
// On every way out it writes the pending draft first and gives the terminal
// its cursor back; restoring the modes is the caller's.
LoopEnd run_loop(app::App& app, Console& console);

}  // namespace tavrel::tui::detail
