// The text area. Every change to the text goes through replace(), and every
// change a user makes through edit(), which records it for undo; the key
// handler in input() only decides which range to replace or where to move.
#include "ui/text_area.h"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "ui/text.h"

namespace tavrel::ui {

namespace {

using term::Key;
using term::KeyCode;

// Beyond this many steps the oldest are forgotten, bounding memory on long sessions.
constexpr size_t kMaxHistory = 10000;

// Positions count characters (code points), not bytes or display columns; strings are only cut at
// the byte offset this gives.
size_t byte_of(const std::string& line, size_t column) { return base::byte_offset_of_char(line, column); }

// Where `text` ends when inserted at `start`.
Position end_of(Position start, std::string_view text) {
  // Example: inserting "ab\ncde" at {2, 5} ends at {3, 3}, the characters after the last line
  // feed, while "xy" ends at {2, 7}. Undo, redo and step merging use this to find where an
  // inserted text ends without storing that position.
  const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (breaks == 0) return Position{start.line, start.column + base::count_chars(text)};
  return Position{start.line + breaks, base::count_chars(text.substr(text.rfind('\n') + 1))};
}

// Character classes for word movement: 0 white space, 1 word, 2 punctuation.
int char_class(char32_t c) {
  if (base::is_white_space(c)) return 0;
  // Any non-ASCII code point counts as a word character, so accented and CJK letters join words,
  // and so do combining marks and non-ASCII punctuation.
  if (c >= 0x80 || c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
    return 1;
  }
  return 2;
}

// One entry per code point, so index i is character column i, the same unit as Position::column.
std::vector<char32_t> decode_line(const std::string& line) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < line.size();) {
    const base::Decoded d = base::decode_utf8(line, pos);
    out.push_back(d.code);
    pos += d.length;
  }
  return out;
}

// The grapheme cluster of `line` that holds character column `column`, as the
// column it starts at and the column just past it; {n, n} when `column` is at
// or past the line's n characters. Every cluster step of the cursor comes
// from here, so moving, deleting and snapping agree on what one cluster is.
struct ClusterColumns {
  size_t start;
  size_t end;
};

// Walks the clusters from the start of the line, counting characters, so each call costs the
// line's length. For a line of a, e with a combining mark, and x (four characters, three
// clusters), column 2 gives {1, 3}, column 3 gives {3, 4}, and column 4 or more gives {4, 4}.
ClusterColumns cluster_at(const std::string& line, size_t column) {
  size_t chars = 0;
  for (size_t pos = 0; pos < line.size();) {
    const size_t end = base::next_grapheme_end(line, pos);
    const size_t next = chars + base::count_chars(std::string_view(line).substr(pos, end - pos));
    if (next > column) return ClusterColumns{chars, next};
    chars = next;
    pos = end;
  }
  return ClusterColumns{chars, chars};
}

// The character column where the cluster holding `column` starts.
size_t snap_to_cluster(const std::string& line, size_t column) { return cluster_at(line, column).start; }

}  // namespace

// ---- Construction and content -----------------------------------------------

TextArea::TextArea() : lines_(1) {}

// An empty vector still yields one empty line: clamp(), select_all() and the search loops take
// lines_.size() - 1 or work modulo the line count, and need at least one line.
TextArea::TextArea(std::vector<std::string> lines) : lines_(std::move(lines)) {
  if (lines_.empty()) lines_.emplace_back();
}

// Line feeds and carriage returns become spaces so the text stays on one line; insert_text() does
// the same for later input, and Enter inserts nothing in this mode.
TextArea TextArea::single_line(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  TextArea area(std::vector<std::string>{std::move(line)});
  area.single_line_ = true;
  return area;
}

// Lines are joined with one line feed between them and none after the last, the reverse of how
// replace() splits inserted text.
std::string TextArea::text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

size_t TextArea::line_chars(size_t line) const { return base::count_chars(lines_[line]); }

// ---- Cursor and selection -----------------------------------------------------

Position TextArea::clamp(Position p) const {
  // A column past the line's end snaps to the end, since cluster_at() returns {n, n} there; a
  // column inside a cluster moves back to the cluster's start.
  p.line = std::min(p.line, lines_.size() - 1);
  p.column = snap_to_cluster(lines_[p.line], p.column);
  return p;
}

// Besides moving, this drops the selection and the remembered column and closes the typing step,
// so the next typed character begins a new undo step.
void TextArea::set_cursor(Position position) {
  cursor_ = clamp(position);
  anchor_.reset();
  preferred_column_.reset();
  typing_open_ = false;
}

std::optional<Selection> TextArea::selection() const {
  // An anchor equal to the cursor counts as no selection; start is the lesser of the two ends,
  // whichever way the selection was made.
  if (!anchor_ || *anchor_ == cursor_) return std::nullopt;
  return Selection{std::min(*anchor_, cursor_), std::max(*anchor_, cursor_)};
}

std::string TextArea::selected_text() const {
  const auto sel = selection();
  if (!sel) return {};
  const std::string& first = lines_[sel->start.line];
  const size_t from = byte_of(first, sel->start.column);
  // Within one line the two columns give a byte range directly; otherwise the text runs from the
  // start column to the end of its line, through whole middle lines, and the last line up to the
  // end column, joined by line feeds.
  if (sel->start.line == sel->end.line) return first.substr(from, byte_of(first, sel->end.column) - from);
  std::string out = first.substr(from);
  for (size_t l = sel->start.line + 1; l < sel->end.line; ++l) {
    out += '\n';
    out += lines_[l];
  }
  const std::string& last = lines_[sel->end.line];
  out += '\n';
  out.append(last, 0, byte_of(last, sel->end.column));
  return out;
}

// The cursor, not the anchor, goes to the end of the last line, so a shifted move afterwards
// changes the selection's end.
void TextArea::select_all() {
  anchor_ = Position{0, 0};
  cursor_ = Position{lines_.size() - 1, line_chars(lines_.size() - 1)};
}

void TextArea::cancel_selection() { anchor_.reset(); }

// With extend, an existing anchor is kept, so repeated shifted moves grow or shrink one selection
// from the same point. The position is stored as given, so callers pass positions already on a
// cluster boundary.
void TextArea::move_to(Position position, bool extend) {
  if (extend) {
    if (!anchor_) anchor_ = cursor_;
  } else {
    anchor_.reset();
  }
  cursor_ = position;
}

// At column 0 this goes to the end of the previous line, and stays put at the very start of the
// text. Elsewhere it takes the cluster holding the character before the cursor, so a letter with
// combining marks is crossed in one step.
Position TextArea::cluster_left(Position p) const {
  if (p.column == 0) return p.line > 0 ? Position{p.line - 1, line_chars(p.line - 1)} : p;
  return Position{p.line, cluster_at(lines_[p.line], p.column - 1).start};
}

// At or past the line's end cluster_at() gives an empty range, so the cursor moves to the start of
// the next line, or stays at the end of the last one.
Position TextArea::cluster_right(Position p) const {
  const ClusterColumns cluster = cluster_at(lines_[p.line], p.column);
  if (cluster.end > p.column) return Position{p.line, cluster.end};
  return p.line + 1 < lines_.size() ? Position{p.line + 1, 0} : p;
}

// Skips white space backwards, then one run of a single class. In "foo, bar" from column 8 this
// stops at 5, the start of "bar"; from 5 it skips the space to 4, then the comma, stopping at 3.
Position TextArea::word_left(Position p) const {
  if (p.column == 0) return cluster_left(p);
  const std::vector<char32_t> chars = decode_line(lines_[p.line]);
  size_t i = std::min(p.column, chars.size());
  while (i > 0 && char_class(chars[i - 1]) == 0) --i;
  if (i > 0) {
    const int cls = char_class(chars[i - 1]);
    while (i > 0 && char_class(chars[i - 1]) == cls) --i;
  }
  return Position{p.line, snap_to_cluster(lines_[p.line], i)};
}

Position TextArea::word_right(Position p) const {
  const std::vector<char32_t> chars = decode_line(lines_[p.line]);
  // At or past the line's end the word step crosses to the next line just as one cluster step
  // would.
  if (p.column >= chars.size()) return cluster_right(p);
  size_t i = p.column;
  while (i < chars.size() && char_class(chars[i]) == 0) ++i;
  if (i < chars.size()) {
    const int cls = char_class(chars[i]);
    while (i < chars.size() && char_class(chars[i]) == cls) ++i;
  }
  // A run may end inside a cluster (a letter's combining mark counts as a word
  // character, but a mark on punctuation does not); move on to its end.
  const Position snapped{p.line, snap_to_cluster(lines_[p.line], i)};
  return snapped.column < i ? cluster_right(snapped) : snapped;
}

// The column of the first vertical move is kept in preferred_column_ until input() sees another
// kind of key, so passing through a short line returns to the starting column: from column 10, a
// line of 4 characters gives 4 and a longer line after it gives 10 again. Moves beyond the first
// or last line go to the start or end of the text.
Position TextArea::vertical(Position p, long delta) {
  if (!preferred_column_) preferred_column_ = p.column;
  const long last = static_cast<long>(lines_.size()) - 1;
  const long target = static_cast<long>(p.line) + delta;
  if (target < 0) return Position{0, 0};
  if (target > last) return Position{lines_.size() - 1, line_chars(lines_.size() - 1)};
  const size_t line = static_cast<size_t>(target);
  return Position{line, snap_to_cluster(lines_[line], *preferred_column_)};
}

// ---- Changing the text --------------------------------------------------------

std::optional<TextArea::LineChange> TextArea::take_line_change() { return std::exchange(line_change_, std::nullopt); }

Position TextArea::replace(Position start, Position end, std::string_view text, std::string* removed) {
  {
    // Lines [start.line, end.line] become 1 + (line feeds in text) lines;
    // widen the pending range to cover both (it is in the coordinates of the
    // text before this call, as `change` is).
    const LineChange change{start.line, end.line - start.line + 1,
                            1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))};
    if (!line_change_) {
      line_change_ = change;
    } else {
      const LineChange& older = *line_change_;
      const size_t lo = std::min(older.first, change.first);
      const size_t hi = std::max(older.first + older.new_count, change.first + change.old_count);
      line_change_ = LineChange{lo, hi + older.old_count - older.new_count - lo,
                                hi + change.new_count - change.old_count - lo};
    }
  }
  std::string& first = lines_[start.line];
  const size_t from = byte_of(first, start.column);
  const size_t to = byte_of(lines_[end.line], end.column);
  // Here the returned end of the inserted text is the start column plus its characters; edit()
  // puts the cursor there.
  if (start.line == end.line && text.find('\n') == std::string_view::npos) {
    // The common case, typing within one line: no lines move.
    if (removed) *removed = first.substr(from, to - from);
    first.replace(from, to - from, text);
    return Position{start.line, start.column + base::count_chars(text)};
  }
  if (removed) {
    if (start.line == end.line) {
      *removed = first.substr(from, to - from);
    } else {
      *removed = first.substr(from);
      for (size_t l = start.line + 1; l < end.line; ++l) {
        *removed += '\n';
        *removed += lines_[l];
      }
      *removed += '\n';
      removed->append(lines_[end.line], 0, to);
    }
  }
  // head and tail are copied out because the erase below removes the lines that `first` and
  // lines_[end.line] refer to.
  const std::string head = first.substr(0, from);
  const std::string tail = lines_[end.line].substr(to);
  std::vector<std::string> parts;
  // Splits at every line feed: n line feeds give n + 1 parts ("a\n" gives "a" and an empty part),
  // matching the new_count recorded above.
  for (size_t pos = 0;;) {
    const size_t br = text.find('\n', pos);
    parts.emplace_back(text.substr(pos, br == std::string_view::npos ? std::string_view::npos : br - pos));
    if (br == std::string_view::npos) break;
    pos = br + 1;
  }
  const Position after = end_of(start, text);
  parts.front().insert(0, head);
  parts.back() += tail;
  // The removed lines are replaced by the parts, of which there is always at least one, so lines_
  // never becomes empty.
  lines_.erase(lines_.begin() + static_cast<long>(start.line), lines_.begin() + static_cast<long>(end.line) + 1);
  lines_.insert(lines_.begin() + static_cast<long>(start.line), std::make_move_iterator(parts.begin()),
                std::make_move_iterator(parts.end()));
  return after;
}

void TextArea::edit(Position start, Position end, std::string_view text, bool typing) {
  // Ends may come in either order; an empty range with no text records nothing and leaves the
  // cursor alone.
  if (end < start) std::swap(start, end);
  if (start == end && text.empty()) return;
  const Position before = cursor_;
  std::string removed;
  const Position after = replace(start, end, text, &removed);
  cursor_ = after;
  anchor_.reset();

  // A new step discards every undone step after history_pos_, so redo is only possible straight
  // after undo.
  history_.resize(history_pos_);
  // Typing merges into the last step only while that step is open, nothing was removed, and the
  // text lands exactly where the last step's inserted text ends. Typing f, o, o and a space gives
  // one step "foo "; the space closes it, so the next word starts a fresh step.
  const bool merge = typing && typing_open_ && removed.empty() && !history_.empty() &&
                     end_of(history_.back().start, history_.back().inserted) == start;
  if (merge) {
    history_.back().inserted += text;
    history_.back().cursor_after = after;
  } else {
    history_.push_back(Edit{start, std::move(removed), std::string(text), before, after});
    // Dropping the oldest step needs no change to history_pos_, which is set to the new size just
    // below.
    if (history_.size() > kMaxHistory) history_.erase(history_.begin());
  }
  history_pos_ = history_.size();
  // A typed space closes the step, so that undo takes back a word at a time.
  typing_open_ = typing && text != " ";
}

bool TextArea::delete_range(Position start, Position end) {
  if (start == end) return false;
  edit(start, end, "");
  return true;
}

bool TextArea::delete_selection() {
  const auto sel = selection();
  if (!sel) return false;
  return delete_range(sel->start, sel->end);
}

// Inserted text replaces the selection if there is one and always forms an undo step of its own:
// the edit is not marked as typing, and the step is closed afterwards.
void TextArea::insert_text(std::string_view text) {
  std::string cleaned(text);
  if (single_line_) {
    std::replace(cleaned.begin(), cleaned.end(), '\n', ' ');
    std::replace(cleaned.begin(), cleaned.end(), '\r', ' ');
  }
  const auto sel = selection();
  if (sel) {
    edit(sel->start, sel->end, cleaned);
  } else {
    edit(cursor_, cursor_, cleaned);
  }
  typing_open_ = false;
}

// The clipboard is a string held by this text area; copying without a selection leaves it
// unchanged.
void TextArea::copy() {
  if (selection()) clipboard_ = selected_text();
}

bool TextArea::cut() {
  if (!selection()) return false;
  copy();
  return delete_selection();
}

// Returns false when the clipboard is empty. The text goes through insert_text(), so a single-line
// area turns its line feeds into spaces.
bool TextArea::paste() {
  if (clipboard_.empty()) return false;
  insert_text(clipboard_);
  return true;
}

bool TextArea::undo() {
  if (history_pos_ == 0) return false;
  const Edit& e = history_[--history_pos_];
  // After the step its inserted text starts at e.start, so that range is put back to the removed
  // text. Steps are undone newest first, which keeps every stored position valid for the text it
  // meets.
  replace(e.start, end_of(e.start, e.inserted), e.removed, nullptr);
  cursor_ = e.cursor_before;
  anchor_.reset();
  typing_open_ = false;
  return true;
}

bool TextArea::redo() {
  if (history_pos_ == history_.size()) return false;
  const Edit& e = history_[history_pos_++];
  // The mirror of undo(): the removed text, back in place from e.start, is replaced by the
  // inserted text again.
  replace(e.start, end_of(e.start, e.removed), e.inserted, nullptr);
  cursor_ = e.cursor_after;
  anchor_.reset();
  typing_open_ = false;
  return true;
}

// ---- Keys ---------------------------------------------------------------------

bool TextArea::input(const Key& key) {
  // Only releases are ignored; every other key event is handled.
  if (key.kind == term::KeyKind::Release) return false;
  const bool shift = key.mods.shift;
  const bool ctrl = key.mods.ctrl;
  // Ctrl or Alt turns the cluster steps of the arrows, Backspace and Delete into word steps.
  const bool word = ctrl || key.mods.alt;
  const bool vertical_key = key.code == KeyCode::Up || key.code == KeyCode::Down ||
                            key.code == KeyCode::PageUp || key.code == KeyCode::PageDown;
  bool typing = false;
  bool changed = false;

  switch (key.code) {
    case KeyCode::Char:
      if (ctrl) {
        switch (key.ch) {
          case U'a': select_all(); break;
          case U'c': copy(); break;
          case U'x': changed = cut(); break;
          case U'v': changed = paste(); break;
          case U'u': changed = undo(); break;
          case U'r': changed = redo(); break;
          case U'h':  // what some terminals send for Backspace
            // Deletes the selection if there is one, otherwise one cluster to the left, as
            // Backspace does.
            changed = delete_selection() || delete_range(cluster_left(cursor_), cursor_);
            break;
          case U'w': changed = delete_selection() || delete_range(word_left(cursor_), cursor_); break;
          case U'k': {
            if (delete_selection()) {
              changed = true;
            } else {
              const size_t end = line_chars(cursor_.line);
              // Deletes to the end of the line; at the end it deletes the line break instead,
              // joining the next line, and at the end of the last line nothing changes.
              changed = delete_range(cursor_, cursor_.column < end ? Position{cursor_.line, end} : cluster_right(cursor_));
            }
            break;
          }
          default: break;
        }
      } else if (!key.mods.alt && key.ch >= 0x20 && key.ch != 0x7F) {
        std::string text;
        base::append_utf8(text, key.ch);
        const auto sel = selection();
        // A character typed over a selection replaces it as a step of its own; only typing at a
        // bare cursor can merge with the step before.
        edit(sel ? sel->start : cursor_, sel ? sel->end : cursor_, text, !sel);
        typing = !sel;
        changed = true;
      }
      break;
    case KeyCode::Enter:
      if (!single_line_ && !key.mods.alt && !ctrl) {
        insert_text("\n");
        changed = true;
      }
      break;
    case KeyCode::Tab:
      if (key.mods.none()) {
        insert_text(tab_text_);
        changed = true;
      }
      break;
    case KeyCode::Backspace:
      changed = delete_selection() || delete_range(word ? word_left(cursor_) : cluster_left(cursor_), cursor_);
      break;
    case KeyCode::Delete:
      changed = delete_selection() || delete_range(cursor_, word ? word_right(cursor_) : cluster_right(cursor_));
      break;
    case KeyCode::Left: move_to(word ? word_left(cursor_) : cluster_left(cursor_), shift); break;
    case KeyCode::Right: move_to(word ? word_right(cursor_) : cluster_right(cursor_), shift); break;
    case KeyCode::Up:
      if (!single_line_) move_to(vertical(cursor_, -1), shift);
      break;
    case KeyCode::Down:
      if (!single_line_) move_to(vertical(cursor_, 1), shift);
      break;
    case KeyCode::PageUp:
      if (!single_line_) move_to(vertical(cursor_, -static_cast<long>(page_height_)), shift);
      break;
    case KeyCode::PageDown:
      if (!single_line_) move_to(vertical(cursor_, static_cast<long>(page_height_)), shift);
      break;
    case KeyCode::Home:
      move_to(ctrl ? Position{0, 0} : Position{cursor_.line, 0}, shift);
      break;
    case KeyCode::End: {
      const size_t line = ctrl ? lines_.size() - 1 : cursor_.line;
      move_to(Position{line, line_chars(line)}, shift);
      break;
    }
    default: break;
  }
  // The remembered column survives only consecutive vertical moves, and any key other than a typed
  // character closes the open undo step.
  if (!vertical_key) preferred_column_.reset();
  if (!typing) typing_open_ = false;
  return changed;
}

// ---- Search -------------------------------------------------------------------

base::Result<void> TextArea::set_search_pattern(std::string_view pattern) {
  // An empty pattern switches search off rather than matching everywhere.
  if (pattern.empty()) {
    search_.reset();
    return {};
  }
  RE2::Options options;
  // Compile errors come back with RE2's message instead of being logged; on failure the previous
  // pattern stays in effect.
  options.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!compiled->ok()) return base::Error(compiled->error());
  search_ = std::move(compiled);
  return {};
}

std::optional<std::string> TextArea::search_pattern() const {
  if (!search_) return std::nullopt;
  return search_->pattern();
}

// Match ranges are given in character columns. Each match's start is counted on from the end of
// the previous one, so the line is scanned once. An empty match yields no range and the scan steps
// over one character, so a pattern like x* on "ab" gives nothing.
std::vector<CharRange> TextArea::matches(size_t line) const {
  std::vector<CharRange> out;
  if (!search_ || line >= lines_.size()) return out;
  const std::string& text = lines_[line];
  const re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  size_t chars_at_pos = 0;  // characters before `pos`
  while (pos <= text.size()) {
    re2::StringPiece m;
    if (!search_->Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) break;
    const size_t start = static_cast<size_t>(m.data() - text.data());
    const size_t end = start + m.size();
    const size_t start_chars = chars_at_pos + base::count_chars(std::string_view(text).substr(pos, start - pos));
    if (m.empty()) {
      if (start >= text.size()) break;
      // Step over one character so the search moves on.
      const size_t next = start + base::decode_utf8(text, start).length;
      chars_at_pos = start_chars + 1;
      pos = next;
      continue;
    }
    const size_t end_chars = start_chars + base::count_chars(std::string_view(text).substr(start, end - start));
    out.push_back(CharRange{start_chars, end_chars});
    pos = end;
    chars_at_pos = end_chars;
  }
  return out;
}

// Passes k from 0 to n: k = 0 is the cursor's line after the cursor, k = 1 to n - 1 the following
// lines with wrap-around, and k = n the cursor's line again up to the cursor. With one line and
// its only match at the cursor, k = 0 skips it and k = 1 accepts it, so the cursor stays and true
// is returned.
bool TextArea::search_forward() {
  if (!search_) return false;
  const size_t n = lines_.size();
  // Lines after the cursor's, wrapping round, and last the cursor's own line again.
  for (size_t k = 0; k <= n; ++k) {
    const size_t line = (cursor_.line + k) % n;
    for (const CharRange& m : matches(line)) {
      const bool after = k > 0 || m.start > cursor_.column;
      const bool wrapped_ok = k < n || m.start <= cursor_.column;
      if (after && wrapped_ok) {
        set_cursor(Position{line, m.start});
        return true;
      }
    }
  }
  return false;
}

bool TextArea::search_back() {
  if (!search_) return false;
  const size_t n = lines_.size();
  for (size_t k = 0; k <= n; ++k) {
    const size_t line = (cursor_.line + n - (k % n)) % n;
    const std::vector<CharRange> found = matches(line);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      const bool before = k > 0 || it->start < cursor_.column;
      const bool wrapped_ok = k < n || it->start >= cursor_.column;
      if (before && wrapped_ok) {
        set_cursor(Position{line, it->start});
        return true;
      }
    }
  }
  return false;
}

// ---- Drawing ------------------------------------------------------------------

namespace {

// Tabs are drawn as four spaces wherever they stand, without tab stops; the cursor column below is
// measured on the same expansion so the two agree.
constexpr std::string_view kTabShown = "    ";

std::string expand_tabs(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += kTabShown;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The view is not stored: each draw picks the first row and column from the cursor alone,
// scrolling just far enough to keep it inside the area.
void draw_text_area(Buffer& buffer, Rect area, const TextArea& text_area, const Style& style,
                    const Style& cursor_style, const Style& selection_style) {
  buffer.set_style(area, style);
  if (area.empty()) return;
  const auto& lines = text_area.lines();
  const Position cursor = text_area.cursor();
  const auto selection = text_area.selection();
  const size_t height = static_cast<size_t>(area.height);
  const size_t top = cursor.line >= height ? cursor.line - height + 1 : 0;

  const std::string& cursor_line = lines[cursor.line];
  const size_t cursor_byte = base::byte_offset_of_char(cursor_line, cursor.column);
  // The cursor's display column is the width of the expanded text before it, so a wide character
  // or a tab before it shifts the cursor by 2 or 4.
  const long cursor_x = static_cast<long>(Line(expand_tabs(std::string_view(cursor_line).substr(0, cursor_byte))).width());
  // Example: with width 20 and cursor_x 25, left is 6 and the cursor is drawn in the area's last
  // column.
  const long left = cursor_x >= area.width ? cursor_x - area.width + 1 : 0;

  for (size_t row = 0; row < height && top + row < lines.size(); ++row) {
    const size_t l = top + row;
    const std::string& text = lines[l];
    // Pieces before, inside and after the selection on this line.
    size_t sel_from = 0;
    size_t sel_to = 0;
    // Selection ends are found on the raw line before tabs are expanded; lines wholly inside the
    // selection take all their bytes.
    if (selection && selection->start.line <= l && l <= selection->end.line) {
      sel_from = selection->start.line == l ? base::byte_offset_of_char(text, selection->start.column) : 0;
      sel_to = selection->end.line == l ? base::byte_offset_of_char(text, selection->end.column) : text.size();
    }
    Line line;
    // The line is cut into before, inside and after the selection; only the middle span carries
    // selection_style, laid over the `style` that set_style already put on the area.
    line.spans.push_back(Span{expand_tabs(std::string_view(text).substr(0, sel_from)), {}});
    line.spans.push_back(Span{expand_tabs(std::string_view(text).substr(sel_from, sel_to - sel_from)), selection_style});
    line.spans.push_back(Span{expand_tabs(std::string_view(text).substr(sel_to)), {}});
    const int y = area.y + static_cast<int>(row);
    draw_line(buffer, area.x, y, line, area.width, static_cast<int>(left));
    if (l == cursor.line) {
      const int x = area.x + static_cast<int>(cursor_x - left);
      if (cursor_byte < text.size()) {
        const size_t end = base::next_grapheme_end(text, cursor_byte);
        const std::string_view cluster = std::string_view(text).substr(cursor_byte, end - cursor_byte);
        // A tab under the cursor marks only its first column although it is drawn four wide, and a
        // cluster measured at width 0 still gets one column; the mark is cut at the area's right
        // edge.
        const int w = cluster == "\t" ? 1 : std::max(1, base::grapheme_width(cluster));
        buffer.set_style(Rect(x, y, std::min(w, area.right() - x), 1), cursor_style);
      } else {
        // Past the last character the cursor is a styled space, which also covers an empty line.
        buffer.set_cluster(x, y, " ", 1, cursor_style);
      }
    }
  }
}

}  // namespace tavrel::ui
