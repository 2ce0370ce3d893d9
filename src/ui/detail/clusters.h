// Internal to ui: walking text as the cells it will occupy. Shared by the
// buffer's writers, line drawing and wrapping, so that all three agree on
// every width.
#pragma once

#include <string_view>

namespace tavrel::ui::detail {

// One cell's worth of text: a grapheme cluster together with any zero-width
// clusters that follow it.
struct CellText {
  std::string_view shown;  // what goes into the cell (U+FFFD for controls and invalid bytes)
  int width;               // 1 or 2; 0 only for zero-width clusters at the very start of a text
  size_t end;              // byte offset just past this piece in the text
};

// The piece of `text` starting at byte `pos` (pos < text.size()).
CellText next_cell_text(std::string_view text, size_t pos);

}  // namespace tavrel::ui::detail
