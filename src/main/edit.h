// Scripted edits (--get, --set): naming a field from the command line, and
// changing values in the working copy through the same in-place replacement
// as the editor's structure view. Saving and printing are the caller's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document/document.h"
#include "formats/format.h"

namespace tavrel::main {

// One --set argument: the field's path as typed, and the new value.
struct Assignment {
  std::string path;
  std::string value;
};

// Splits "PATH=VALUE". A path given as a JSON array ends at its closing
// bracket, so its segments may hold "="; a dotted name ends at the first "=".
base::Result<Assignment> parse_assignment(std::string_view text);

// The field's dotted name: segments joined by ".", an index segment such as
// "[0]" joined without the dot (server.ports[0]).
std::string dotted_name(const std::vector<std::string>& segments);

// The field `path` names: a JSON array of segments as --fields prints it
// (the first field with exactly that path), or a dotted name, which must name
// exactly one field. Fails when nothing matches or a dotted name is ambiguous.
// The field read in place: valid while `fields` lives.
base::Result<formats::FieldRef> find_field(const formats::FieldList& fields, std::string_view path);

// Applies the assignments in order to the working copy, each through
// replace_value on the text the previous one left; all or nothing: on the
// first failure the working copy is put back. Returns one report line per
// assignment (set, or already equal). The document must parse.
base::Result<std::vector<std::string>> apply_assignments(document::Document& document,
                                                         const std::vector<Assignment>& assignments);

}  // namespace tavrel::main
