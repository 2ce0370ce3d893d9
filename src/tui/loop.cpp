// The interactive main loop and what keeps the terminal safe around it.
//
// In order: the paste rules, the draft autosave and the loop itself (over a
// Console, so that tests drive them without a terminal); then the process's
// side: the console on standard input and output, the handlers of fatal
// signals and uncaught exceptions that give the terminal back before the
// process dies, the handlers of the stop signals (SIGHUP, SIGTERM, SIGINT,
// SIGQUIT) that only raise a flag the loop reads, and tui::run, which ties them together.
//
// The signal handlers need the only mutable globals of this module: the
// saved terminal settings and two sig_atomic_t flags. A handler can reach
// nothing else, and may only make async-signal-safe calls (tcsetattr, write,
// sigaction, raise).
#include "tui/loop.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "i18n/text.h"
#include "term/terminal_guard.h"
#include "tui/detail/loop.h"
#include "tui/tui.h"
#include "ui/screen.h"

namespace tavrel::tui {

using i18n::tr;

namespace detail {

// ---- Pastes -----------------------------------------------------------------

namespace {

// Terminals differ in how a pasted line break arrives: CR LF, LF, or (xterm,
// VTE) a lone CR. All three become one LF, so a pasted block always lands as
// lines instead of one line holding stray CR bytes that the save would write
// into the file.
std::string source_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

void paste(app::App& app, std::string_view raw) {
  if (app.version_picker || app.import_preview) return;
  if (app.prompt && app.prompt->confirm) return;  // a yes/no question takes y, n and Esc only
  if (!app.prompt && app.screen != app::Screen::Source) return;
  // The terminal hands the paste over byte for byte; the text areas hold
  // UTF-8 only, so broken sequences become U+FFFD as they do for typed keys.
  const std::string text = base::lossy_utf8(raw);
  if (app.prompt) {
    std::string line = text;
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';  // so CR LF gives two spaces, as typed
    }
    app.prompt->input.insert_text(line);
    return;
  }
  app.editor.insert_text(source_line_breaks(text));
  // One change of the working copy, so the whole paste is one step of the document's undo.
  app.editor_changed();
}

// ---- Autosave ---------------------------------------------------------------

void Autosave::check(app::App& app, Clock::time_point now) {
  if (now - checkpoint_ < kAutosaveInterval) return;
  checkpoint_ = now;
  if (!app.draft_dirty) return;
  if (!app.document) {
    app.draft_dirty = false;  // nothing to write: the flag outlived its document
    return;
  }
  if (base::Result<void> saved = app.store.save_draft(*app.document); !saved) {
    // The flag stays set, so the next check tries again.
    app.set_status(tr("Draft save failed: {}", "草稿保存失敗：{}", saved.error().text()));
    return;
  }
  app.draft_dirty = false;
}

// ---- Loop -------------------------------------------------------------------

namespace {

void dispatch(app::App& app, const term::Event& event) {
  if (const auto* key = std::get_if<term::Key>(&event)) {
    if (base::Result<void> handled = app.handle(*key); !handled) {
      app.set_status(tr("Action failed: {}", "操作失敗：{}", handled.error().text()));
    }
  } else if (const auto* pasted = std::get_if<term::Paste>(&event)) {
    paste(app, pasted->text);
  }
  // A resize needs nothing here: the next frame asks for the size.
}

}  // namespace

LoopEnd run_loop(app::App& app, Console& console) {
  ui::Screen screen;
  Autosave autosave(console.now());
  std::optional<base::Error> fatal;
  int stop = 0;

  while (!app.quit) {
    base::Result<term::Size> size = console.size();
    if (!size) {
      fatal = std::move(size).error();
      break;
    }
    draw(screen.begin_frame(size->width, size->height), app);
    if (const std::string bytes = screen.end_frame(); !bytes.empty()) {
      if (base::Result<void> written = console.write(bytes); !written) {
        fatal = std::move(written).error();
        break;
      }
    }

    base::Result<std::optional<term::Event>> event = console.read(kPollTimeout);
    // A key read before the signal came was typed before it: it still counts.
    if (event && *event) dispatch(app, **event);
    // A hang-up also makes the read fail; the signal is the better reason.
    if ((stop = console.stop_signal()) != 0) break;
    if (!event) {
      fatal = std::move(event).error();
      break;
    }
    autosave.check(app, console.now());
  }

  LoopEnd end;
  // The draft goes first on every way out, before the terminal (which may be
  // gone) is touched again: work typed since the last autosave survives a
  // dropped connection, a kill and a broken terminal alike.
  base::Result<void> flushed = app.flush_draft();
  if (fatal) {
    end.result = std::move(*fatal);
    if (!flushed) end.late_messages += tr("Draft save failed: {}\n", "草稿保存失敗：{}\n", flushed.error().text());
  } else {
    end.result = std::move(flushed);
  }
  end.signal = stop;
  if (const std::string show = screen.release(); !show.empty()) {
    if (base::Result<void> written = console.write(show); !written) {
      end.late_messages +=
          tr("Failed to show the cursor: {}\n", "無法顯示游標：{}\n", written.error().text());
    }
  }
  return end;
}

}  // namespace detail

// ---- The process's terminal ---------------------------------------------------

namespace {

termios g_saved_settings{};                 // the terminal as it was before raw mode
volatile sig_atomic_t g_terminal_held = 0;  // 1 while the full-screen mode may be on
volatile sig_atomic_t g_stop_signal = 0;    // a stop signal once one arrived
int g_ending_signal = 0;                    // what ended the last run, for start-up

class TerminalConsole final : public detail::Console {
 public:
  base::Result<term::Size> size() override { return term::terminal_size(STDOUT_FILENO); }
  base::Result<void> write(std::string_view bytes) override { return term::write_output(STDOUT_FILENO, bytes); }
  base::Result<std::optional<term::Event>> read(std::chrono::milliseconds timeout) override {
    return input_.read(timeout);
  }
  int stop_signal() override { return g_stop_signal; }

 private:
  term::Input input_{STDIN_FILENO};
};

// ---- Fatal signals and uncaught exceptions ------------------------------------

// Gives the terminal back with async-signal-safe calls only: the saved
// settings, then the cursor, bracketed paste and the normal screen. Errors
// are ignored: the process is dying and there is no one to tell.
void emergency_restore() noexcept {
  if (!g_terminal_held) return;
  g_terminal_held = 0;
  (void)::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_settings);
  static constexpr char kBytes[] = "\x1b[?25h\x1b[?2004l\x1b[?1049l";
  size_t done = 0;
  while (done < sizeof kBytes - 1) {
    const ssize_t n = ::write(STDOUT_FILENO, kBytes + done, sizeof kBytes - 1 - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// The signal comes back with its default action once the handler returns,
// so the shell reports it and a core dump is written as without us.
void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  emergency_restore();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

std::terminate_handler g_previous_terminate = nullptr;

// The previous handler prints the exception and aborts; with the terminal
// restored first, that message lands on the normal screen.
[[noreturn]] void on_terminate() {
  emergency_restore();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A stack overflow is a SIGSEGV with no stack left for the handler.
alignas(16) char g_signal_stack[64 * 1024];

void install_crash_handlers() {
  static bool installed = false;
  if (installed) return;  // they stay installed for the rest of the process
  installed = true;
  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  (void)::sigaltstack(&stack, nullptr);  // without it only a stack overflow goes unrestored
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  g_previous_terminate = std::set_terminate(on_terminate);
}

// ---- Stop signals ---------------------------------------------------------------

void on_stop_signal(int sig) { g_stop_signal = sig; }

// SIGINT and SIGQUIT come only from kill (raw mode turns Ctrl+C and Ctrl+\ into
// keys), and deserve the same clean ending as a hang-up: the draft written and
// the terminal given back.
constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// Catches the stop signals for one run and gives the previous actions back.
class StopSignals {
 public:
  StopSignals() {
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the loop's wait ends early and sees the flag
    for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_[std::size(kStopSignals)] {};
};

void write_stderr(std::string_view text) {
  if (!text.empty()) (void)term::write_output(STDERR_FILENO, text);  // the last words; nowhere to report a failure
}

}  // namespace

int ending_signal() { return g_ending_signal; }

base::Result<void> run(app::App& app) {
  g_ending_signal = 0;
  base::Result<term::TerminalGuard> guard = term::TerminalGuard::enter(STDIN_FILENO, STDOUT_FILENO);
  if (!guard) return std::move(guard).error();
  g_saved_settings = guard->saved_settings();
  g_terminal_held = 1;
  install_crash_handlers();
  StopSignals stop_signals;

  if (base::Result<term::Size> size = term::terminal_size(STDOUT_FILENO); !size) {
    guard->restore();
    g_terminal_held = 0;
    return std::move(size).error();
  }

  TerminalConsole console;
  detail::LoopEnd end = detail::run_loop(app, console);
  guard->restore();
  g_terminal_held = 0;
  write_stderr(end.late_messages);
  g_ending_signal = end.signal;
  return std::move(end.result);
}

}  // namespace tavrel::tui
