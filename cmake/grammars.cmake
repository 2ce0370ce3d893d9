# The YAML and JSON grammars: C sources from the npm registry (package.json and
# package-lock.json pin them; scripts/setup runs npm ci), compiled here into the
# static library tavrel_grammars. The YAML scanner is compiled from a copy made
# by scripts/patch-grammars, which widens its 16-bit row and column counters.
set(TAVREL_JSON_GRAMMAR ${PROJECT_SOURCE_DIR}/node_modules/tree-sitter-json/src)
set(TAVREL_YAML_GRAMMAR ${PROJECT_SOURCE_DIR}/node_modules/@tree-sitter-grammars/tree-sitter-yaml/src)

if(EXISTS ${TAVREL_JSON_GRAMMAR}/parser.c AND EXISTS ${TAVREL_YAML_GRAMMAR}/parser.c
   AND EXISTS ${TAVREL_YAML_GRAMMAR}/scanner.c)
  set(patched_scanner ${CMAKE_BINARY_DIR}/grammars/yaml/scanner.c)
  add_custom_command(
    OUTPUT ${patched_scanner}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/patch-grammars ${TAVREL_YAML_GRAMMAR}/scanner.c ${patched_scanner}
    DEPENDS ${TAVREL_YAML_GRAMMAR}/scanner.c ${PROJECT_SOURCE_DIR}/scripts/patch-grammars
    COMMENT "Widening the counters of the YAML grammar's scanner"
    VERBATIM)
  add_library(tavrel_grammars STATIC
    ${TAVREL_JSON_GRAMMAR}/parser.c ${TAVREL_YAML_GRAMMAR}/parser.c ${patched_scanner})
  # The copied scanner still includes its headers and schema from the grammar's own folder.
  set_source_files_properties(${patched_scanner} PROPERTIES INCLUDE_DIRECTORIES ${TAVREL_YAML_GRAMMAR})
  # Generated tables: the default optimisation compiles them in seconds; their
  # warnings are not ours to fix.
  target_compile_options(tavrel_grammars PRIVATE -O2 -w)
  set_target_properties(tavrel_grammars PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
  # Re-run CMake when npm ci brings another version of the grammars.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/package-lock.json)
else()
  message(FATAL_ERROR "tree-sitter grammar sources are missing (node_modules/); run ./scripts/setup first.")
endif()
