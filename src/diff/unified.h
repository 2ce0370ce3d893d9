// The unified diff of two texts as `diff -u` prints it: "---" and "+++"
// header lines, then hunks of changed lines with `context` lines of equal
// text around them, each under an "@@ -a,b +c,d @@" line. A line that does
// not end with a line feed is followed by "\ No newline at end of file", so
// that patch tools restore the text byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::diff {

// The patch that turns `old_text` into `new_text`, labelled `old_label` and
// `new_label`; empty when the texts are equal. The line difference may search
// for kLineBudget, then settles for a coarser (still correct) patch.
std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                         std::string_view new_label, size_t context = 3);

}  // namespace tavrel::diff
