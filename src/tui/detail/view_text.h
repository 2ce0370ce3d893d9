// Text helpers shared by the editing views (structure, source, compare):
// measuring a cluster as the buffer will show it, expanding tabs, and cutting
// a long text down to the part that can reach the screen. Internal to tui.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::tui::detail {

// A tab is shown as this many spaces in every view.
inline constexpr size_t kTabColumns = 4;

// Columns one grapheme cluster takes on screen: a tab counts kTabColumns,
// a control character or an invalid byte one (the buffer shows U+FFFD in its
// place), anything else its display width.
int shown_width(std::string_view cluster);

// The end of the cluster that starts at byte `pos` (pos < text.size()).
size_t cluster_end(std::string_view text, size_t pos);

// The length of the run of printable ASCII bytes at `pos` that are clusters
// of their own (one column, one character each): a run that a non-ASCII byte
// follows leaves out its last byte, which may carry a combining mark.
size_t plain_ascii_run(std::string_view text, size_t pos);

// The byte length of the shortest prefix of `text` that is at least
// `columns` columns wide (measured as shown_width does), ending at a cluster
// boundary; the whole length when the text is narrower. Lets a view build a
// row from a 10 MiB line without copying what lies past the screen's edge.
size_t prefix_for_columns(std::string_view text, size_t columns);

// The text with every tab replaced by kTabColumns spaces.
std::string expand_tabs(std::string_view text);

// The text without its trailing carriage returns and line feeds.
std::string_view without_line_end(std::string_view text);

}  // namespace tavrel::tui::detail
