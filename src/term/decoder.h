// The input decoder: turns the bytes a terminal sends into key and paste
// events. It does no I/O, so it can be driven from tests byte by byte.
//
// Understood: UTF-8 characters; C0 controls as Ctrl+letter (0x08 is Ctrl+h,
// 0x0D Enter, 0x09 Tab, 0x7F Backspace); Esc followed by a key as that key
// with Alt; CSI and SS3 sequences for the arrows, Home, End, Insert, Delete,
// PageUp, PageDown, BackTab and F1 to F20, with xterm modifier parameters
// (ESC [ 1 ; 2 A is Shift+Up); xterm's modifyOtherKeys form (ESC [ 27 ; m ; c ~)
// and the CSI u form (ESC [ c ; m u), which also carry Ctrl+Enter; the Linux
// console's F1 to F5; and bracketed pastes (ESC [ 200 ~ ... ESC [ 201 ~) of any
// size. Focus and mouse reports are read and dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.h"

namespace tavrel::term {

class Decoder {
 public:
  // Where the decoder is inside an over-long control sequence it is dropping.
  enum class Skip : uint8_t { None, CsiParams, CsiIntermediates, Ss3Params };

  // Decodes `bytes` together with whatever an earlier call left pending and
  // returns the complete events in order. A sequence cut off at the end of
  // `bytes` is kept for the next call, never guessed at.
  std::vector<Event> feed(std::string_view bytes);

  // Called when no byte arrived for a short while (a few tens of
  // milliseconds): a pending lone Esc becomes the Esc key, Esc with one more
  // byte that might have started a sequence becomes Alt+that byte, a partial
  // UTF-8 character becomes U+FFFD, and a control sequence that never
  // finished is dropped. A paste in progress is not ended by a timeout.
  std::vector<Event> timeout();

  // True while bytes wait for their sequence to finish outside a paste: the
  // caller should call timeout() if nothing more arrives soon.
  bool waiting() const { return !in_paste_ && !pending_.empty(); }

  // True between a paste's start marker and its end marker.
  bool in_paste() const { return in_paste_; }

  // Ends a paste whose end marker never came (a start marker typed into a
  // terminal without bracketed paste would otherwise swallow every later
  // key): returns what was collected as a Paste event, or nothing outside a
  // paste. The caller decides when a paste has stalled for too long.
  std::vector<Event> finish_paste();

 private:
  void drain(bool forced, std::vector<Event>& out);

  std::string pending_;  // undecoded bytes (outside a paste) or a possible end-marker prefix (inside)
  std::string paste_;    // paste text collected so far
  bool in_paste_ = false;
  Skip skipping_ = Skip::None;  // dropping the rest of an over-long control sequence
};

}  // namespace tavrel::term
