/*
 * Exercises TextArea, a multi-line editor driven by term::Key values through input(), whose result
 * tells whether the key was handled. Positions are {line, column}, with columns counted in code
 * points, while movement and deletion step over whole grapheme clusters. Edits feed an undo
 * history in which typing groups by word and a paste is one step. The area also holds a clipboard,
 * a regex search and a drawing routine that scrolls the cursor into view. single_line builds a
 * prompt that folds line breaks into spaces.
 */
#include "ui/text_area.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "render.h"

namespace tavrel::ui {
namespace {

using term::Key;
using term::KeyCode;
using term::kCtrl;
using term::kShift;
using V = std::vector<std::string>;

Key k(KeyCode code, term::Modifiers m = {}) { return Key::named(code, m); }
Key ctrl(char32_t c) { return Key::character(c, kCtrl); }

// Decodes the text one code point at a time and sends each as a key, turning a line break into
// Enter, so the tests type as a user would.
void type(TextArea& t, std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const base::Decoded d = base::decode_utf8(text, pos);
    t.input(d.code == U'\n' ? k(KeyCode::Enter) : Key::character(d.code));
    pos += d.length;
  }
}

TEST(TextArea, EditsWithCharactersEnterBackspaceAndDelete) {
  TextArea t({"ab", "cd"});
  EXPECT_EQ(t.cursor(), (Position{0, 0}));
  EXPECT_TRUE(t.input(Key::character(U'中')));
  type(t, "x\ny");
  EXPECT_EQ(t.lines(), (V{"中x", "yab", "cd"}));
  EXPECT_EQ(t.cursor(), (Position{1, 1}));

  t.input(k(KeyCode::Home));
  EXPECT_TRUE(t.input(ctrl(U'h')));  // joins with the line above
  EXPECT_EQ(t.lines(), (V{"中xyab", "cd"}));
  // Columns count code points: 中 takes three bytes but one column, so after the join the cursor
  // lands at column 2, the end of "中x".
  EXPECT_EQ(t.cursor(), (Position{0, 2}));
  t.input(k(KeyCode::End));
  EXPECT_TRUE(t.input(k(KeyCode::Delete)));  // joins the next line
  EXPECT_EQ(t.lines(), (V{"中xyabcd"}));
  t.input(k(KeyCode::End));
  // Delete at the very end changes nothing, and Alt chords and key releases are not handled, so
  // input() reports false for each.
  EXPECT_FALSE(t.input(k(KeyCode::Delete)));  // nothing after the end
  EXPECT_FALSE(t.input(Key::character(U'q', term::kAlt)));
  EXPECT_FALSE(t.input(Key{KeyCode::Char, U'z', 0, {}, term::KeyKind::Release}));

  // The Tab key inserts whatever tab text was set, here two spaces.
  t.set_tab_text("  ");
  t.input(k(KeyCode::Tab));
  EXPECT_EQ(t.text(), "中xyabcd  ");
}

TEST(TextArea, MovesOverWholeClustersAndWords) {
  // "e" + combining acute, a family emoji made of joined code points, then words.
  TextArea t({"e\xcc\x81\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 foo.bar  baz", "next"});
  // The e with its combining accent is one cluster of two code points, so one Right moves to
  // column 2. The joined emoji spans three code points, so the next Right reaches column 5.
  t.input(k(KeyCode::Right));
  EXPECT_EQ(t.cursor().column, 2u);
  t.input(k(KeyCode::Right));
  EXPECT_EQ(t.cursor().column, 5u);
  t.input(k(KeyCode::Backspace));  // the whole emoji goes
  EXPECT_EQ(t.lines()[0], "e\xcc\x81 foo.bar  baz");
  // Ctrl+Right stops at word ends and treats the dot as a stop of its own: column 6 after foo, 7
  // after the dot, then 15 at the line's end. From there it crosses to the start of the next line.
  t.input(k(KeyCode::Right, kCtrl));
  EXPECT_EQ(t.cursor().column, 6u);  // end of "foo"
  t.input(k(KeyCode::Right, kCtrl));
  EXPECT_EQ(t.cursor().column, 7u);  // past "."
  t.input(k(KeyCode::Right, kCtrl));
  t.input(k(KeyCode::Right, kCtrl));
  EXPECT_EQ(t.cursor().column, 15u);  // end of line
  t.input(k(KeyCode::Right, kCtrl));
  EXPECT_EQ(t.cursor(), (Position{1, 0}));
  t.input(k(KeyCode::Left, kCtrl));
  EXPECT_EQ(t.cursor(), (Position{0, 15}));
  t.input(k(KeyCode::Left, kCtrl));
  EXPECT_EQ(t.cursor().column, 12u);  // start of "baz"
  // Ctrl+Backspace at the start of baz removes the word before it, "bar" together with its
  // trailing spaces.
  EXPECT_TRUE(t.input(k(KeyCode::Backspace, kCtrl)));
  EXPECT_EQ(t.lines()[0], "e\xcc\x81 foo.baz");
  t.input(k(KeyCode::Home, kCtrl));
  // At the start of the line, Ctrl+Delete removes the first word, which is the accented e alone,
  // and leaves the space.
  EXPECT_TRUE(t.input(k(KeyCode::Delete, kCtrl)));
  EXPECT_EQ(t.lines()[0], " foo.baz");
}

TEST(TextArea, KeepsTheColumnOverShortLinesAndPages) {
  std::vector<std::string> lines = {"long line here", "ab", "another long one"};
  for (int i = 0; i < 30; ++i) lines.push_back("line " + std::to_string(i));
  TextArea t(lines);
  t.input(k(KeyCode::End));
  t.input(k(KeyCode::Down));
  // Moving down onto a shorter line clamps the column to 2 but remembers 14, which returns on the
  // next long line.
  EXPECT_EQ(t.cursor(), (Position{1, 2}));
  t.input(k(KeyCode::Down));
  EXPECT_EQ(t.cursor(), (Position{2, 14}));
  t.set_page_height(20);
  t.input(k(KeyCode::PageDown));
  EXPECT_EQ(t.cursor().line, 22u);
  t.input(k(KeyCode::PageDown));
  EXPECT_EQ(t.cursor(), (Position{32, 7}));  // past the end: end of the last line
  t.input(k(KeyCode::PageUp, kShift));
  t.input(k(KeyCode::PageUp, kShift));
  EXPECT_EQ(t.cursor(), (Position{0, 0}));
  EXPECT_EQ(t.selection(), (Selection{{0, 0}, {32, 7}}));
}

TEST(TextArea, SelectsCutsCopiesAndPastes) {
  TextArea t({"hello world", "second"});
  t.input(k(KeyCode::Right, kShift));
  t.input(k(KeyCode::Right, kShift));
  EXPECT_EQ(t.selection(), (Selection{{0, 0}, {0, 2}}));
  EXPECT_EQ(t.selected_text(), "he");
  t.input(k(KeyCode::Left, kShift));
  t.input(k(KeyCode::Left, kShift));
  // A selection that shrinks back to its anchor is empty and is reported as none.
  EXPECT_EQ(t.selection(), std::nullopt);  // back where it started: empty

  t.input(k(KeyCode::End));
  t.input(k(KeyCode::Down, kShift));
  t.input(k(KeyCode::Left, kShift));
  EXPECT_EQ(t.selected_text(), "\nsecon");
  EXPECT_TRUE(t.input(ctrl(U'x')));
  EXPECT_EQ(t.lines(), (V{"hello worldd"}));
  EXPECT_EQ(t.clipboard(), "\nsecon");
  EXPECT_TRUE(t.input(ctrl(U'v')));
  EXPECT_EQ(t.lines(), (V{"hello world", "second"}));

  t.input(ctrl(U'a'));
  t.input(ctrl(U'c'));
  EXPECT_EQ(t.clipboard(), "hello world\nsecond");
  type(t, "X");  // typing replaces the selection
  EXPECT_EQ(t.lines(), (V{"X"}));
}

TEST(TextArea, InsertsPastedTextReplacingTheSelection) {
  TextArea t({"key: old", "end"});
  t.set_cursor({0, 5});
  t.input(k(KeyCode::End, kShift));
  t.insert_text("new\nmore: 1");
  // The selected "old" is replaced and the pasted line break splits the line, leaving the cursor
  // after "more: 1".
  EXPECT_EQ(t.lines(), (V{"key: new", "more: 1", "end"}));
  EXPECT_EQ(t.cursor(), (Position{1, 7}));
  EXPECT_EQ(t.selection(), std::nullopt);
  EXPECT_TRUE(t.undo());  // one paste is one step
  EXPECT_EQ(t.lines(), (V{"key: old", "end"}));

  TextArea prompt = TextArea::single_line("a\nb");
  // single_line turns the initial line break into a space.
  EXPECT_EQ(prompt.lines(), (V{"a b"}));
  prompt.input(k(KeyCode::End));
  prompt.insert_text("\r\nc");
  // Pasting "\r\nc" appends two spaces and a c. Enter is not handled and Up has no line to go to,
  // so the prompt stays one line with the cursor at its end, column 6.
  EXPECT_FALSE(prompt.input(k(KeyCode::Enter)));
  prompt.input(k(KeyCode::Up));
  EXPECT_EQ(prompt.lines(), (V{"a b  c"}));
  EXPECT_EQ(prompt.cursor(), (Position{0, 6}));
}

TEST(TextArea, UndoesTypingAWordAtATimeAndRedoes) {
  TextArea t;
  type(t, "one two");
  t.input(k(KeyCode::Enter));
  type(t, "x");
  t.input(k(KeyCode::Left));
  t.input(k(KeyCode::Backspace));  // removes the line break
  EXPECT_EQ(t.lines(), (V{"one twox"}));

  EXPECT_TRUE(t.input(ctrl(U'u')));
  EXPECT_EQ(t.lines(), (V{"one two", "x"}));
  EXPECT_EQ(t.cursor(), (Position{1, 0}));
  t.undo();  // "x"
  t.undo();  // the line break
  EXPECT_EQ(t.lines(), (V{"one two"}));
  // Typing is undone a word at a time, each space going with the word before it.
  t.undo();  // "two"
  EXPECT_EQ(t.lines(), (V{"one "}));
  t.undo();  // "one "
  EXPECT_EQ(t.lines(), (V{""}));
  EXPECT_FALSE(t.undo());

  // Ctrl+R and redo() each replay one step, first "one " and then "two", leaving the cursor at
  // column 7.
  EXPECT_TRUE(t.input(ctrl(U'r')));
  t.redo();
  EXPECT_EQ(t.lines(), (V{"one two"}));
  EXPECT_EQ(t.cursor(), (Position{0, 7}));
  type(t, "!");  // a new edit drops what could have been redone
  EXPECT_FALSE(t.redo());
  EXPECT_EQ(t.lines(), (V{"one two!"}));
}

TEST(TextArea, UndoingEveryStepRestoresTheTextAndRedoingReplaysIt) {
  // A fixed pseudo-random run of keys over mixed-width text; the history must
  // take every edit back exactly, whatever mix of ranges they touched.
  const std::vector<std::string> start = {"key: 值 e\xcc\x81", "", "\tlist:", "  - 😀 item"};
  TextArea t(start);
  const Key keys[] = {Key::character(U'a'), Key::character(U'中'), Key::character(U' '), k(KeyCode::Enter),
                      k(KeyCode::Backspace), k(KeyCode::Delete), k(KeyCode::Left), k(KeyCode::Right, kShift),
                      k(KeyCode::Up), k(KeyCode::Down, kShift), k(KeyCode::Home), k(KeyCode::End, kShift),
                      k(KeyCode::Left, kCtrl), k(KeyCode::Backspace, kCtrl), k(KeyCode::Delete, kCtrl),
                      ctrl(U'x'), ctrl(U'v'), ctrl(U'k'), k(KeyCode::Tab), ctrl(U'a')};
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    // A linear congruential step. Its upper bits, taken by the shift of 16, pick the key, so every
    // run presses the same keys.
    seed = seed * 1103515245u + 12345u;
    t.input(keys[(seed >> 16) % std::size(keys)]);
    // After every key the cursor must stay on an existing line.
    ASSERT_LE(t.cursor().line, t.lines().size() - 1);
  }
  const std::vector<std::string> end = t.lines();
  // Undoes until the history is empty, then redoes until nothing is left to replay; each end must
  // match exactly.
  while (t.undo()) {
  }
  EXPECT_EQ(t.lines(), start);
  while (t.redo()) {
  }
  EXPECT_EQ(t.lines(), end);
}

TEST(TextArea, SearchesForwardAndBackWithWrapping) {
  TextArea t({"port: 80", "中文 port: 8080", "host: x"});
  // With no pattern set there is nothing to find.
  EXPECT_FALSE(t.search_forward());
  ASSERT_TRUE(t.set_search_pattern("port: \\d+"));
  EXPECT_EQ(t.search_pattern(), "port: \\d+");
  EXPECT_EQ(t.matches(1), (std::vector<CharRange>{{3, 13}}));  // character columns, not bytes

  // The cursor at (0, 0) already sits on a match, so search_forward skips on to the next one.
  EXPECT_TRUE(t.search_forward());  // not the match under the cursor
  EXPECT_EQ(t.cursor(), (Position{1, 3}));
  t.input(k(KeyCode::Down));
  EXPECT_TRUE(t.search_forward());  // wraps to the top
  EXPECT_EQ(t.cursor(), (Position{0, 0}));
  EXPECT_TRUE(t.search_back());
  EXPECT_EQ(t.cursor(), (Position{1, 3}));

  // A pattern that fails to compile returns an error with text and leaves the previous pattern in
  // place.
  const auto bad = t.set_search_pattern("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().text().empty());
  EXPECT_EQ(t.search_pattern(), "port: \\d+");  // kept

  ASSERT_TRUE(t.set_search_pattern("x*"));  // only empty matches away from "x"
  EXPECT_EQ(t.matches(0), std::vector<CharRange>{});
  EXPECT_EQ(t.matches(2), (std::vector<CharRange>{{6, 7}}));
  // An empty pattern clears the search.
  ASSERT_TRUE(t.set_search_pattern(""));
  EXPECT_EQ(t.search_pattern(), std::nullopt);
  EXPECT_FALSE(t.search_forward());
}

TEST(TextArea, DrawsThePromptWithItsCursorCellScrolledIntoView) {
  constexpr Color kRaised = Color::rgb(17, 29, 45);
  constexpr Color kAccent = Color::rgb(88, 211, 229);
  const Style text = Style().fg(Color::bright_white()).bg(kRaised);
  const Style cursor = Style().fg(kRaised).bg(kAccent);
  const Style selected = Style().bg(Color::rgb(45, 74, 99));

  TextArea t = TextArea::single_line("/etc/中文/config.yaml");
  Buffer b(Rect(0, 0, 10, 1));
  draw_text_area(b, Rect(0, 0, 10, 1), t, text, cursor, selected);
  // "/etc/中文/" fills the ten cells exactly, each wide character taking two. The cursor at column 0
  // is drawn with the accent background.
  EXPECT_TRUE(testing::shows(b, {"/etc/中文/"}));
  EXPECT_EQ(b.at(0, 0).bg, kAccent);
  EXPECT_EQ(b.at(1, 0).bg, kRaised);

  t.input(k(KeyCode::End));
  t.input(k(KeyCode::Left, kShift));
  b.reset();
  draw_text_area(b, Rect(0, 0, 10, 1), t, text, cursor, selected);
  // With the cursor on the last character, the view scrolls so that character sits in the
  // rightmost cell. That cell is also selected but shows the cursor colours.
  EXPECT_TRUE(testing::shows(b, {"onfig.yaml"}));
  EXPECT_EQ(b.at(9, 0).bg, kAccent);                  // cursor on the last character
  EXPECT_EQ(b.at(8, 0).bg, kRaised);

  t.input(k(KeyCode::End));
  b.reset();
  draw_text_area(b, Rect(0, 0, 10, 1), t, text, cursor, selected);
  // With the cursor past the end, the view shifts one more column to leave a blank cell for the
  // cursor.
  EXPECT_TRUE(testing::shows(b, {"nfig.yaml "}));  // the cursor after the end is a blank cell
  EXPECT_EQ(b.at(9, 0).bg, kAccent);
}

}  // namespace
}  // namespace tavrel::ui
