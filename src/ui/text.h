// Styled text: spans and lines, drawing a line with the cut rule, and
// wrapping a line at spaces.
//
// Widths are display columns (East Asian Width through base/unicode.h): wide
// and fullwidth characters take two columns, combining marks none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/buffer.h"

namespace tavrel::ui {

// A piece of text in one style.
struct Span {
  std::string text;
  Style style;
};

// One row of text made of spans. `style` lies under every span.
struct Line {
  std::vector<Span> spans;
  Style style;

  Line() = default;
  Line(std::string text, Style s = {}) { spans.push_back(Span{std::move(text), s}); }  // NOLINT: lines are built from text
  Line(const char* text, Style s = {}) : Line(std::string(text), s) {}                // NOLINT
  Line(std::vector<Span> pieces, Style s = {}) : spans(std::move(pieces)), style(s) {}

  // Display columns of the whole line.
  size_t width() const;
  // The text of all spans joined.
  std::string text() const;
};

// Splits text at every line feed into lines of one style.
std::vector<Line> lines_from_text(std::string_view text, Style style = {});

// Draws `line` on row y from column x within `max_width` columns, after
// leaving out its first `skip` columns (horizontal scrolling). The cut rule:
// a two-column cluster that would straddle the right edge is not drawn, and
// nothing after it; one straddling the left edge (half scrolled away) leaves
// a blank in its visible column. Returns the column after the last cell drawn.
int draw_line(Buffer& buffer, int x, int y, const Line& line, int max_width, int skip = 0);

// Breaks `line` into rows of at most `width` columns at spaces. Spaces stay
// in the text (none are trimmed; those that overflow a row's end hang there,
// invisible); a word that does not fit the rest of a row moves to the next
// one; a word wider than a whole row is broken between its clusters. A
// single cluster wider than `width` gets a row of its own. An empty line
// gives one empty row. With `width` 0 or less the line comes back whole.
std::vector<Line> wrap_line(const Line& line, int width);

// Breaks `line` into rows of at most `width` columns between any two
// clusters, spaces included: a cluster that would overflow a row that
// already holds something starts the next row. A single cluster wider than
// `width` stands alone on its row. An empty line gives one empty row.
std::vector<Line> wrap_clusters(const Line& line, int width);

}  // namespace tavrel::ui
