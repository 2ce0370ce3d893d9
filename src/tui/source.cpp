// The Source body: the editor's lines with a line-number gutter, drawn in
// layers (syntax tokens, unsaved changes, search matches, the selection, the
// block cursor) and scrolled so that the cursor stays in view.
//
// Only the visible lines are turned into text, and of each only the clusters
// that reach the visible columns: a 10 MiB document on one line costs a walk
// over the part left of the view, never a copy of the whole line.
//
// Order: scrolling, the per-position style layers, building one visible
// line, then draw_source.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "i18n/text.h"
#include "tui/detail/screens.h"
#include "tui/detail/view_text.h"
#include "tui/palette.h"
#include "ui/widgets.h"

namespace tavrel::tui::detail {

namespace {

namespace pal = palette;
using highlight::Token;
using highlight::TokenSpan;

constexpr std::string_view kTabShown = "    ";
static_assert(kTabShown.size() == kTabColumns);

ui::Style token_style(Token kind) {
  switch (kind) {
    case Token::Key: return ui::Style{}.fg(pal::kAccent);
    case Token::String: return ui::Style{}.fg(pal::kGreen);
    case Token::Number: return ui::Style{}.fg(pal::kOrange);
    case Token::Keyword: return ui::Style{}.fg(pal::kViolet);
    case Token::Comment: return ui::Style{}.fg(pal::kMuted).italic();
    case Token::Punctuation: return ui::Style{}.fg(pal::kSlate);
    case Token::Tag: return ui::Style{}.fg(pal::kAccent).bold();
    case Token::Attribute: return ui::Style{}.fg(pal::kWarm);
    case Token::Text: return ui::Style{}.fg(pal::kWhite);
  }
  return pal::kDefault;  // unreachable: every kind is listed above
}

size_t decimal_digits(size_t n) {
  size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// One cluster of a line as the view walks it.
struct Step {
  size_t end;    // byte offset just past the cluster
  size_t width;  // columns on screen (a tab counts four)
  size_t chars;  // characters (scalar values, an invalid byte counting one)
};

Step step_at(std::string_view line, size_t pos) {
  const auto b = static_cast<unsigned char>(line[pos]);
  // Printable ASCII not followed by a combining mark: the common case, kept
  // cheap because a one-line 10 MiB document is walked up to the view.
  if (b >= 0x20 && b < 0x7F && (pos + 1 == line.size() || static_cast<unsigned char>(line[pos + 1]) < 0x80)) {
    return Step{pos + 1, 1, 1};
  }
  const size_t end = cluster_end(line, pos);
  const std::string_view cluster = line.substr(pos, end - pos);
  return Step{end, static_cast<size_t>(shown_width(cluster)), cluster.size() == 1 ? 1 : base::count_chars(cluster)};
}

// Where the cursor stands on its line: the display column at which
// character `column` starts, and how many columns its block takes (two on a
// wide character, else one; on a tab the first of its spaces is enough).
struct CursorCell {
  size_t x = 0;
  size_t width = 1;
};

CursorCell cursor_cell(std::string_view line, size_t column) {
  size_t chars = 0;
  size_t x = 0;
  size_t pos = 0;
  while (pos < line.size() && chars < column) {
    const size_t run = plain_ascii_run(line, pos);
    if (run > 0) {
      const size_t take = std::min(run, column - chars);
      x += take;
      chars += take;
      pos += take;
      continue;
    }
    const Step step = step_at(line, pos);
    x += step.width;
    chars += step.chars;
    pos = step.end;
  }
  const bool wide = pos < line.size() && line[pos] != '\t' && step_at(line, pos).width == 2;
  return CursorCell{x, wide ? 2u : 1u};
}

// What the layers of one visible line need, gathered once per frame.
struct Layers {
  std::span<const TokenSpan> tokens;             // empty when the tokens do not cover the view
  std::span<const diff::CharRange> changed;      // empty when nothing changed on the line
  std::vector<ui::CharRange> matches;            // search matches on the line
  std::optional<std::pair<size_t, size_t>> selected;  // selected characters [from, to) on the line
  std::optional<size_t> cursor;                  // the cursor's column on the cursor line
};

// Walks the layers' ranges in step with increasing character positions, so
// that a line costs one pass over its visible characters and their ranges.
// The position after the last character (`end_of_line`) takes no token,
// change, match or selection: only the cursor can stand there.
class StyleCursor {
 public:
  explicit StyleCursor(const Layers& layers) : layers_(layers) {}

  // The style of character position p; positions must come in increasing order.
  ui::Style at(size_t p, bool end_of_line) {
    if (first_) {
      // The first visible character may lie far into a long line: find the
      // ranges that reach it by search, then walk along with the positions.
      first_ = false;
      token_ = first_reaching(layers_.tokens, p);
      change_ = first_reaching(layers_.changed, p);
      match_ = first_reaching(std::span<const ui::CharRange>(layers_.matches), p);
    }
    const bool cursor = layers_.cursor && (p == *layers_.cursor || (end_of_line && *layers_.cursor > p));
    if (cursor) return ui::Style{}.fg(pal::kBackground).bg(pal::kAccent);
    ui::Style style = pal::kDefault;
    if (end_of_line) return style;
    while (token_ < layers_.tokens.size() && layers_.tokens[token_].end <= p) ++token_;
    if (token_ < layers_.tokens.size() && layers_.tokens[token_].start <= p) {
      style = token_style(layers_.tokens[token_].kind);
    }
    while (change_ < layers_.changed.size() && layers_.changed[change_].end <= p) ++change_;
    if (change_ < layers_.changed.size() && layers_.changed[change_].start <= p) style = pal::kChanged;
    while (match_ < layers_.matches.size() && layers_.matches[match_].end <= p) ++match_;
    if (match_ < layers_.matches.size() && layers_.matches[match_].start <= p) style = style.bg(pal::kMatch);
    if (layers_.selected && layers_.selected->first <= p && p < layers_.selected->second) {
      style = style.bg(pal::kTextSelection);
    }
    return style;
  }

 private:
  // The index of the first range that ends after p.
  template <typename Range>
  static size_t first_reaching(std::span<const Range> ranges, size_t p) {
    return static_cast<size_t>(std::partition_point(ranges.begin(), ranges.end(),
                                                    [p](const Range& r) { return r.end <= p; }) -
                               ranges.begin());
  }

  const Layers& layers_;
  bool first_ = true;
  size_t token_ = 0;
  size_t change_ = 0;
  size_t match_ = 0;
};

// A visible line cut to the columns [left, left + width): the spans from the
// first cluster that reaches column `left`, and how many of that cluster's
// columns lie left of the view (draw_line skips them).
struct VisibleLine {
  ui::Line line;
  int skip = 0;
};

VisibleLine build_line(std::string_view text, const Layers& layers, size_t left, size_t width,
                       bool cursor_line) {
  StyleCursor styles(layers);
  VisibleLine out;
  const size_t right = left + width;
  size_t x = 0;      // display column of the current cluster
  size_t chars = 0;  // character position of the current cluster
  bool started = false;
  auto add = [&](std::string_view shown, ui::Style style) {
    if (!out.line.spans.empty() && out.line.spans.back().style == style) {
      out.line.spans.back().text += shown;
    } else {
      out.line.spans.push_back(ui::Span{std::string(shown), style});
    }
  };
  size_t pos = 0;
  while (pos < text.size() && x < right) {
    if (x < left) {
      // Left of the view only the columns count: skip plain runs whole.
      const size_t take = std::min(plain_ascii_run(text, pos), left - x);
      if (take > 0) {
        x += take;
        chars += take;
        pos += take;
        continue;
      }
    }
    const Step step = step_at(text, pos);
    if (x + step.width > left || (step.width == 0 && x >= left)) {
      if (!started) {
        out.skip = static_cast<int>(left > x ? left - x : 0);
        started = true;
      }
      const std::string_view cluster = text.substr(pos, step.end - pos);
      add(cluster == "\t" ? kTabShown : cluster, styles.at(chars, false));
    }
    x += step.width;
    chars += step.chars;
    pos = step.end;
  }
  // The position after the last character shows the cursor standing there.
  if (cursor_line && pos >= text.size() && x < right && x >= left) add(" ", styles.at(chars, true));
  out.line.style = ui::Style{}.bg(cursor_line ? pal::kRaised : pal::kBackground);
  return out;
}

std::string source_title(const app::App& app) {
  if (app.document && app.document->unsaved()) {
    return i18n::tr(" Source · UTF-8 · syntax highlighting · red on yellow marks unsaved changes · Ctrl+Z undo ",
                    " 原始碼 · UTF-8 · 語法高亮 · 黃底紅字為未存檔的變更 · Ctrl+Z 復原 ");
  }
  return i18n::tr(" Source · UTF-8 · syntax highlighting · Ctrl+Z undo · Ctrl+Y redo ",
                  " 原始碼 · UTF-8 · 語法高亮 · Ctrl+Z 復原 · Ctrl+Y 重做 ");
}

}  // namespace

void draw_source(ui::Buffer& buffer, ui::Rect body, app::App& app) {
  const ui::Rect inside = draw_standard_panel(buffer, body, source_title(app));
  if (inside.width < 8 || inside.height == 0) return;
  const size_t W = static_cast<size_t>(inside.width);
  const size_t H = static_cast<size_t>(inside.height);

  const std::vector<std::string>& lines = app.editor.lines();
  const size_t n = lines.size();
  const ui::Position cursor = app.editor.cursor();
  const size_t r = cursor.line;
  const size_t c = cursor.column;

  // Vertical scroll: the least movement that shows the cursor line.
  size_t top = app.editor_top;
  if (r < top) {
    top = r;
  } else if (r >= top + H) {
    top = r - H + 1;
  }
  top = std::min(top, n == 0 ? 0 : n - 1);
  app.editor_top = top;
  // PageUp and PageDown move by what the user sees, whatever the terminal's height.
  app.editor.set_page_height(H);
  const size_t end = std::min(n, top + H);

  const size_t gutter = std::min(decimal_digits(n) + 2, W / 2);
  const size_t text_width = W - gutter;

  // Horizontal scroll: the least movement that shows the cursor column.
  const bool cursor_visible = r >= top && r < end;
  const CursorCell cursor_at = cursor_visible ? cursor_cell(lines[r], c) : CursorCell{};
  const size_t cursor_x = cursor_at.x;
  size_t left = app.editor_left;
  if (cursor_x < left) {
    left = cursor_x;
  } else if (cursor_x + cursor_at.width > left + text_width) {
    // The whole block must fit: a wide character on the last column would
    // not be drawn at all (the cut rule), and the cursor with it.
    // (The text is at least four columns wide, so this cannot go below 0.)
    left = cursor_x + cursor_at.width - text_width;
  }
  app.editor_left = left;

  // Either layer is used only when it covers every visible line: a view half
  // coloured from a stale scan would mislead more than a plain one.
  const highlight::LineTokens& tokens = app.highlight();
  const bool use_tokens = tokens.size() >= end;
  const std::vector<std::vector<diff::CharRange>>& changed = app.changed_lines();
  const bool use_changed = changed.size() >= end;
  const std::optional<ui::Selection> selection = app.editor.selection();
  const bool searching = app.editor.search_pattern().has_value();

  const ui::Rect gutter_area(inside.x, inside.y, static_cast<int>(gutter), inside.height);
  const ui::Rect text_area(inside.x + static_cast<int>(gutter), inside.y, static_cast<int>(text_width),
                           inside.height);
  buffer.set_style(gutter_area, ui::Style{}.bg(pal::kRaised));

  for (size_t l = top; l < end; ++l) {
    const int y = inside.y + static_cast<int>(l - top);
    const bool line_changed = use_changed && !changed[l].empty();

    Layers layers;
    if (use_tokens) layers.tokens = tokens[l];
    if (use_changed) layers.changed = changed[l];
    if (searching) layers.matches = app.editor.matches(l);
    if (selection && selection->start.line <= l && l <= selection->end.line) {
      // Open-ended to the line's end; the position after it is never selected.
      const size_t from = selection->start.line == l ? selection->start.column : 0;
      const size_t to = selection->end.line == l ? selection->end.column : SIZE_MAX;
      layers.selected = std::make_pair(from, to);
    }
    if (l == r) layers.cursor = c;

    ui::Style number_style = ui::Style{}.fg(l == r ? pal::kWarm : pal::kMuted).bg(pal::kRaised);
    if (line_changed) number_style = pal::kChanged;
    const std::string number = fmt::format("{:>{}} ", l + 1, gutter > 0 ? gutter - 1 : 0);
    ui::draw_line(buffer, gutter_area.x, y, ui::Line(number, number_style), gutter_area.width);

    const VisibleLine visible = build_line(lines[l], layers, left, text_width, l == r);
    ui::draw_line(buffer, text_area.x, y, visible.line, text_area.width, visible.skip);
  }
}

}  // namespace tavrel::tui::detail
