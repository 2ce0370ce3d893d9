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
using formats::FieldList;
using formats::Format;

// Working copies of at least this many bytes are checked on the background
// worker when the document was opened with Checking::Background; smaller ones
// are always checked at once, inside the call that changed them. At this size
// a YAML parse takes about 20 ms, the most a keystroke can afford.
inline constexpr size_t kBackgroundCheckBytes = 64 * 1024;

// How a document checks (parses) its working copy after a change.
enum class Checking {
  Now,         // inside the call that changed it (command line, import, tests)
  Background,  // large texts on the shared worker thread; see poll_check and settle
};

// Undo history bounds: at most this many revisions, and at most this many
// bytes stored by them all together (the `text` of each), unless only one
// revision is left. Small edits of a large file thus keep the full depth; a
// whole-text replacement such as a tidy counts the whole text it replaced.
inline constexpr size_t kMaxUndoRevisions = 100;
inline constexpr size_t kMaxUndoBytes = 16 * 1024 * 1024;

// A new value of the process-wide change-stamp counter (starts at 1, atomic).
uint64_t next_stamp();

// A structure tree. Trees are immutable once built and shared, so that opening
// or saving a large document does not copy its tree for `saved_fields`.
using SharedFields = std::shared_ptr<const FieldList>;

// One step of the history, stored as the edit that brings back the text on
// the other side of it: bytes [offset, offset + removed) of the working copy
// it applies to are replaced by `text`. The last undo revision applies to the
// working copy and gives the text before the latest change; applying it
// yields the revision that goes the other way (onto redo), and back again.
struct Revision {
  size_t offset = 0;
  size_t removed = 0;
  std::string text;  // the bytes to put back
};

// Where the working copy changed between two stamps: bytes [offset, offset +
// removed) of the older text became [offset, offset + inserted) of the newer.
// Views use it to redo only the affected lines.
struct Change {
  size_t offset = 0;
  size_t removed = 0;
  size_t inserted = 0;
};

namespace detail {
struct CheckJob;
}

struct Document {
  std::filesystem::path path;                  // as given, made absolute; links not resolved
  std::filesystem::path real_path;             // canonical path at open time
  std::string disk;                            // disk baseline, byte for byte (BOM and CR LF kept)
  std::string work;                            // working copy, same conventions
  std::string disk_digest;                     // SHA-256 hex of `disk`
  SharedFields fields = empty_fields();        // tree of the latest working copy that parsed; never null
  SharedFields saved_fields = empty_fields();  // tree as of opening or the last save; never null
  // The history: undo.size() steps back and redo.size() steps forward are
  // available. Each revision applies to the text the one after it gives (the
  // last one to `work`), so the vectors are only changed by the members below;
  // undo_text and redo_text give the texts they lead to.
  std::vector<Revision> undo;        // steps back to earlier copies, oldest first
  std::vector<Revision> redo;        // steps forward to undone copies, the next to redo last
  std::optional<std::string> error;  // syntax error of `work`; absent when it parses
  uint64_t device = 0;               // identity of the file at real_path,
  uint64_t inode = 0;                //   taken at open and at each save
  uint64_t stamp = 0;                // change stamp of the current state
  bool crlf = false;                 // the text held "\r\n" when opened
  bool bom = false;                  // the text began with EF BB BF when opened
  Format format;

  static SharedFields empty_fields();

  // Opens and validates a file; with no format it is inferred from the
  // canonical path, then from the given path. Writes nothing anywhere.
  // With Checking::Background a large text is checked on the worker thread:
  // `fields` and `error` stay empty until poll_check or settle installs it.
  static Result<Document> open_as(const std::filesystem::path& path, std::optional<Format> format,
                                  Checking checking = Checking::Now);

  // Replaces the working copy, recording undo history (nothing happens when
  // `text` equals the working copy).
  void set_work(std::string text);
  // set_work for a text whose fields the caller has already read (a field
  // edit reads its result to verify it): they are installed as they are,
  // and the text is not parsed again.
  void set_work_parsed(std::string text, FieldList parsed);
  // set_work(editor_text(lines)) for an editor whose lines [first, first +
  // new_count) replaced [first, first + old_count) of the working copy's
  // editor lines: when the working copy is exactly editor_text of its editor
  // lines (as after every editor change), only those lines are compared and
  // spliced in, instead of joining and comparing the whole text.
  void set_work_lines(const std::vector<std::string>& lines, size_t first, size_t old_count, size_t new_count);
  // Step back or forward through the history; false when there is nothing to
  // do. Should `work` have been assigned directly so that the step no longer
  // fits it, the history is dropped and nothing changes (false).
  bool undo_step();
  bool redo_step();
  // The text undo_step would give after undo.size() - i steps (i <
  // undo.size(); undo_text(0) is the oldest), and the text redo_step would give
  // after redo.size() - i steps (redo_text(0) is the newest undone copy).
  // Each builds the text from the working copy: for tests and rare callers.
  std::string undo_text(size_t i) const;
  std::string redo_text(size_t i) const;
  // Parses `work` now, updating `fields` and `error`.
  void validate();

  // ---- Background check (documents opened with Checking::Background) ----

  // The working copy changed since `fields` and `error` were last set (or the
  // tree of the saved text is still being read): both may be out of date.
  bool check_pending() const;
  // Does not block: installs a finished check if its text is still the
  // working copy (and the saved tree when it was waiting for it), cancels a
  // running check whose result would be thrown away, and starts a check of
  // the current text when one is due and none of this document's is running.
  // True when `fields`, `error` or `saved_fields` changed.
  bool poll_check();
  // Blocks until `fields`, `error` and `saved_fields` are those of the current
  // working copy: waits for a running check of it, or parses here.
  void settle();
  // The change from the text of stamp `since` to the current working copy,
  // when it is still known (the last few changes are); nothing otherwise.
  std::optional<Change> change_since(uint64_t since) const;
  // Tidies the working copy (one undoable step); false when it was already tidy.
  Result<bool> format_work();
  // Makes the working copy the disk baseline after a successful write.
  Result<void> mark_saved();
  // Succeeds when the file on disk is still the opened one with content `disk`;
  // otherwise says what changed (link target, identity, content).
  Result<void> check_external() const;
  // The working copy differs from the disk baseline. For large texts of equal
  // length the answer is remembered per stamp, so the frames of an idle editor
  // do not compare 10 MiB texts each time (every change of `work` or `disk`
  // takes a new stamp).
  bool unsaved() const;
  // The file text for editor lines: BOM if `bom`, lines joined by CR LF if `crlf`, else LF.
  std::string editor_text(const std::vector<std::string>& lines) const;

 private:
  // The working copy is editor_text(editor_lines(work)): one mark exactly when
  // `bom`, every line feed after a CR exactly when `crlf`. Remembered per stamp.
  bool in_editor_form() const;
  // set_work once the change is known and not empty: `text` becomes the
  // working copy, and only the replaced range is kept for undo.
  void commit_work(std::string text, const Change& change, std::optional<FieldList> parsed = std::nullopt);
  // Replaces bytes [offset, offset + removed) of the working copy by
  // `inserted` in place (offset + removed <= work.size()), then records the
  // change. Returns the revision that undoes it.
  Revision edit_work(size_t offset, size_t removed, std::string_view inserted);
  // After `work` changed by `change`: records it, takes a new stamp, keeps the
  // editor form known when the change could not have broken it, and checks
  // the text (or installs `parsed`).
  void work_changed(const Change& change, std::optional<FieldList> parsed = std::nullopt);
  // Pushes a revision onto undo within the bounds and forgets what was undone.
  void push_undo(Revision revision);
  // Whether `revision` applies to the working copy; when it does not, the
  // history is dropped (false).
  bool fits(const Revision& revision);
  // The one place that decides between checking now and in the background.
  void check();
  // Installs a finished job's result; true when something changed.
  bool take_finished_job();
  // Cancels the job when its result could only be thrown away; true when so.
  bool cancel_superseded_job();
  void install(Result<FieldList> parsed);

  struct StampedChange {
    uint64_t before = 0;  // stamp of the older text
    uint64_t after = 0;   // stamp of the newer text
    Change change;
  };
  bool background_ = false;                // opened with Checking::Background
  uint64_t work_version_ = 0;              // bumped by every change of `work`
  uint64_t checked_version_ = 0;           // the version `fields` and `error` belong to
  std::optional<uint64_t> saved_version_;  // version whose tree `saved_fields` still waits for
  // This document's running or finished check. Letting go of the last copy
  // (destroyed, assigned over, replaced) cancels it.
  std::shared_ptr<detail::CheckJob> job_;
  std::vector<StampedChange> changes_;  // the last few changes, oldest first
  // Where set_work_lines last found its lines, in the working copy of
  // `stamp`: line `line` starts at byte `start`, and the last `after` lines
  // take the last `tail` bytes (each with the line break before it).
  struct LineHint {
    uint64_t stamp = 0;  // 0: none
    size_t line = 0;
    size_t start = 0;
    size_t after = 0;
    size_t tail = 0;
  };
  LineHint line_hint_;
  mutable uint64_t editor_form_stamp_ = 0;  // a stamp whose working copy is in editor form (0: none)
  mutable uint64_t unsaved_stamp_ = 0;      // the stamp `unsaved_` was found for (0: none)
  mutable bool unsaved_ = false;
};

// The editor lines of a text: leading U+FEFF removed, CR LF turned into LF,
// split at every LF (a trailing LF gives a last empty line).
std::vector<std::string> editor_lines(std::string_view text);

}  // namespace tavrel::document
