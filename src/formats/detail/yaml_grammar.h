// tree-sitter for the readers and the printer: the YAML grammar's node types
// that the program tells apart, resolved once into a table by symbol id, and
// the one parser set-up (language version check, RAII over parser and tree).
// Internal to formats.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>
#include <vector>

#include "formats/format.h"

extern "C" const TSLanguage* tree_sitter_yaml(void);
extern "C" const TSLanguage* tree_sitter_json(void);

namespace tavrel::formats::detail {

// ---- The YAML grammar -------------------------------------------------------

// Node types of the YAML grammar (named ones unless noted).
enum class YamlSymbol : uint8_t {
  Other,              // anything not listed here
  Stream,             // "stream": the whole text
  Document,           // "document"
  BlockNode,          // "block_node": a wrapper that may carry properties
  FlowNode,           // "flow_node": a wrapper that may carry properties
  PlainScalar,        // "plain_scalar": a wrapper around a typed plain scalar
  BlockMapping,       // "block_mapping"
  BlockMappingPair,   // "block_mapping_pair"
  BlockSequence,      // "block_sequence"
  BlockSequenceItem,  // "block_sequence_item"
  FlowMapping,        // "flow_mapping"
  FlowPair,           // "flow_pair"
  FlowSequence,       // "flow_sequence"
  BooleanScalar,      // "boolean_scalar"
  NullScalar,         // "null_scalar"
  IntegerScalar,      // "integer_scalar"
  FloatScalar,        // "float_scalar"
  DoubleQuoteScalar,  // "double_quote_scalar"
  SingleQuoteScalar,  // "single_quote_scalar"
  OtherScalar,        // any other type ending in "scalar" ("string_scalar", "timestamp_scalar")
  BlockScalar,        // "block_scalar"
  Alias,              // "alias"
  Anchor,             // "anchor"
  Tag,                // "tag"
  Comment,            // "comment"
  YamlDirective,      // "yaml_directive"
  OtherDirective,     // any other type ending in "directive"
  StartMarker,        // "---" (anonymous)
  EndMarker,          // "..." (anonymous)
  Question,           // "?" (anonymous)
  Colon,              // ":" (anonymous)
};

bool is_directive(YamlSymbol symbol);

struct YamlGrammar {
  const TSLanguage* language = nullptr;
  std::vector<YamlSymbol> by_id;  // indexed by symbol id
  TSFieldId key = 0;              // a mapping entry's "key" field
  TSFieldId value = 0;            // a mapping entry's "value" field

  YamlSymbol symbol(TSNode node) const {
    const TSSymbol id = ts_node_symbol(node);
    return id < by_id.size() ? by_id[id] : YamlSymbol::Other;
  }
};

// The table, built on first use; it never changes afterwards.
const YamlGrammar& yaml_grammar();

// ---- Parsing ----------------------------------------------------------------

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// The syntax tree of `text` in `language`. Fails (1) with tree-sitter's
// "Incompatible language version…" message when the grammar's ABI version is
// one this runtime cannot load, (2) with "Parsing was cancelled" when no tree
// comes back (also when `cancel` was set). The parser is released before returning.
Result<Tree> parse_tree(const TSLanguage* language, std::string_view text, const CancelFlag* cancel = nullptr);

}  // namespace tavrel::formats::detail
