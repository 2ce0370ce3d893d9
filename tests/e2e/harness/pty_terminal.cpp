// The pseudo-terminal harness: process start (openpty, fork, login_tty,
// exec), the read loop that feeds libvterm, and the screen queries.
#include "e2e/harness/pty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include "base/unicode.h"

#include <cerrno>
#include <cstring>

namespace tavrel::e2e {

namespace {

TermColor convert(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return TermColor{};
  if (VTERM_COLOR_IS_INDEXED(&c)) return TermColor::indexed(c.indexed.idx);
  return TermColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

}  // namespace

std::string to_string(const TermColor& color) {
  switch (color.kind) {
    case TermColor::Kind::Default: return "default";
    case TermColor::Kind::Indexed: return "index " + std::to_string(color.index);
    case TermColor::Kind::Rgb: break;
  }
  return "rgb(" + std::to_string(color.r) + "," + std::to_string(color.g) + "," + std::to_string(color.b) + ")";
}

struct VTermCallbacks {
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    return 1;
  }
  static void output(const char* bytes, size_t length, void* user) {
    // Replies to the program's queries go back to it as terminal input.
    static_cast<PtyTerminal*>(user)->replies_.append(bytes, length);
  }
};

namespace {

const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                          // damage
    nullptr,                          // moverect
    nullptr,                          // movecursor
    &VTermCallbacks::settermprop,     // settermprop
    nullptr,                          // bell
    nullptr,                          // resize
    nullptr,                          // sb_pushline
    nullptr,                          // sb_popline
};

}  // namespace

std::unique_ptr<PtyTerminal> PtyTerminal::start(const LaunchOptions& options) {
  std::unique_ptr<PtyTerminal> t(new PtyTerminal());
  t->width_ = options.width;
  t->height_ = options.height;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(options.width);
  ws.ws_row = static_cast<unsigned short>(options.height);
  if (::openpty(&t->master_, &t->slave_, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return nullptr;
  }
  ::tcgetattr(t->slave_, &t->initial_settings_);
  ::fcntl(t->master_, F_SETFL, ::fcntl(t->master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(t->master_, F_SETFD, FD_CLOEXEC);

  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // The child: only async-signal-safe work would be strictly right here, but
    // the test process is single-threaded at this point.
    ::login_tty(t->slave_);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  t->pid_ = pid;

  t->vt_ = vterm_new(options.height, options.width);
  vterm_set_utf8(t->vt_, 1);
  t->screen_ = vterm_obtain_screen(t->vt_);
  vterm_screen_set_callbacks(t->screen_, &kScreenCallbacks, t.get());
  vterm_screen_enable_altscreen(t->screen_, 1);
  vterm_screen_reset(t->screen_, 1);
  vterm_output_set_callback(t->vt_, &VTermCallbacks::output, t.get());
  return t;
}

PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);  // only the process this harness started
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  if (vt_) vterm_free(vt_);
}

void PtyTerminal::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      read_available(10);  // the program may be waiting for us to read its output
    } else {
      ADD_FAILURE() << "write to the terminal: " << std::strerror(errno);
      return;
    }
  }
}

void PtyTerminal::resize(int width, int height) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(width);
  ws.ws_row = static_cast<unsigned short>(height);
  ::ioctl(master_, TIOCSWINSZ, &ws);
  vterm_set_size(vt_, height, width);
  width_ = width;
  height_ = height;
}

void PtyTerminal::track_private_modes(std::string_view bytes) {
  std::string text = mode_tail_ + std::string(bytes);
  mode_tail_.clear();
  size_t pos = 0;
  while ((pos = text.find('\x1b', pos)) != std::string::npos) {
    size_t i = pos + 1;
    if (i >= text.size()) {
      mode_tail_ = text.substr(pos);
      return;
    }
    if (text[i] != '[') {
      pos = i;
      continue;
    }
    ++i;
    if (i >= text.size()) {
      mode_tail_ = text.substr(pos);
      return;
    }
    if (text[i] != '?') {
      pos = i;
      continue;
    }
    ++i;
    const size_t params_start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
    if (i >= text.size()) {
      mode_tail_ = text.substr(pos);
      return;
    }
    const char final = text[i];
    if (final == 'h' || final == 'l') {
      const std::string params = text.substr(params_start, i - params_start);
      size_t start = 0;
      while (start <= params.size()) {
        const size_t end = std::min(params.find(';', start), params.size());
        if (params.substr(start, end - start) == "2004") bracketed_paste_ = final == 'h';
        start = end + 1;
      }
    }
    pos = i;
  }
}

void PtyTerminal::read_available(int wait_ms) {
  pollfd pfd{master_, POLLIN, 0};
  if (::poll(&pfd, 1, wait_ms) <= 0) return;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: all read for now
    const std::string_view bytes(buffer, static_cast<size_t>(n));
    output_.append(bytes);
    track_private_modes(bytes);
    vterm_input_write(vt_, buffer, static_cast<size_t>(n));
    if (!replies_.empty()) {
      const std::string replies = std::move(replies_);
      replies_.clear();
      send(replies);
    }
  }
}

bool PtyTerminal::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done();
    read_available(static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

bool PtyTerminal::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return find(text).has_value(); }, timeout);
}

void PtyTerminal::pump(std::chrono::milliseconds duration) {
  wait_until([] { return false; }, duration);
}

std::optional<int> PtyTerminal::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_status_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    read_available(20);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      read_available(0);  // what it wrote last
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
  }
  return std::nullopt;
}

std::vector<std::string> PtyTerminal::row_cells(int row) const {
  std::vector<std::string> cells;
  for (int col = 0; col < width_; ++col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    std::string text;
    if (c.chars[0] == static_cast<uint32_t>(-1)) {
      cells.emplace_back();  // right half of a wide character
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) base::append_utf8(text, static_cast<char32_t>(c.chars[i]));
    cells.push_back(text.empty() ? " " : text);
  }
  return cells;
}

std::string PtyTerminal::row_text(int row) const {
  std::string out;
  for (const auto& c : row_cells(row)) out += c;
  return out;
}

std::string PtyTerminal::screen_text() const {
  std::string out;
  for (int row = 0; row < height_; ++row) {
    if (row > 0) out += '\n';
    out += row_text(row);
  }
  return out;
}

std::optional<std::pair<int, int>> PtyTerminal::find(std::string_view text) const {
  for (int row = 0; row < height_; ++row) {
    const auto cells = row_cells(row);
    std::string joined;
    std::vector<int> column_of_byte;
    for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
      joined += cells[static_cast<size_t>(col)];
      column_of_byte.resize(joined.size(), col);
    }
    const size_t at = joined.find(text);
    if (at != std::string::npos) return std::make_pair(row, column_of_byte[at]);
  }
  return std::nullopt;
}

CellInfo PtyTerminal::cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
  CellInfo info;
  info.text = row_cells(row)[static_cast<size_t>(col)];
  info.width = c.width;
  info.fg = convert(c.fg, true);
  info.bg = convert(c.bg, false);
  info.bold = c.attrs.bold != 0;
  info.italic = c.attrs.italic != 0;
  info.underline = c.attrs.underline != 0;
  info.reverse = c.attrs.reverse != 0;
  return info;
}

termios PtyTerminal::settings() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

}  // namespace tavrel::e2e
