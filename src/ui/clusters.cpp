// Cell text: grapheme clusters from base, with controls and invalid bytes
// made visible and zero-width clusters folded into the cell before them.
#include "ui/detail/clusters.h"

#include "base/unicode.h"

namespace tavrel::ui::detail {

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// A cluster that must not reach the terminal as it stands.
bool unprintable(std::string_view cluster) {
  return is_control(base::decode_utf8(cluster, 0).code) || base::find_invalid_utf8(cluster).has_value();
}

}  // namespace

CellText next_cell_text(std::string_view text, size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b >= 0x20 && b < 0x7F && (pos + 1 == text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80)) {
    return CellText{text.substr(pos, 1), 1, pos + 1};  // ASCII that no combining mark follows
  }
  size_t end = base::next_grapheme_end(text, pos);
  const std::string_view cluster = text.substr(pos, end - pos);
  if (unprintable(cluster)) return CellText{kReplacement, 1, end};
  const int width = base::grapheme_width(cluster);
  if (width == 0) return CellText{cluster, 0, end};
  // Zero-width clusters (a zero-width space, a stray joiner) stay with this cell.
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
    const size_t next = base::next_grapheme_end(text, end);
    const std::string_view more = text.substr(end, next - end);
    if (unprintable(more) || base::grapheme_width(more) != 0) break;
    end = next;
  }
  return CellText{text.substr(pos, end - pos), width, end};
}

}  // namespace tavrel::ui::detail
