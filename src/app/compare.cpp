// The comparison operations of the application: opening a comparison of the
// working copy with the disk baseline or a snapshot, recomputing it, choosing
// and stepping the right-hand version, moving through hunks and rows,
// applying one hunk, and the key tables of the Compare screen and the version
// picker. In that order.
#include <algorithm>
#include <limits>

#include "app/detail/actions.h"
#include "base/unicode.h"
#include "i18n/text.h"

namespace tavrel::app::detail {

namespace {

using term::KeyCode;

// Rows moved by PageUp and PageDown on Compare.
constexpr size_t kComparePage = 12;
// Columns moved by Left and Right.
constexpr uint16_t kHorizontalStep = 8;
// Rows moved by PageUp and PageDown in the version picker.
constexpr size_t kPickerPage = 10;
// A selected hunk is shown this many rows below the top.
constexpr size_t kHunkContextRows = 3;

Error no_document() { return Error(i18n::tr("No file is open", "尚未開啟檔案")); }
Error no_comparison() { return Error(i18n::tr("No comparison is open", "未開啟比對")); }

std::string disk_label() { return i18n::tr("Disk baseline from when the file was opened", "開啟時的磁碟基準"); }

// The first eight characters of a snapshot id, as ids are shown.
std::string short_id(std::string_view id) { return std::string(id.substr(0, 8)); }

// Index of the final row, or 0 when there are no rows, so callers can clamp to it without the
// subtraction wrapping below zero.
size_t last_row(const CompareView& view) {
  return view.comparison.rows.empty() ? 0 : view.comparison.rows.size() - 1;
}

// Never moves past the ends. Down adds at most last_row and then clamps to last_row: with 20 rows,
// scroll 15 and a step of 12, the result is min(19, 27) = 19. Up stops at 0 instead of wrapping:
// scroll 5 with a step of 12 gives 0.
void scroll_by(CompareView& view, size_t rows, bool down) {
  if (down) {
    view.scroll = std::min(last_row(view), view.scroll + std::min(rows, last_row(view)));
  } else {
    view.scroll = view.scroll > rows ? view.scroll - rows : 0;
  }
}

// Saturates instead of wrapping the 16-bit column: 65530 plus 8 gives 65535, and 5 minus 8 gives
// 0.
void hscroll_by(CompareView& view, bool right) {
  constexpr uint16_t kMax = std::numeric_limits<uint16_t>::max();
  if (right) {
    view.hscroll =
        view.hscroll > kMax - kHorizontalStep ? kMax : static_cast<uint16_t>(view.hscroll + kHorizontalStep);
  } else {
    view.hscroll = view.hscroll > kHorizontalStep ? static_cast<uint16_t>(view.hscroll - kHorizontalStep) : 0;
  }
}

// Same pattern as last_row: 0 with no hunks, so select_hunk and refresh_compare can clamp an index
// to it.
size_t last_hunk(const CompareView& view) {
  return view.comparison.hunks.empty() ? 0 : view.comparison.hunks.size() - 1;
}

// At hunk 0 the previous hunk stays 0. The next hunk relies on select_hunk clamping, so at the
// last hunk the selection does not move.
void previous_hunk(CompareView& view) { select_hunk(view, view.selected_hunk > 0 ? view.selected_hunk - 1 : 0); }
void next_hunk(CompareView& view) { select_hunk(view, view.selected_hunk + 1); }

// The draft is flushed first. If the flush fails, the error is returned and quit stays false, so
// the application keeps running.
Result<void> quit(App& app) {
  if (Result<void> flushed = app.flush_draft(); !flushed) return flushed;
  app.quit = true;
  return {};
}

}  // namespace

// ---- Opening and recomputing ---------------------------------------------------------

Result<std::string> read_snapshot_text(App& app, const document::Document& document, const std::string& id) {
  // The store's read comes first. Its error is passed on unchanged, and only a successful read is
  // checked for UTF-8.
  Result<std::string> content = app.store.read_snapshot(document.real_path, id);
  if (!content) return std::move(content).error();
  // The byte offset of the first invalid sequence becomes the nested cause under the user-facing
  // message.
  if (std::optional<size_t> bad = base::find_invalid_utf8(*content)) {
    return Error(i18n::tr("Only UTF-8 is supported; the original file was left untouched",
                          "目前支援 UTF-8；未修改原始檔案"),
                 Error(i18n::tr("invalid UTF-8 at byte {}", "第 {} 位元組不是有效的 UTF-8", *bad)));
  }
  return content;
}

Result<void> compare_with(App& app, const std::optional<std::string>& snapshot_id) {
  if (!app.document) return no_document();
  const document::Document& doc = *app.document;

  // Everything is read before the view is touched, so a failure leaves the
  // previous comparison on screen.
  CompareView view;
  if (!snapshot_id) {
    view.right_text = doc.disk;
    view.right_label = disk_label();
  } else {
    // The snapshot text is read first, then the listing is used only to find its creation time for
    // the label.
    Result<std::string> content = read_snapshot_text(app, doc, *snapshot_id);
    if (!content) return std::move(content).error();
    Result<std::vector<storage::Snapshot>> listed = app.store.snapshots(doc.real_path);
    if (!listed) return std::move(listed).error();
    std::string time;
    for (const storage::Snapshot& snapshot : *listed) {
      if (snapshot.id == *snapshot_id) {
        // Keeps at most the first 19 characters of `created`. If the id is not in the listing,
        // `time` stays empty and the label still shows the short id.
        time = snapshot.created.substr(0, std::min<size_t>(19, snapshot.created.size()));
        break;
      }
    }
    view.right_text = std::move(*content);
    view.right_label = i18n::tr("Backup {} · {}", "備份 {} · {}", short_id(*snapshot_id), time);
    view.right_version = snapshot_id;
  }
  // A fresh view always compares against the working copy, since a new CompareView starts with
  // left_is_disk at its default.
  view.comparison = diff::Comparison::create(doc.work, view.right_text);
  select_hunk(view, 0);
  app.compare = std::move(view);
  app.screen = Screen::Compare;
  return {};
}

// The right text is the one captured when the comparison was opened, not read again, so only the
// left side can change here.
void refresh_compare(App& app) {
  if (!app.document || !app.compare) return;
  CompareView& view = *app.compare;
  const std::string& left = view.left_is_disk ? app.document->disk : app.document->work;
  view.comparison = diff::Comparison::create(left, view.right_text);
  // Keeps the same hunk number within range. With 5 hunks and hunk 4 selected, a recompute that
  // leaves 4 hunks selects hunk 3.
  select_hunk(view, std::min(view.selected_hunk, last_hunk(view)));
}

// With no hunks, both the selection and the scroll reset to 0.
void select_hunk(CompareView& view, size_t index) {
  if (view.comparison.hunks.empty()) {
    view.selected_hunk = 0;
    view.scroll = 0;
    return;
  }
  view.selected_hunk = std::min(index, last_hunk(view));
  const size_t first_row = view.comparison.hunks[view.selected_hunk].first_row;
  // Leaves context above the hunk: a hunk starting at row 10 scrolls to 7, and one at row 2
  // scrolls to 0.
  view.scroll = first_row > kHunkContextRows ? first_row - kHunkContextRows : 0;
}

void scroll_to_match(CompareView& view, std::string_view needle) {
  const diff::Comparison& c = view.comparison;
  // Linear scan from the top. A row whose left or right index is empty has that side skipped, so
  // one-sided rows match on their single line.
  for (size_t i = 0; i < c.rows.size(); ++i) {
    const diff::Row& row = c.rows[i];
    const bool in_left = row.left && c.left_lines[*row.left].find(needle) != std::string_view::npos;
    const bool in_right = row.right && c.right_lines[*row.right].find(needle) != std::string_view::npos;
    if (in_left || in_right) {
      view.scroll = i;
      return;
    }
  }
}

// ---- Choosing the right-hand version ----------------------------------------------------

Result<void> open_version_picker(App& app) {
  if (!app.document) return no_document();
  Result<std::vector<storage::Snapshot>> listed = app.store.snapshots(app.document->real_path);
  if (!listed) return std::move(listed).error();

  // Slot 0 of `selected` is the disk baseline, and slot k+1 is the snapshot at k. Without an open
  // comparison showing a snapshot, or when that snapshot is no longer listed, the picker starts at
  // 0.
  VersionPicker picker;
  picker.rows = std::move(*listed);
  if (app.screen == Screen::Compare && app.compare && app.compare->right_version) {
    for (size_t k = 0; k < picker.rows.size(); ++k) {
      if (picker.rows[k].id == *app.compare->right_version) {
        picker.selected = k + 1;
        break;
      }
    }
  }
  app.version_picker = std::move(picker);
  return {};
}

Result<void> choose_version(App& app, const std::optional<std::string>& snapshot_id) {
  // Outside Compare, or with no comparison open, the view is built with default flags.
  if (app.screen != Screen::Compare || !app.compare) return compare_with(app, snapshot_id);

  // compare_with replaces the whole view with defaults, so the three flags are saved before it
  // runs and restored after. If compare_with fails, it returns before assigning app.compare, so
  // the old view keeps its flags.
  const bool left_is_disk = app.compare->left_is_disk;
  const bool unified = app.compare->unified;
  const bool fold_equal = app.compare->fold_equal;
  if (Result<void> opened = compare_with(app, snapshot_id); !opened) return opened;
  app.compare->left_is_disk = left_is_disk;
  app.compare->unified = unified;
  app.compare->fold_equal = fold_equal;
  // compare_with always diffed against the working copy. The restored left_is_disk only takes
  // effect once the comparison is recomputed here.
  refresh_compare(app);
  return {};
}

Result<void> step_version(App& app, bool older) {
  if (!app.document) return no_document();
  Result<std::vector<storage::Snapshot>> listed = app.store.snapshots(app.document->real_path);
  if (!listed) return std::move(listed).error();
  const std::vector<storage::Snapshot>& rows = *listed;

  // Position 0 is the disk baseline, k the k-th snapshot (newest first).
  size_t current = 0;
  if (app.compare && app.compare->right_version) {
    for (size_t k = 0; k < rows.size(); ++k) {
      if (rows[k].id == *app.compare->right_version) {
        current = k + 1;
        break;
      }
    }
  }
  size_t target = current;
  if (older) {
    // Older moves toward the end of the list and stops at its size. With 3 snapshots: disk (0)
    // steps to 1, which is rows[0], and 3 stays at 3. Newer stops at 0.
    target = std::min(current + 1, rows.size());
  } else if (current > 0) {
    target = current - 1;
  }
  // Nothing is read or recomputed when already at either end.
  if (target == current) return {};
  return choose_version(app, target == 0 ? std::nullopt : std::optional<std::string>(rows[target - 1].id));
}

// ---- Merging ------------------------------------------------------------------------

Result<void> apply_selected_hunk(App& app) {
  if (!app.compare) return no_comparison();
  if (!app.document) return Error(i18n::tr("No file is open", "未開啟檔案"));
  CompareView& view = *app.compare;
  document::Document& doc = *app.document;

  // A hunk computed against the disk baseline must not land in the working
  // copy unseen: show the working-copy diff and let the user press F7 again.
  if (view.left_is_disk) {
    view.left_is_disk = false;
    refresh_compare(app);
    app.set_status(i18n::tr("Switched to the working copy and recomputed the diff; review the hunk before pressing F7",
                            "已切換到工作內容並重新計算差異；請確認區塊後再按 F7"));
    return {};
  }

  if (view.right_version) {
    // The hunks were computed from the captured right_text. If the stored snapshot now differs,
    // the hunk indices may no longer describe it, so the merge is refused. A disk-baseline right
    // side is not re-read.
    Result<std::string> again = app.store.read_snapshot(doc.real_path, *view.right_version);
    if (!again) return std::move(again).error();
    if (*again != view.right_text) return Error(i18n::tr("Backup content changed", "備份內容已變更"));
  }

  // Merges only the selected hunk into the current working copy. On failure, nothing in the
  // document or view has changed yet.
  Result<std::string> merged = view.comparison.apply(doc.work, view.right_text, view.selected_hunk);
  if (!merged) return std::move(merged).error();

  doc.set_work(std::move(*merged));
  // Marks the draft for saving, and reload_editor makes the editor show the merged text.
  app.draft_dirty = true;
  app.reload_editor();
  // The applied hunk is gone after the refresh, so the kept index names the next difference.
  refresh_compare(app);
  app.set_status(i18n::tr("Applied the right-hand hunk to the working copy; Ctrl+Z undoes, F9 saves",
                          "已將右側差異套用到左側工作內容；Ctrl+Z 復原，F9 儲存"));
  return {};
}

// ---- Key tables ---------------------------------------------------------------------

Result<bool> handle_compare_key(App& app, const term::Key& key) {
  const bool shift = key.mods.shift;

  // Keys that act without an open comparison (or open one).
  if (key.code == KeyCode::F) {
    switch (key.number) {
      case 2: {
        Result<void> opened = open_version_picker(app);
        if (!opened) return std::move(opened).error();
        return true;
      }
      case 7: {
        Result<void> applied = apply_selected_hunk(app);
        if (!applied) return std::move(applied).error();
        return true;
      }
      default:
        break;
    }
  }
  // Must come before the switch below, where plain Left and Right scroll horizontally. Shift+Left
  // steps to an older version, and Shift+Right to a newer one.
  if (key.code == KeyCode::Left && shift) {
    Result<void> stepped = step_version(app, true);
    if (!stepped) return std::move(stepped).error();
    return true;
  }
  if (key.code == KeyCode::Right && shift) {
    Result<void> stepped = step_version(app, false);
    if (!stepped) return std::move(stepped).error();
    return true;
  }
  if (key.code == KeyCode::Char && key.ch == U'g') {
    // Without a comparison, the prompt title shows a range up to 0.
    const size_t hunks = app.compare ? app.compare->comparison.hunks.size() : 0;
    app.open_prompt(i18n::tr("Go to difference (1–{})", "前往差異（1–{}）", hunks), prompt::GoToDifference{}, "",
                    false);
    return true;
  }

  // Keys of the table that only move or reshape the open comparison; without
  // one they are taken and do nothing.
  CompareView* view = app.compare ? &*app.compare : nullptr;
  // Returns true even when no view exists, so the key is consumed rather than passed to the
  // fallback table.
  auto with_view = [&](auto&& action) -> Result<bool> {
    if (view) action(*view);
    return true;
  };
  switch (key.code) {
    case KeyCode::Up:
      if (shift) return with_view(previous_hunk);
      return with_view([](CompareView& v) { scroll_by(v, 1, false); });
    case KeyCode::Down:
      if (shift) return with_view(next_hunk);
      return with_view([](CompareView& v) { scroll_by(v, 1, true); });
    case KeyCode::PageUp:
      return with_view([](CompareView& v) { scroll_by(v, kComparePage, false); });
    case KeyCode::PageDown:
      return with_view([](CompareView& v) { scroll_by(v, kComparePage, true); });
    case KeyCode::Left:
      return with_view([](CompareView& v) { hscroll_by(v, false); });
    case KeyCode::Right:
      return with_view([](CompareView& v) { hscroll_by(v, true); });
    case KeyCode::Home:
      // Plain Home and End are taken and do nothing here.
      if (key.mods.ctrl) return with_view([](CompareView& v) { select_hunk(v, 0); });
      return true;
    case KeyCode::End:
      if (key.mods.ctrl) return with_view([](CompareView& v) { select_hunk(v, last_hunk(v)); });
      return true;
    case KeyCode::F:
      if (key.number == 6) {
        // F6 steps forward through hunks, and Shift+F6 steps back.
        return with_view(shift ? previous_hunk : next_hunk);
      }
      if (key.number == 4) return with_view([](CompareView& v) { v.unified = !v.unified; });
      // Other function keys return false and go on to the fallback table.
      return false;
    case KeyCode::Char:
      switch (key.ch) {
        case U'N':
          return with_view(previous_hunk);
        case U'n':
          return with_view(next_hunk);
        case U'=':
          return with_view([](CompareView& v) { v.fold_equal = !v.fold_equal; });
        case U'w':
          if (view) {
            // Toggling which text is on the left makes the existing hunks stale, so the comparison
            // is recomputed at once.
            view->left_is_disk = !view->left_is_disk;
            refresh_compare(app);
          }
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

Result<void> handle_version_picker(App& app, const term::Key& key) {
  if (!app.version_picker) return {};
  VersionPicker& picker = *app.version_picker;
  // The last slot equals the number of snapshots, not that number minus one, because slot 0 is the
  // disk baseline.
  const size_t last = picker.rows.size();
  switch (key.code) {
    case KeyCode::Enter: {
      // The selection is clamped before indexing, so an out-of-range value picks the oldest
      // snapshot.
      const size_t row = std::min(picker.selected, last);
      const std::optional<std::string> id =
          row == 0 ? std::nullopt : std::optional<std::string>(picker.rows[row - 1].id);
      // The picker closes only on success. On failure it stays open at the same row and the error
      // is returned.
      if (Result<void> chosen = choose_version(app, id); !chosen) return chosen;
      app.version_picker.reset();
      return {};
    }
    case KeyCode::Esc:
      app.version_picker.reset();
      return {};
    case KeyCode::Up:
      picker.selected = picker.selected > 0 ? picker.selected - 1 : 0;
      return {};
    case KeyCode::Down:
      picker.selected = std::min(picker.selected + 1, last);
      return {};
    case KeyCode::Home:
      picker.selected = 0;
      return {};
    case KeyCode::End:
      picker.selected = last;
      return {};
    case KeyCode::PageUp:
      picker.selected = picker.selected > kPickerPage ? picker.selected - kPickerPage : 0;
      return {};
    case KeyCode::PageDown:
      picker.selected = std::min(picker.selected + kPickerPage, last);
      return {};
    default:
      // App::handle routes every key here while the picker is open, so Ctrl+q quits from the
      // picker. All other keys are ignored.
      if (key.is_ctrl(U'q')) return quit(app);
      return {};
  }
}

}  // namespace tavrel::app::detail
