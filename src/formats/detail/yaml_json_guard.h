// A guard that runs over a YAML text before tree-sitter does: the tree-sitter
// runtime crashes (an invalid free) once some 65,535 collections are open at
// the same time, as with 100,000 unclosed "[" or "- - - ...". Internal to the
// YAML and JSON reader.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrel::formats::detail {

// Nesting beyond this many open collections is refused before parsing. Far above
// the 128 levels that a readable document may have, far below the crash.
inline constexpr size_t kFlowGuardLimit = 1024;

// True when `text` may open more than kFlowGuardLimit collections at once. One
// linear pass that follows YAML's lexical structure: flow brackets and block
// indicators that can open a collection count; quoted scalars, comments, plain
// scalars and block scalars are text, and text counts only by the nesting of
// the brackets inside it, so that it cannot hide a nesting that tree-sitter
// would build. Ordinary documents are never refused.
bool exceeds_flow_depth(std::string_view text);

}  // namespace tavrel::formats::detail
