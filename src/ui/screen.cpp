// Frame output: the cell diff and the SGR pen that tracks what the terminal
// will draw with, so that only changes of colour or attribute are sent.
#include "ui/screen.h"

#include <charconv>
#include <utility>

#include "term/terminal.h"

namespace tavrel::ui {

namespace {

// What the terminal draws new text with.
struct Pen {
  Color fg;
  Color bg;
  uint8_t modifiers = 0;
  bool operator==(const Pen&) const = default;
};

void append_number(std::string& out, int n) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void append_param(std::string& params, int n) {
  if (!params.empty()) params += ';';
  append_number(params, n);
}

void append_color(std::string& params, const Color& c, bool background) {
  switch (c.kind) {
    case Color::Kind::Default:
      append_param(params, background ? 49 : 39);
      return;
    case Color::Kind::BrightWhite:
      append_param(params, background ? 107 : 97);
      return;
    case Color::Kind::Rgb:
      append_param(params, background ? 48 : 38);
      append_param(params, 2);
      append_param(params, c.r);
      append_param(params, c.g);
      append_param(params, c.b);
      return;
  }
}

// Moves the pen to the cell's style with one SGR sequence.
void set_pen(std::string& out, Pen& pen, const Cell& cell) {
  std::string params;
  if ((pen.modifiers & ~cell.modifiers) != 0) {
    // An attribute must go: only a full reset switches them all off portably.
    params = "0";
    pen = Pen{};
  }
  const uint8_t added = static_cast<uint8_t>(cell.modifiers & ~pen.modifiers);
  if (added & kBold) append_param(params, 1);
  if (added & kItalic) append_param(params, 3);
  if (added & kUnderlined) append_param(params, 4);
  if (added & kReversed) append_param(params, 7);
  if (cell.fg != pen.fg) append_color(params, cell.fg, false);
  if (cell.bg != pen.bg) append_color(params, cell.bg, true);
  pen = Pen{cell.fg, cell.bg, cell.modifiers};
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

}  // namespace

std::string diff_buffers(const Buffer& before, const Buffer& after) {
  std::string out;
  const Rect area = after.area();
  if (before.area() != area) return out;
  Pen pen;
  int cursor_x = -1;
  int cursor_y = -1;
  for (int y = area.top(); y < area.bottom(); ++y) {
    for (int x = area.left(); x < area.right(); ++x) {
      const Cell& cell = after.at(x, y);
      // A covered cell is drawn by the wide cluster to its left; the buffer
      // keeps pairs whole, so a change here always comes with a changed left cell.
      if (cell.width == 0 || cell == before.at(x, y)) continue;
      if (x != cursor_x || y != cursor_y) {
        out += "\x1b[";
        append_number(out, y - area.y + 1);
        out += ';';
        append_number(out, x - area.x + 1);
        out += 'H';
      }
      if (Pen{cell.fg, cell.bg, cell.modifiers} != pen) set_pen(out, pen, cell);
      out += cell.symbol;
      cursor_x = x + cell.width;
      cursor_y = y;
    }
  }
  if (pen != Pen{}) out += "\x1b[0m";
  return out;
}

Buffer& Screen::begin_frame(int width, int height) {
  const Rect area(0, 0, width, height);
  if (!started_ || area != previous_.area()) {
    previous_.resize(area);
    current_.resize(area);
    clear_pending_ = true;
    started_ = true;
  } else {
    current_.reset();
  }
  return current_;
}

std::string Screen::end_frame() {
  std::string out;
  if (clear_pending_) {
    // Reset the pen first: clearing paints with the current background.
    out += "\x1b[0m";
    out += term::kClearScreen;
    clear_pending_ = false;
  }
  out += diff_buffers(previous_, current_);
  if (!cursor_hidden_) {
    out += term::kHideCursor;
    cursor_hidden_ = true;
  }
  std::swap(previous_, current_);
  return out;
}

std::string Screen::release() {
  if (!cursor_hidden_) return {};
  cursor_hidden_ = false;
  return std::string(term::kShowCursor);
}

}  // namespace tavrel::ui
