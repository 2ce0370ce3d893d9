// Key names for status lines, the test program and test failure messages.
#include "term/event.h"

#include "base/unicode.h"

namespace tavrel::term {

namespace {

// Gives the text for each named code; Char and F return an empty string because key_name builds
// their names from Key::ch and Key::number instead.
const char* code_name(KeyCode code) {
  switch (code) {
    case KeyCode::Backspace: return "Backspace";
    case KeyCode::Enter: return "Enter";
    case KeyCode::Left: return "Left";
    case KeyCode::Right: return "Right";
    case KeyCode::Up: return "Up";
    case KeyCode::Down: return "Down";
    case KeyCode::Home: return "Home";
    case KeyCode::End: return "End";
    case KeyCode::PageUp: return "PageUp";
    case KeyCode::PageDown: return "PageDown";
    case KeyCode::Tab: return "Tab";
    case KeyCode::BackTab: return "BackTab";
    case KeyCode::Delete: return "Delete";
    case KeyCode::Insert: return "Insert";
    case KeyCode::Esc: return "Esc";
    case KeyCode::Char:
    case KeyCode::F: break;
  }
  return "";
}

}  // namespace

// Builds the name in three parts: the modifier prefixes in the fixed order Ctrl, Alt, Shift, then
// the key itself, then a kind suffix. For example, Up with shift and ctrl gives "Ctrl+Shift+Up".
std::string key_name(const Key& key) {
  std::string name;
  if (key.mods.ctrl) name += "Ctrl+";
  if (key.mods.alt) name += "Alt+";
  if (key.mods.shift) name += "Shift+";
  if (key.code == KeyCode::Char) {
    // A bare space would print as an invisible name, so it is spelled out.
    if (key.ch == U' ') {
      name += "Space";
    } else {
      base::append_utf8(name, key.ch);
    }
  } else if (key.code == KeyCode::F) {
    name += 'F';
    name += std::to_string(key.number);
  } else {
    name += code_name(key.code);
  }
  // A Press adds no suffix, so most names end at the key.
  if (key.kind == KeyKind::Release) name += " (release)";
  if (key.kind == KeyKind::Repeat) name += " (repeat)";
  return name;
}

}  // namespace tavrel::term
