// The operations that App::handle shares with the prompt actions, the
// comparison and the import flow, each implemented in the file named above
// its group. Internal to the app module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace tavrel::app::detail {

// ---- Prompt actions (prompt_actions.cpp) ----------------------------------------

// Runs what accepting a prompt of `kind` with `value` does (the prompt is
// already closed). `value` is the input's lines joined by "\n", or "" for a
// confirmation. Returns the action's first error.
Result<void> accept_prompt(App& app, PromptKind kind, std::string value);

// ---- Comparison (compare.cpp) --------------------------------------------------------

// Compares the working copy with the disk baseline (no id) or a snapshot, with
// default flags, selects hunk 0 and shows Compare.
Result<void> compare_with(App& app, const std::optional<std::string>& snapshot_id);
// Recomputes the open comparison from the current left text (the working copy,
// or the disk baseline while left_is_disk) and the captured right text,
// keeping the hunk selection within range. Nothing without a comparison.
void refresh_compare(App& app);
// Selects hunk `index` and scrolls it three rows below the top.
void select_hunk(CompareView& view, size_t index);
// Opens (or replaces) the version picker.
Result<void> open_version_picker(App& app);
// Switches the right-hand version one step older or newer.
Result<void> step_version(App& app, bool older);
// F7 on Compare: copies the selected right-hand hunk into the working copy.
Result<void> apply_selected_hunk(App& app);
// The Compare screen's own table. Returns false for keys it leaves to the
// fallback table.
Result<bool> handle_compare_key(App& app, const term::Key& key);
// The version picker's table (it is open).
Result<void> handle_version_picker(App& app, const term::Key& key);
// Compares with a version from the picker or a step: on Compare the left side,
// layout and folding stay as they were; elsewhere as compare_with. A failure
// leaves the previous comparison as it was.
Result<void> choose_version(App& app, const std::optional<std::string>& snapshot_id);
// Scrolls so that the first row whose left or right line contains `needle`
// (case-sensitive) is the top row; nothing moves when no row does.
void scroll_to_match(CompareView& view, std::string_view needle);
// The content of snapshot `id` of the document's file (read and verified by
// the store), refused when it is not UTF-8, since it becomes a working copy.
Result<std::string> read_snapshot_text(App& app, const document::Document& document, const std::string& id);

// ---- Import (import_flow.cpp) -------------------------------------------------------

// The import preview's table (it is open).
Result<void> handle_import_preview(App& app, const term::Key& key);
// Opens the file-name filter input of an import from `dir` in `mode`, holding
// `text`, titled with an example for the mode.
void open_import_filter_prompt(App& app, const fs::path& dir, import::PatternMode mode, std::string_view text);

}  // namespace tavrel::app::detail
