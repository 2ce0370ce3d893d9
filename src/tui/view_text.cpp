// Measuring and cutting text the way the buffer shows it.
#include "tui/detail/view_text.h"

#include <algorithm>

#include "base/unicode.h"

namespace tavrel::tui::detail {

namespace {

// Checks whether a printable ASCII byte stands as a cluster of its own, by looking at the byte
// after it.
bool plain_ascii_at(std::string_view text, size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  // A printable ASCII byte is a cluster of its own unless a combining mark follows.
  return b >= 0x20 && b < 0x7F && (pos + 1 == text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80);
}

// Covers the C0 controls, DEL and the C1 range up to 0x9F; shown_width gives these one column
// instead of asking for a grapheme width.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

// An empty cluster takes no column and a tab takes kTabColumns. An undecodable first byte or a
// control takes one column, so a lone 0x80 byte still fills one cell. Only then does the grapheme
// width decide.
int shown_width(std::string_view cluster) {
  if (cluster.empty()) return 0;
  if (cluster == "\t") return static_cast<int>(kTabColumns);
  const base::Decoded first = base::decode_utf8(cluster, 0);
  if (!first.valid || is_control(first.code)) return 1;
  return base::grapheme_width(cluster);
}

size_t cluster_end(std::string_view text, size_t pos) {
  return plain_ascii_at(text, pos) ? pos + 1 : base::next_grapheme_end(text, pos);
}

size_t plain_ascii_run(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
         static_cast<unsigned char>(text[end]) < 0x7F) {
    ++end;
  }
  // Stepping back leaves the run's last character to the cluster walk, since a following non-ASCII
  // byte may be a combining mark joining it: "ab" then U+0301 gives a run of 1.
  if (end < text.size() && end > pos && static_cast<unsigned char>(text[end]) >= 0x80) --end;
  return end - pos;
}

// Returns a byte offset. A wide cluster that straddles the limit is taken whole: with 3 columns,
// "ab" then a wide character ends past all three clusters, at width 4.
size_t prefix_for_columns(std::string_view text, size_t columns) {
  size_t width = 0;
  size_t pos = 0;
  while (pos < text.size() && width < columns) {
    const size_t run = plain_ascii_run(text, pos);
    if (run > 0) {
      const size_t take = std::min(run, columns - width);
      width += take;
      pos += take;
      continue;
    }
    const size_t end = base::next_grapheme_end(text, pos);
    width += static_cast<size_t>(shown_width(text.substr(pos, end - pos)));
    pos = end;
  }
  return pos;
}

std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out.append(kTabColumns, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace tavrel::tui::detail
