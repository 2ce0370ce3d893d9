// The four readers behind parse. Each gets the text after any byte-order mark
// and returns fields with spans into that text (parse shifts them).
#pragma once

#include <string_view>
#include <vector>

#include "formats/format.h"

namespace tavrel::formats::detail {

// YAML through tree-sitter's YAML grammar.
Result<std::vector<Field>> read_yaml(std::string_view text);
// JSON from the strict JSON check's own pass.
Result<std::vector<Field>> read_json(std::string_view text);
// JSON through the strict check and then tree-sitter's JSON grammar, with the
// builder the YAML reader uses: the oracle that read_json is tested against.
Result<std::vector<Field>> read_json_with_tree_sitter(std::string_view text);
Result<std::vector<Field>> read_xml(std::string_view text);
Result<std::vector<Field>> read_ini(std::string_view text);

}  // namespace tavrel::formats::detail
