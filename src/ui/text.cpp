// Styled lines: measuring, drawing with the cut rule, and wrapping at spaces.
#include "ui/text.h"

#include <algorithm>

#include "ui/detail/clusters.h"

namespace tavrel::ui {

size_t Line::width() const {
  size_t total = 0;
  for (const Span& span : spans) {
    for (size_t pos = 0; pos < span.text.size();) {
      const detail::CellText piece = detail::next_cell_text(span.text, pos);
      total += static_cast<size_t>(piece.width);
      pos = piece.end;
    }
  }
  return total;
}

std::string Line::text() const {
  std::string out;
  for (const Span& span : spans) out += span.text;
  return out;
}

std::vector<Line> lines_from_text(std::string_view text, Style style) {
  std::vector<Line> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(std::string(text.substr(start, end == std::string_view::npos ? end : end - start)), style);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

int draw_line(Buffer& buffer, int x, int y, const Line& line, int max_width, int skip) {
  if (max_width <= 0) return x;
  const long limit = std::min<long>(buffer.area().right(), static_cast<long>(x) + max_width);
  long col = 0;  // column within the line
  int out = x;   // column within the buffer
  for (const Span& span : line.spans) {
    const Style style = line.style.patch(span.style);
    for (size_t pos = 0; pos < span.text.size();) {
      const detail::CellText piece = detail::next_cell_text(span.text, pos);
      pos = piece.end;
      const int w = piece.width;
      if (w == 0) continue;
      if (col + w <= skip) {
        col += w;
        continue;
      }
      if (col < skip) {
        // Half of a wide cluster scrolled out on the left: blank the visible half.
        for (long k = skip; k < col + w; ++k) {
          if (out + 1 > limit) return out;
          buffer.set_cluster(out, y, " ", 1, style);
          ++out;
        }
        col += w;
        continue;
      }
      if (out + w > limit) return out;
      buffer.set_cluster(out, y, piece.shown, w, style);
      out += w;
      col += w;
    }
  }
  return out;
}

namespace {

struct Piece {
  size_t span;
  size_t begin;  // byte range in the span's text
  size_t end;
  int width;
  bool space;
};

// Turns a run of pieces back into spans, one per stretch of the same span.
Line build_line(const Line& source, const std::vector<Piece>& pieces, size_t from, size_t to) {
  Line out;
  out.style = source.style;
  size_t i = from;
  while (i < to) {
    size_t j = i + 1;
    while (j < to && pieces[j].span == pieces[i].span) ++j;
    const Span& span = source.spans[pieces[i].span];
    out.spans.push_back(Span{span.text.substr(pieces[i].begin, pieces[j - 1].end - pieces[i].begin), span.style});
    i = j;
  }
  return out;
}

std::vector<Piece> pieces_of(const Line& line) {
  std::vector<Piece> pieces;
  for (size_t s = 0; s < line.spans.size(); ++s) {
    const std::string& text = line.spans[s].text;
    for (size_t pos = 0; pos < text.size();) {
      const detail::CellText piece = detail::next_cell_text(text, pos);
      pieces.push_back(Piece{s, pos, piece.end, piece.width, piece.end - pos == 1 && text[pos] == ' '});
      pos = piece.end;
    }
  }
  return pieces;
}

}  // namespace

std::vector<Line> wrap_clusters(const Line& line, int width) {
  if (width <= 0) return {line};
  const std::vector<Piece> pieces = pieces_of(line);
  std::vector<Line> rows;
  size_t row_start = 0;
  long row_width = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (row_width + pieces[i].width > width && row_start < i) {
      rows.push_back(build_line(line, pieces, row_start, i));
      row_start = i;
      row_width = 0;
    }
    row_width += pieces[i].width;
  }
  rows.push_back(build_line(line, pieces, row_start, pieces.size()));
  return rows;
}

std::vector<Line> wrap_line(const Line& line, int width) {
  if (width <= 0) return {line};
  const std::vector<Piece> pieces = pieces_of(line);

  std::vector<Line> rows;
  const size_t n = pieces.size();
  size_t row_start = 0;
  long row_width = 0;
  auto close_row = [&](size_t at) {
    rows.push_back(build_line(line, pieces, row_start, at));
    row_start = at;
    row_width = 0;
  };

  size_t i = 0;
  while (i < n) {
    if (pieces[i].space) {
      // Spaces hang at the end of a row even past its edge; they never start one.
      row_width += pieces[i].width;
      ++i;
      continue;
    }
    size_t j = i;
    long word_width = 0;
    while (j < n && !pieces[j].space) word_width += pieces[j++].width;
    if (row_width + word_width <= width) {
      row_width += word_width;
      i = j;
      continue;
    }
    if (word_width <= width && row_start < i) {
      close_row(i);  // the word fits on a row of its own
      continue;
    }
    // Wider than a whole row: break between clusters, filling the current row first.
    for (; i < j; ++i) {
      if (row_width + pieces[i].width > width && row_start < i) close_row(i);
      row_width += pieces[i].width;
    }
  }
  close_row(n);
  return rows;
}

}  // namespace tavrel::ui
