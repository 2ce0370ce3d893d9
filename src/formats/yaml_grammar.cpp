/*
 * Resolves the tree-sitter YAML grammar's node types to YamlSymbol values and runs tree-sitter
 * parses. yaml_grammar builds its table on first use: each symbol id is classified by exact name,
 * and unknown named directives and scalars fall back to a suffix rule. It also records the ids of
 * the "key" and "value" fields. parse_tree works for any language: it refuses an incompatible
 * language version, links the caller's cancel flag, and returns the tree or a cancellation.
 */
#include "formats/detail/yaml_grammar.h"

#include <fmt/format.h>

#include <span>

#include "formats/detail/field_rules.h"
#include "i18n/text.h"

namespace tavrel::formats::detail {

namespace {

struct Name {
  std::string_view name;
  YamlSymbol symbol;
};

// Named node types matched by exact name; any named type not listed here falls to the suffix rules
// in classify.
constexpr Name kNamed[] = {
    {"stream", YamlSymbol::Stream},
    {"document", YamlSymbol::Document},
    {"block_node", YamlSymbol::BlockNode},
    {"flow_node", YamlSymbol::FlowNode},
    {"plain_scalar", YamlSymbol::PlainScalar},
    {"block_mapping", YamlSymbol::BlockMapping},
    {"block_mapping_pair", YamlSymbol::BlockMappingPair},
    {"block_sequence", YamlSymbol::BlockSequence},
    {"block_sequence_item", YamlSymbol::BlockSequenceItem},
    {"flow_mapping", YamlSymbol::FlowMapping},
    {"flow_pair", YamlSymbol::FlowPair},
    {"flow_sequence", YamlSymbol::FlowSequence},
    {"boolean_scalar", YamlSymbol::BooleanScalar},
    {"null_scalar", YamlSymbol::NullScalar},
    {"integer_scalar", YamlSymbol::IntegerScalar},
    {"float_scalar", YamlSymbol::FloatScalar},
    {"double_quote_scalar", YamlSymbol::DoubleQuoteScalar},
    {"single_quote_scalar", YamlSymbol::SingleQuoteScalar},
    {"block_scalar", YamlSymbol::BlockScalar},
    {"alias", YamlSymbol::Alias},
    {"anchor", YamlSymbol::Anchor},
    {"tag", YamlSymbol::Tag},
    {"comment", YamlSymbol::Comment},
    {"yaml_directive", YamlSymbol::YamlDirective},
};

// The only anonymous tokens given a role; every other anonymous token stays Other.
constexpr Name kAnonymous[] = {
    {"---", YamlSymbol::StartMarker},
    {"...", YamlSymbol::EndMarker},
    {"?", YamlSymbol::Question},
    {":", YamlSymbol::Colon},
};

// For example, a named "tag_directive" is not listed and ends with "directive", so it becomes
// OtherDirective; anonymous names never reach the suffix rules.
YamlSymbol classify(std::string_view name, bool named) {
  for (const Name& n : named ? std::span<const Name>(kNamed) : std::span<const Name>(kAnonymous)) {
    if (n.name == name) return n.symbol;
  }
  if (!named) return YamlSymbol::Other;
  if (name.ends_with("directive")) return YamlSymbol::OtherDirective;
  if (name.ends_with("scalar")) return YamlSymbol::OtherScalar;
  return YamlSymbol::Other;
}

}  // namespace

bool is_directive(YamlSymbol symbol) {
  return symbol == YamlSymbol::YamlDirective || symbol == YamlSymbol::OtherDirective;
}

const YamlGrammar& yaml_grammar() {
  // A function-local static, so the table is built once, on the first call, and every later call
  // returns the same one.
  static const YamlGrammar grammar = [] {
    YamlGrammar g;
    g.language = tree_sitter_yaml();
    const uint32_t count = ts_language_symbol_count(g.language);
    g.by_id.assign(count, YamlSymbol::Other);
    for (uint32_t i = 0; i < count; ++i) {
      const auto id = static_cast<TSSymbol>(i);
      const char* name = ts_language_symbol_name(g.language, id);
      // Symbols with no name and auxiliary symbols keep Other, as set by the assign above.
      if (name == nullptr) continue;
      const TSSymbolType type = ts_language_symbol_type(g.language, id);
      if (type == TSSymbolTypeAuxiliary) continue;
      // Only regular symbols count as named; any other non-auxiliary symbol is looked up in the
      // anonymous table.
      g.by_id[i] = classify(name, type == TSSymbolTypeRegular);
    }
    g.key = ts_language_field_id_for_name(g.language, "key", 3);
    g.value = ts_language_field_id_for_name(g.language, "value", 5);
    return g;
  }();
  return grammar;
}

Result<Tree> parse_tree(const TSLanguage* language, std::string_view text, const CancelFlag* cancel) {
  struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
  };
  const uint32_t version = ts_language_version(language);
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  // The unique_ptr deletes the parser on every return path, this refusal included.
  if (version < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || version > TREE_SITTER_LANGUAGE_VERSION ||
      !ts_parser_set_language(parser.get(), language)) {
    return Error(fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}", version,
                             TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION));
  }
  // tree-sitter reads the flag as a plain size_t, atomically.
  static_assert(sizeof(CancelFlag) == sizeof(size_t) && CancelFlag::is_always_lock_free);
  // With no flag given, the parse cannot be stopped early.
  if (cancel != nullptr) ts_parser_set_cancellation_flag(parser.get(), reinterpret_cast<const size_t*>(cancel));
  Tree tree(ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<uint32_t>(text.size())));
  // The language was accepted above, so a null tree is reported as a cancellation.
  if (!tree) return cancelled();
  return tree;
}

}  // namespace tavrel::formats::detail
