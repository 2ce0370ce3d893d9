// A Document is one opened configuration file: where it lives, its disk
// baseline, the working copy with undo and redo, the parse result of the
// working copy, and what is needed to notice changes made behind our back.
// Documents keep no file open between operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formats/format.h"

namespace tavrel::document {

using base::Error;
using base::Result;
using formats::Field;
using formats::Format;

// Undo history bounds: at most this many revisions and this many bytes of
// text, unless only one revision is left.
inline constexpr size_t kMaxUndoRevisions = 100;
inline constexpr size_t kMaxUndoBytes = 16 * 1024 * 1024;

// A new value of the process-wide change-stamp counter (starts at 1, atomic).
uint64_t next_stamp();

// A structure tree. Trees are immutable once built and shared, so that opening
// or saving a large document does not copy its tree for `saved_fields`.
using FieldList = std::shared_ptr<const std::vector<Field>>;

// One earlier working text.
struct Revision {
  std::string text;
};

struct Document {
  std::filesystem::path path;       // as given, made absolute; links not resolved
  std::filesystem::path real_path;  // canonical path at open time
  std::string disk;                 // disk baseline, byte for byte (BOM and CR LF kept)
  std::string work;                 // working copy, same conventions
  std::string disk_digest;          // SHA-256 hex of `disk`
  FieldList fields = empty_fields();        // tree of the latest working copy that parsed; never null
  FieldList saved_fields = empty_fields();  // tree as of opening or the last save; never null
  std::vector<Revision> undo;       // earlier working copies, oldest first
  std::vector<Revision> redo;       // undone copies, the next to redo last
  std::optional<std::string> error; // syntax error of `work`; absent when it parses
  uint64_t device = 0;              // identity of the file at real_path,
  uint64_t inode = 0;               //   taken at open and at each save
  uint64_t stamp = 0;               // change stamp of the current state
  bool crlf = false;                // the text held "\r\n" when opened
  bool bom = false;                 // the text began with EF BB BF when opened
  Format format;

  static FieldList empty_fields();

  // Opens and validates a file; with no format it is inferred from the
  // canonical path, then from the given path. Writes nothing anywhere.
  static Result<Document> open_as(const std::filesystem::path& path, std::optional<Format> format);

  // Replaces the working copy, recording undo history (nothing happens when
  // `text` equals the working copy).
  void set_work(std::string text);
  // Step back or forward through the history; false when there is nothing to do.
  bool undo_step();
  bool redo_step();
  // Parses `work`, updating `fields` and `error`.
  void validate();
  // Tidies the working copy (one undoable step); false when it was already tidy.
  Result<bool> format_work();
  // Makes the working copy the disk baseline after a successful write.
  Result<void> mark_saved();
  // Succeeds when the file on disk is still the opened one with content `disk`;
  // otherwise says what changed (link target, identity, content).
  Result<void> check_external() const;
  // The file text for editor lines: BOM if `bom`, lines joined by CR LF if `crlf`, else LF.
  std::string editor_text(const std::vector<std::string>& lines) const;
};

// The editor lines of a text: leading U+FEFF removed, CR LF turned into LF,
// split at every LF (a trailing LF gives a last empty line).
std::vector<std::string> editor_lines(std::string_view text);

}  // namespace tavrel::document
