// The end-to-end harness: runs a program in a pseudo-terminal of a given
// size, sends it key bytes, and feeds everything it writes to libvterm, a
// real terminal emulator, so that tests can ask what a person would see: the
// text of a row, a cell's character, colours and attributes, and the
// terminal's modes (alternate screen, cursor visibility, bracketed paste).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tavrel::e2e {

using namespace std::chrono_literals;

// A colour as the emulator holds it.
struct TermColor {
  enum class Kind : uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;  // for Indexed: 15 is the named bright white
  uint8_t r = 0, g = 0, b = 0;

  static TermColor rgb(uint8_t r, uint8_t g, uint8_t b) { return TermColor{Kind::Rgb, 0, r, g, b}; }
  static TermColor indexed(int i) { return TermColor{Kind::Indexed, i, 0, 0, 0}; }
  static TermColor bright_white() { return indexed(15); }
  bool operator==(const TermColor&) const = default;
};

std::string to_string(const TermColor& color);

struct CellInfo {
  std::string text;  // the cell's characters, " " when empty
  int width = 1;     // 2 for the left half of a wide character
  TermColor fg;
  TermColor bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
};

struct LaunchOptions {
  std::vector<std::string> argv;                           // program and arguments
  int width = 80;
  int height = 24;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child on top of the inherited environment
  std::filesystem::path cwd;                               // the child's working directory, if set
};

class PtyTerminal {
 public:
  // Starts the program. Returns null (and records a test failure) when the
  // pseudo-terminal or the process cannot be created.
  static std::unique_ptr<PtyTerminal> start(const LaunchOptions& options);
  // Kills the program if it is still running.
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Writes bytes to the program's terminal input.
  void send(std::string_view bytes);
  // Changes the terminal's size (the program gets SIGWINCH).
  void resize(int width, int height);

  // Reads the program's output into the emulator until `done` holds or the
  // time runs out; returns whether it held.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
  // Waits until `text` appears somewhere on the screen.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = 5s);
  // Reads whatever output arrives within `duration`.
  void pump(std::chrono::milliseconds duration);
  // Waits for the program to end, reading its output meanwhile; its exit
  // status, 128 + the signal for a killed program, or nothing on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 5s);

  int width() const { return width_; }
  int height() const { return height_; }
  // The text of one row (a wide character counts once; empty cells are spaces).
  std::string row_text(int row) const;
  // All rows joined with line feeds.
  std::string screen_text() const;
  // Where `text` first appears on the screen, as (row, column in cells).
  std::optional<std::pair<int, int>> find(std::string_view text) const;
  CellInfo cell(int row, int col) const;

  bool alternate_screen() const { return alternate_screen_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool bracketed_paste() const { return bracketed_paste_; }
  // The terminal's settings now, and as they were before the program started.
  termios settings() const;
  const termios& initial_settings() const { return initial_settings_; }
  // Everything the program wrote, as raw bytes.
  const std::string& output() const { return output_; }

 private:
  PtyTerminal() = default;
  void read_available(int wait_ms);
  void track_private_modes(std::string_view bytes);
  std::vector<std::string> row_cells(int row) const;

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the settings can be read after the program ends
  int width_ = 0;
  int height_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool alternate_screen_ = false;
  bool cursor_visible_ = true;
  bool bracketed_paste_ = false;
  std::optional<int> exit_status_;
  std::string output_;
  std::string replies_;    // the emulator's answers to queries, sent once it has finished parsing
  std::string mode_tail_;  // an unfinished private-mode sequence at the end of the last read
  termios initial_settings_{};

  friend struct VTermCallbacks;
};

}  // namespace tavrel::e2e
