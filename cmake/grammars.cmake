# tree-sitter grammar sources for YAML and JSON come from the npm registry
# (package.json pins them; scripts/setup runs npm ci). Until they are present
# this defines an empty library so the rest of the build still works.
add_library(tavrel_grammars INTERFACE)
