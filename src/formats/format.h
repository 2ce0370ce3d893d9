// The format model: the Format enumeration with its detection, the Field record
// of a structure tree, and parse, the single entry point that turns a document
// text into its fields or one failure message. parse is also the program's
// syntax check: a text is valid exactly when parse succeeds.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formats/fields.h"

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

// Builds a field the way every reader does: label copied from the path,
// sensitive computed from it.
Field make_field(std::vector<std::string> path, std::string value, Kind kind, uint64_t start, uint64_t end,
                 bool container, bool editable);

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
// Setting `cancel` (non-zero, from another thread) makes a running parse fail
// soon with "Parsing was cancelled".
using CancelFlag = std::atomic<size_t>;
Result<FieldList> parse(Format format, std::string_view text, const CancelFlag* cancel = nullptr);

}  // namespace tavrel::formats
