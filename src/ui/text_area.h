// TextArea: the editable text behind the source editor and the prompts'
// single-line input. It holds lines, a cursor, an optional selection, its own
// clipboard and undo history, and an optional regular-expression search; it
// applies its own editing keys. The source view draws it from these parts;
// draw_text_area() draws the simple form the prompts use.
//
// Lines hold UTF-8 text without line breaks. Columns count characters
// (Unicode scalar values); the cursor moves over whole grapheme clusters, so
// it never stops inside one.
//
// Keys (Shift with any movement extends the selection):
//   characters             insert, replacing the selection
//   Enter / Tab            line break (not in single-line mode) / the tab text
//   Backspace / Delete     delete the cluster before / after the cursor, or the selection
//                          (Ctrl+H, which some terminals send for Backspace, too)
//   Ctrl or Alt+Backspace, Ctrl+W   delete the word before the cursor
//   Ctrl+Delete            delete the word after the cursor
//   Ctrl+K                 delete to the end of the line
//   Left / Right           one cluster; with Ctrl or Alt one word
//   Up / Down              one line, keeping the column where it can
//   Home / End             start / end of the line; with Ctrl of the text
//   PageUp / PageDown      the page height in lines
//   Ctrl+A                 select all
//   Ctrl+C / Ctrl+X / Ctrl+V   copy / cut / paste with the widget's clipboard
//   Ctrl+U / Ctrl+R        undo / redo within the widget
#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "term/event.h"
#include "ui/buffer.h"

namespace re2 {
class RE2;
}

namespace tavrel::ui {

// A place in the text: line index and character column, both from 0.
struct Position {
  size_t line = 0;
  size_t column = 0;
  auto operator<=>(const Position&) const = default;
};

// A selected range, start not after end; the end itself is not selected.
struct Selection {
  Position start;
  Position end;
  bool operator==(const Selection&) const = default;
};

// A range of characters [start, end) on one line.
struct CharRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const CharRange&) const = default;
};

class TextArea {
 public:
  // One empty line, cursor at its start.
  TextArea();
  // The given lines (one empty line if there are none), cursor at the start.
  explicit TextArea(std::vector<std::string> lines);
  // A single-line input holding `text` (line breaks become spaces), cursor
  // at the start. Enter and vertical movement are not handled in this mode.
  static TextArea single_line(std::string_view text);

  // ---- Content ----
  const std::vector<std::string>& lines() const { return lines_; }
  // The lines joined with "\n".
  std::string text() const;
  bool single_line_mode() const { return single_line_; }

  // ---- Cursor and selection ----
  Position cursor() const { return cursor_; }
  // Moves the cursor (clamped to the text, snapped to a cluster start) and
  // drops the selection.
  void set_cursor(Position position);
  // The selection, or nothing when none is active or it is empty.
  std::optional<Selection> selection() const;
  // The selected text (lines joined with "\n"), empty without a selection.
  std::string selected_text() const;
  void select_all();
  void cancel_selection();

  // ---- Editing ----
  // Applies one key. Returns true when the text changed. Release events and
  // keys the widget has no use for are ignored.
  bool input(const term::Key& key);
  // Inserts `text` at the cursor, replacing the selection, as one undo step.
  // Line feeds split lines (in single-line mode line feeds and carriage
  // returns become spaces). The cursor ends after the inserted text.
  void insert_text(std::string_view text);
  // Copies the selection to the widget's clipboard (nothing without one).
  void copy();
  // Copies and deletes the selection; true when the text changed.
  bool cut();
  // Inserts the clipboard; true when the text changed.
  bool paste();
  const std::string& clipboard() const { return clipboard_; }
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }
  // Steps back or forward in the widget's own history; true when the text changed.
  bool undo();
  bool redo();

  // ---- Change report ----
  // Lines [first, first + old_count) of the text as it was at the previous
  // call became lines [first, first + new_count) (one range covering every
  // change since); the other lines are untouched. Lets an owner that keeps
  // its own copy of the text update only those lines.
  struct LineChange {
    size_t first = 0;
    size_t old_count = 0;
    size_t new_count = 0;
  };
  // The change since the previous call (or since construction), and forgets
  // it; nothing when no line changed.
  std::optional<LineChange> take_line_change();

  // ---- Settings ----
  // Lines moved by PageUp and PageDown (at least 1; 10 until set). The view
  // that draws the text knows its height and can set it each frame.
  void set_page_height(size_t rows) { page_height_ = rows == 0 ? 1 : rows; }
  // What Tab inserts ("\t" until set).
  void set_tab_text(std::string text) { tab_text_ = std::move(text); }

  // ---- Search ----
  // Sets the search pattern (an RE2 regular expression); an empty pattern
  // removes it. An invalid pattern fails with RE2's message and leaves the
  // previous pattern in place.
  base::Result<void> set_search_pattern(std::string_view pattern);
  // The pattern's text, or nothing when there is no search.
  std::optional<std::string> search_pattern() const;
  // Moves the cursor to the start of the next match after it, wrapping past
  // the end of the text; false (cursor unchanged) when nothing matches.
  // Empty matches are ignored.
  bool search_forward();
  // The same, backwards: the nearest match starting before the cursor.
  bool search_back();
  // The matches on line `line`, left to right without overlaps, as
  // character ranges; empty without a search pattern.
  std::vector<CharRange> matches(size_t line) const;

 private:
  struct Edit {
    Position start;          // where the change happened
    std::string removed;     // text that was there ("\n" between lines)
    std::string inserted;    // text put in its place
    Position cursor_before;
    Position cursor_after;
  };

  // Replaces [start, end) by `text`; returns the position after the new text.
  Position replace(Position start, Position end, std::string_view text, std::string* removed);
  // A recorded change; `typing` lets consecutive typed characters form one step.
  void edit(Position start, Position end, std::string_view text, bool typing = false);
  bool delete_range(Position start, Position end);
  bool delete_selection();
  void move_to(Position position, bool extend);
  Position clamp(Position position) const;
  Position cluster_left(Position p) const;
  Position cluster_right(Position p) const;
  Position word_left(Position p) const;
  Position word_right(Position p) const;
  Position vertical(Position p, long delta);
  size_t line_chars(size_t line) const;

  std::vector<std::string> lines_;
  std::optional<LineChange> line_change_;      // not yet taken by take_line_change()
  Position cursor_;
  std::optional<Position> anchor_;             // the other end of the selection
  std::optional<size_t> preferred_column_;     // kept over runs of Up/Down
  std::vector<Edit> history_;
  size_t history_pos_ = 0;                     // edits before this index are applied
  bool typing_open_ = false;                   // the last history entry may grow with more typing
  std::string clipboard_;
  std::shared_ptr<const re2::RE2> search_;     // shared: copies of the widget keep the same compiled pattern
  bool single_line_ = false;
  size_t page_height_ = 10;
  std::string tab_text_ = "\t";
};

// Draws a text area in `area` for the prompts: its lines in `style` from the
// first line that keeps the cursor in view, scrolled sideways so that the
// cursor column shows, tabs as four spaces, the selection with
// `selection_style` laid over it, and the cursor as one cell in
// `cursor_style` (after the last character it is a blank cell).
void draw_text_area(Buffer& buffer, Rect area, const TextArea& text_area, const Style& style,
                    const Style& cursor_style, const Style& selection_style);

}  // namespace tavrel::ui
