// The floor under the YAML and JSON readers: the tree-sitter parse alone, with
// the same grammars and runtime, timed by bench/peers.sh as one process.
//
//   bench_ts_parse yaml|json FILE
//
// Reads the file, parses it once, and reports whether the tree has an error.
#include <tree_sitter/api.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

extern "C" const TSLanguage* tree_sitter_json(void);
extern "C" const TSLanguage* tree_sitter_yaml(void);

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "yaml") != 0 && std::strcmp(argv[1], "json") != 0)) {
    std::fprintf(stderr, "usage: %s yaml|json FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, std::strcmp(argv[1], "yaml") == 0 ? tree_sitter_yaml() : tree_sitter_json());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  const bool error = tree == nullptr || ts_node_has_error(ts_tree_root_node(tree));
  std::printf("%s\n", error ? "syntax error" : "ok");
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  return 0;
}
