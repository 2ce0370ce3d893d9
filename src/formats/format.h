// The format model: the Format enumeration with its detection, the Field record
// of a structure tree, and parse, the single entry point that turns a document
// text into its fields or one failure message. parse is also the program's
// syntax check: a text is valid exactly when parse succeeds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrel::formats {

using base::Error;
using base::Result;

// Documents and formatted output are limited to this many bytes (10 MiB).
inline constexpr size_t kMaxDocumentBytes = 10 * 1024 * 1024;
// Structure trees are limited to this many levels.
inline constexpr size_t kMaxDepth = 128;

// ---- Format -----------------------------------------------------------------

class Format {
 public:
  enum Value : uint8_t { Yaml, Json, Xml, Ini };

  constexpr Format(Value value = Yaml) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // From the extension of the path's last component (yaml, yml, json, xml, ini;
  // ASCII case-insensitive). Fails with the unsupported-extension message.
  static Result<Format> infer(const std::filesystem::path& path);
  // From a typed name such as " Yml ": trimmed, lower-cased, then inferred as "file.{name}".
  static Result<Format> from_name(std::string_view name);

  // "YAML", "JSON", "XML" or "INI".
  std::string_view name() const;

 private:
  Value value_;
};

// ---- Field ------------------------------------------------------------------

// One node of a structure tree. Spans are byte offsets into the text given to
// parse, byte-order mark included.
struct Field {
  std::vector<std::string> path;  // segments from the root to this node
  std::string label;              // copy of the last segment ("" for an empty path)
  std::string value;              // the value as shown and edited; "" for containers
  std::string kind;               // "object", "array", "string", "number", ...
  uint64_t start = 0;             // where the node's source text begins
  uint64_t end = 0;               // one past the node's source text
  bool container = false;         // can have child fields
  bool editable = false;          // structure mode may replace the value in place
  bool sensitive = false;         // the value is masked on screen

  // The path as a compact JSON array of strings, e.g. ["server","port"].
  std::string id() const;

  bool operator==(const Field&) const = default;
};

// Builds a field the way every reader does: label copied from the path,
// sensitive computed from it.
Field make_field(std::vector<std::string> path, std::string value, std::string kind, uint64_t start,
                 uint64_t end, bool container, bool editable);

// True when some segment, fully lower-cased, contains "password", "secret",
// "apikey" or "token".
bool is_sensitive_path(const std::vector<std::string>& path);

// The shared unquoting rule for keys and string values: apostrophe-quoted text
// loses all leading and trailing apostrophes and has doubled ones halved; a
// double-quoted text is decoded as a JSON string literal (or, if that fails,
// loses its leading and trailing double quotes); anything else is kept.
std::string unquote(std::string_view text);

// ---- parse ------------------------------------------------------------------

// The ordered (pre-order) fields of `text`, or one failure message in the
// current language. Checks the 10 MiB limit, skips a UTF-8 byte-order mark
// (spans still count it) and dispatches to the format's reader. Keeps no state.
Result<std::vector<Field>> parse(Format format, std::string_view text);

}  // namespace tavrel::formats
