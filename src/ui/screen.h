// The full-screen frame writer: two buffers (the frame being drawn and the
// one on the terminal), the last known size and whether the terminal cursor
// is hidden. It produces the bytes to send; it never touches the terminal
// itself, so the caller decides where they go.
//
// Output is cursor positioning (CSI row;col H), 24-bit SGR colours
// (38;2;r;g;b and 48;2;r;g;b; 97/107 for the named bright white; 39/49 for
// the terminal's default), bold, italic, underline and reverse, the text of
// the changed cells, clearing (CSI 2 J) after a size change, and hiding or
// showing the cursor.
#pragma once

#include <string>

#include "ui/buffer.h"

namespace tavrel::ui {

class Screen {
 public:
  // Starts a frame of the given size and returns its buffer, blank. When the
  // size differs from the last frame's (always on the first frame) both
  // buffers are resized and the next end_frame() clears the terminal first.
  Buffer& begin_frame(int width, int height);

  // Ends the frame: returns the bytes that bring the terminal from the
  // previous frame to this one, writing only the cells that changed (an
  // unchanged frame gives an empty string once the cursor is hidden), and
  // makes this frame the previous one.
  std::string end_frame();

  // The bytes that give the terminal its cursor back (empty when it was
  // never hidden). Call once when leaving full-screen mode.
  std::string release();

  bool cursor_hidden() const { return cursor_hidden_; }
  // The frame now on the terminal (after end_frame()).
  const Buffer& previous() const { return previous_; }

 private:
  Buffer current_;
  Buffer previous_;
  bool started_ = false;
  bool clear_pending_ = false;
  bool cursor_hidden_ = false;
};

// The bytes that turn a terminal showing `before` into one showing `after`
// (two buffers of the same area), leaving the terminal's pen at its default.
// Exposed for tests and the benchmark.
std::string diff_buffers(const Buffer& before, const Buffer& after);

}  // namespace tavrel::ui
