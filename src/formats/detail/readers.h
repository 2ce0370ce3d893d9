// The four readers behind parse. Each gets the text after any byte-order mark
// and returns fields with spans into that text (parse shifts them). A set
// cancel flag makes them fail with cancelled() soon.
#pragma once

#include <string_view>
#include <vector>

#include "formats/format.h"

namespace tavrel::formats::detail {

// YAML through tree-sitter's YAML grammar.
Result<FieldList> read_yaml(std::string_view text, const CancelFlag* cancel = nullptr);
// JSON from the strict JSON check's own pass.
Result<FieldList> read_json(std::string_view text, const CancelFlag* cancel = nullptr);
// JSON through the strict check and then tree-sitter's JSON grammar, with the
// builder the YAML reader uses: the oracle that read_json is tested against.
Result<FieldList> read_json_with_tree_sitter(std::string_view text);
Result<FieldList> read_xml(std::string_view text, const CancelFlag* cancel = nullptr);
Result<FieldList> read_ini(std::string_view text, const CancelFlag* cancel = nullptr);

}  // namespace tavrel::formats::detail
