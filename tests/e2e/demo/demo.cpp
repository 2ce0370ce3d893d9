// A small full-screen program for the end-to-end tests of the terminal
// backend and the toolkit: a panel with a list that moves with the arrow
// keys, a line naming the last key decoded, a line showing the last paste,
// and Ctrl+Q to quit. It sets up and restores the terminal in the same order
// as the editor's main loop.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "term/terminal.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/widgets.h"

namespace {

using namespace tavrel;
using ui::Color;
using ui::Style;

constexpr Color kBackground = Color::rgb(12, 20, 32);
constexpr Color kBorder = Color::rgb(50, 79, 101);
constexpr Color kBar = Color::rgb(29, 69, 91);
constexpr Color kAccent = Color::rgb(88, 211, 229);
constexpr Color kWarm = Color::rgb(245, 212, 120);
constexpr Color kWhite = Color::bright_white();
constexpr int kItems = 20;

struct State {
  size_t selected = 0;
  int keys = 0;
  std::string last_key = "none";
  int pastes = 0;
  std::string paste;
};

// Line breaks and escape bytes shown visibly, so the status line stays one row.
std::string visible(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "⏎";
    } else if (c == '\r') {
      out += "␍";
    } else if (c == '\x1b') {
      out += "␛";
    } else {
      out += c;
    }
  }
  return out;
}

void draw(ui::Buffer& frame, const State& state) {
  const ui::Rect all = frame.area();
  frame.set_style(all, Style().fg(kWhite).bg(kBackground));
  const auto rows = ui::split_vertical(all, {ui::Constraint::min(3), ui::Constraint::length(1), ui::Constraint::length(1)});
  const ui::Rect inside = ui::draw_panel(frame, rows[0], ui::Panel{" Demo list ", Style().fg(kWhite).bg(kBackground),
                                                                 Style().fg(kBorder), Style().fg(kWhite)});
  ui::List list;
  for (int i = 1; i <= kItems; ++i) list.items.emplace_back(ui::Line("Item " + std::to_string(i)));
  list.selected = state.selected;
  list.highlight_style = Style().fg(kWhite).bg(kBar).bold();
  ui::draw_list(frame, inside, list);
  ui::draw_line(frame, rows[1].x, rows[1].y,
                ui::Line(" Key " + std::to_string(state.keys) + ": " + state.last_key, Style().fg(kAccent)), rows[1].width);
  ui::draw_line(frame, rows[2].x, rows[2].y,
                ui::Line(" Paste " + std::to_string(state.pastes) + " (" + std::to_string(state.paste.size()) +
                             " bytes): " + visible(state.paste),
                         Style().fg(kWarm)),
                rows[2].width);
}

int fail(const std::string& what, const base::Error& error) {
  std::fprintf(stderr, "demo: %s: %s\n", what.c_str(), error.text().c_str());
  return 1;
}

}  // namespace

int main() {
  auto raw = term::RawMode::enable(STDIN_FILENO);
  if (!raw) return fail("raw mode", raw.error());
  std::string setup(term::kEnterAlternateScreen);
  setup += term::kEnableBracketedPaste;
  if (auto w = term::write_output(STDOUT_FILENO, setup); !w) return fail("setup", w.error());

  ui::Screen screen;
  term::Input input(STDIN_FILENO);
  State state;
  int status = 0;
  while (true) {
    auto size = term::terminal_size(STDOUT_FILENO);
    if (!size) {
      status = fail("size", size.error());
      break;
    }
    draw(screen.begin_frame(size->width, size->height), state);
    if (auto w = term::write_output(STDOUT_FILENO, screen.end_frame()); !w) {
      status = fail("output", w.error());
      break;
    }
    auto event = input.read(std::chrono::milliseconds(150));
    if (!event) {
      status = fail("input", event.error());
      break;
    }
    if (!*event) continue;
    if (const auto* key = std::get_if<term::Key>(&**event)) {
      if (key->is_ctrl(U'q')) break;
      ++state.keys;
      state.last_key = term::key_name(*key);
      if (key->code == term::KeyCode::Down && state.selected + 1 < kItems) ++state.selected;
      if (key->code == term::KeyCode::Up && state.selected > 0) --state.selected;
    } else if (const auto* paste = std::get_if<term::Paste>(&**event)) {
      ++state.pastes;
      state.paste = paste->text;
    }
  }

  // Give the cursor back, leave raw mode, then switch the modes off in reverse order.
  (void)term::write_output(STDOUT_FILENO, screen.release());
  (void)raw->restore();
  std::string restore(term::kDisableBracketedPaste);
  restore += term::kLeaveAlternateScreen;
  (void)term::write_output(STDOUT_FILENO, restore);
  return status;
}
