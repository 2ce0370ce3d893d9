// The comparison operations of the application: opening a comparison with the
// disk baseline or a snapshot, stepping and picking versions, hunk selection
// and scrolling, the Compare key table, and merging one hunk with its
// staleness checks.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/detail/actions.h"
#include "app_fixture.h"
#include "storage/store.h"

namespace tavrel::app::testing {
namespace {

using term::KeyCode;
using term::kCtrl;
using term::kShift;

// Fifty lines "k{i}: {i}"; `changed` lines get the value "x" instead.
std::string lines(const std::vector<int>& changed = {}) {
  // Builds the text line by line. lines({10, 20}) differs from lines() only in "k10: x" and "k20:
  // x", which gives two separate hunks.
  std::string text;
  for (int i = 0; i < 50; ++i) {
    const bool is_changed = std::find(changed.begin(), changed.end(), i) != changed.end();
    text += "k" + std::to_string(i) + ": " + (is_changed ? std::string("x") : std::to_string(i)) + "\n";
  }
  return text;
}

// Each test writes a config whose disk text and working copy it chooses. It then drives
// comparisons through the detail actions directly, not through App::handle.
class CompareTest : public AppTest {
 protected:
  // config.yaml holding `disk`, opened, with `work` as its working copy.
  App& open_with(const std::string& disk, const std::string& work) {
    // The disk text is written before start so the App opens it. set_work then replaces only the
    // working copy, and the disk baseline stays `disk`.
    config_ = write("config.yaml", disk);
    start(config_);
    app().document->set_work(work);
    return app();
  }
  const fs::path& config() const { return config_; }
  std::string snapshot(std::string_view content, std::string_view created) {
    // Returns the new snapshot's id. After a write failure it records the failure and returns an
    // empty string, so the test can continue.
    Result<std::string> id = app().store.write_snapshot(config_, content, "manual", created);
    EXPECT_TRUE(id.has_value()) << id.error().text();
    return id ? *id : std::string();
  }
  CompareView& view() { return *app().compare; }
  // True means the Compare table handled the key. False leaves the key to the fallback table.
  Result<bool> key(const term::Key& k) { return detail::handle_compare_key(app(), k); }

 private:
  fs::path config_;
};

// ---- Opening ------------------------------------------------------------------

TEST_F(CompareTest, ComparingWithTheDiskStartsFromDefaultFlagsOnTheFirstHunk) {
  open_with(lines(), lines({10, 20}));
  app().screen = Screen::Structure;
  app().compare = CompareView{};
  view().left_is_disk = view().unified = view().fold_equal = true;
  view().hscroll = 40;

  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  EXPECT_EQ(app().screen, Screen::Compare);
  EXPECT_FALSE(view().right_version.has_value());
  EXPECT_EQ(view().right_text, lines());
  EXPECT_EQ(view().right_label, "Disk baseline from when the file was opened");
  EXPECT_FALSE(view().left_is_disk || view().unified || view().fold_equal);
  EXPECT_EQ(view().hscroll, 0);
  ASSERT_EQ(view().comparison.hunks.size(), 2u);
  EXPECT_EQ(view().selected_hunk, 0u);
  EXPECT_EQ(view().scroll, 7u);
  // By default the left side is the working copy, so its digest is that of lines({10, 20}).
  EXPECT_EQ(view().comparison.left_digest, storage::digest(lines({10, 20})));

  // Each compare_with call takes the label from the current language.
  use_lang(i18n::Lang::Chinese);
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  EXPECT_EQ(view().right_label, "開啟時的磁碟基準");
}

TEST_F(CompareTest, ComparingWithASnapshotLabelsItAndAFailureKeepsThePreviousComparison) {
  open_with(lines(), lines());
  // The creation time carries milliseconds and an offset. The label keeps the first eight
  // characters of the id and the time only to the second.
  const std::string id = snapshot(lines({3}), "2024-03-04T05:06:07.123+00:00");
  ASSERT_TRUE(detail::compare_with(app(), id).has_value());
  EXPECT_EQ(view().right_version, id);
  EXPECT_EQ(view().right_label, "Backup " + id.substr(0, 8) + " · 2024-03-04T05:06:07");
  ASSERT_EQ(view().comparison.hunks.size(), 1u);

  app().screen = Screen::Structure;
  // An id with no snapshot behind it fails, and the previous right version and the screen stay as
  // they were.
  EXPECT_FALSE(detail::compare_with(app(), std::string("00000000-0000-4000-8000-000000000000")).has_value());
  EXPECT_EQ(view().right_version, id);
  EXPECT_EQ(app().screen, Screen::Structure);

  // With no document open, compare_with fails with a message in the current language.
  app().document.reset();
  use_lang(i18n::Lang::Chinese);
  const Result<void> none = detail::compare_with(app(), std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "尚未開啟檔案");
}

TEST_F(CompareTest, SelectingAHunkShowsItThreeRowsBelowTheTop) {
  open_with(lines(), lines({2, 40}));
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  detail::select_hunk(view(), 0);
  EXPECT_EQ(view().scroll, 0u);
  detail::select_hunk(view(), 1);
  EXPECT_EQ(view().scroll, 37u);

  // Refreshing after the working copy lost its second difference keeps the
  // selection within the hunks that are left.
  app().document->set_work(lines({2}));
  detail::refresh_compare(app());
  EXPECT_EQ(view().selected_hunk, 0u);
  // With no differences left, the selection and the scroll both fall back to 0.
  app().document->set_work(lines());
  detail::refresh_compare(app());
  EXPECT_EQ(view().selected_hunk, 0u);
  EXPECT_EQ(view().scroll, 0u);
}

// ---- Versions --------------------------------------------------------------------

TEST_F(CompareTest, SteppingWalksFromTheDiskThroughTheBackupsAndBackKeepingTheFlags) {
  open_with(lines(), lines());
  // Three snapshots in creation order. Stepping older from the disk reaches the newest first.
  const std::string oldest = snapshot(lines({1}), "2024-01-01T00:00:00+00:00");
  const std::string middle = snapshot(lines({2}), "2024-02-01T00:00:00+00:00");
  const std::string newest = snapshot(lines({3}), "2024-03-01T00:00:00+00:00");
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  view().unified = view().fold_equal = true;

  const term::Key older = named(KeyCode::Left, kShift);
  const term::Key newer = named(KeyCode::Right, kShift);
  using Id = std::optional<std::string>;
  // Older stops at the oldest snapshot. Newer past the newest returns to the disk (nullopt) and
  // stays there.
  const std::vector<std::pair<term::Key, Id>> steps = {
      {older, newest}, {older, middle}, {older, oldest}, {older, oldest},
      {newer, middle}, {newer, newest}, {newer, std::nullopt}, {newer, std::nullopt},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(key(steps[i].first).has_value());
    EXPECT_EQ(view().right_version, steps[i].second);
    // The unified and fold flags survive every step, unlike a fresh compare_with, which clears
    // them.
    EXPECT_TRUE(view().unified && view().fold_equal);
  }

  // The left side stays the disk baseline when it was.
  view().left_is_disk = true;
  ASSERT_TRUE(key(older).has_value());
  EXPECT_TRUE(view().left_is_disk);
  // With the disk on the left, the left digest is that of the opened disk text, lines().
  EXPECT_EQ(view().comparison.left_digest, storage::digest(lines()));
}

TEST_F(CompareTest, ThePickerStartsOnTheVersionShownOnCompare) {
  open_with(lines(), lines());
  const std::string older = snapshot(lines({1}), "2024-01-01T00:00:00+00:00");
  snapshot(lines({2}), "2024-02-01T00:00:00+00:00");

  ASSERT_TRUE(detail::compare_with(app(), older).has_value());
  ASSERT_TRUE(detail::open_version_picker(app()).has_value());
  ASSERT_EQ(app().version_picker->rows.size(), 2u);
  // The picker's selection counts the disk as position 0 before the rows, so it runs up to
  // rows.size(). The older of the two snapshots is the last position, 2.
  EXPECT_EQ(app().version_picker->selected, 2u);

  app().screen = Screen::Structure;
  ASSERT_TRUE(detail::open_version_picker(app()).has_value());
  // Opened outside Compare, the picker starts on the disk position.
  EXPECT_EQ(app().version_picker->selected, 0u);

  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  ASSERT_TRUE(detail::open_version_picker(app()).has_value());
  EXPECT_EQ(app().version_picker->selected, 0u);
}

TEST_F(CompareTest, PickerKeysMoveWithinTheRowsAndEnterChoosesTheVersion) {
  open_with(lines(), lines());
  std::vector<std::string> ids;
  for (int month = 1; month <= 12; ++month) {
    ids.push_back(snapshot(lines({month}), fmt::format("2024-{:02}-01T00:00:00+00:00", month)));
  }
  ASSERT_TRUE(detail::open_version_picker(app()).has_value());

  struct Case {
    term::Key key;
    size_t from;
    size_t to;
  };
  // There are thirteen positions, the disk plus twelve rows, so 0 to 12. Page keys move ten and
  // clamp: PageDown takes 1 to 11 and 5 to 12, PageUp takes 11 to 1 and 4 to 0. An unbound key
  // leaves the selection alone.
  const Case cases[] = {
      {named(KeyCode::Up), 0, 0},         {named(KeyCode::Down), 0, 1},     {named(KeyCode::Down), 12, 12},
      {named(KeyCode::End), 3, 12},       {named(KeyCode::Home), 9, 0},     {named(KeyCode::PageDown), 5, 12},
      {named(KeyCode::PageDown), 1, 11},  {named(KeyCode::PageUp), 11, 1},  {named(KeyCode::PageUp), 4, 0},
      {ch('x'), 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(term::key_name(c.key) + " from " + std::to_string(c.from));
    app().version_picker->selected = c.from;
    ASSERT_TRUE(detail::handle_version_picker(app(), c.key).has_value());
    EXPECT_EQ(app().version_picker->selected, c.to);
  }

  // Row 2 is the second newest snapshot; choosing it opens the comparison.
  app().version_picker->selected = 2;
  ASSERT_TRUE(detail::handle_version_picker(app(), enter()).has_value());
  EXPECT_FALSE(app().version_picker.has_value());
  EXPECT_EQ(app().screen, Screen::Compare);
  EXPECT_EQ(view().right_version, ids[10]);

  // A row that can no longer be read: the error comes back and the picker stays.
  ASSERT_TRUE(detail::open_version_picker(app()).has_value());
  // The row behind position 1 is rows[0]. Pointing it at an id with no snapshot makes choosing it
  // fail.
  app().version_picker->rows[0].id = "00000000-0000-4000-8000-000000000000";
  app().version_picker->selected = 1;
  EXPECT_FALSE(detail::handle_version_picker(app(), enter()).has_value());
  EXPECT_TRUE(app().version_picker.has_value());
  EXPECT_EQ(view().right_version, ids[10]);

  ASSERT_TRUE(detail::handle_version_picker(app(), esc()).has_value());
  EXPECT_FALSE(app().version_picker.has_value());

  ASSERT_TRUE(detail::open_version_picker(app()).has_value());
  // Ctrl+Q in the picker still sets the quit flag.
  ASSERT_TRUE(detail::handle_version_picker(app(), ctrl('q')).has_value());
  EXPECT_TRUE(app().quit);
}

// ---- The Compare key table ------------------------------------------------------------

TEST_F(CompareTest, CompareKeysMoveThroughRowsAndHunks) {
  open_with(lines(), lines({5, 20, 35}));
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  ASSERT_EQ(view().comparison.hunks.size(), 3u);
  // The largest scroll value; Down and PageDown stop there.
  const size_t last_row = view().comparison.rows.size() - 1;

  struct Case {
    const char* name;
    term::Key key;
    std::function<void(CompareView&)> before;
    std::function<void(const CompareView&)> check;
  };
  // These build the `before` and `check` steps of each case: setting or checking the hunk, the
  // scroll row or the horizontal column.
  auto at_hunk = [](size_t h) { return [h](CompareView& v) { detail::select_hunk(v, h); }; };
  auto at_row = [](size_t r) { return [r](CompareView& v) { v.scroll = r; }; };
  auto at_column = [](uint16_t c) { return [c](CompareView& v) { v.hscroll = c; }; };
  auto hunk_is = [](size_t h) { return [h](const CompareView& v) { EXPECT_EQ(v.selected_hunk, h); }; };
  auto row_is = [](size_t r) { return [r](const CompareView& v) { EXPECT_EQ(v.scroll, r); }; };
  auto column_is = [](uint16_t c) { return [c](const CompareView& v) { EXPECT_EQ(v.hscroll, c); }; };
  const Case cases[] = {
      {"down", named(KeyCode::Down), at_row(10), row_is(11)},
      {"down at the end", named(KeyCode::Down), at_row(last_row), row_is(last_row)},
      {"up at the top", named(KeyCode::Up), at_row(0), row_is(0)},
      {"page down", named(KeyCode::PageDown), at_row(10), row_is(22)},
      {"page down near the end", named(KeyCode::PageDown), at_row(last_row - 3), row_is(last_row)},
      {"page up", named(KeyCode::PageUp), at_row(5), row_is(0)},
      {"n", ch('n'), at_hunk(0), hunk_is(1)},
      {"n on the last", ch('n'), at_hunk(2), hunk_is(2)},
      {"N", ch('N'), at_hunk(1), hunk_is(0)},
      {"shift down", named(KeyCode::Down, kShift), at_hunk(1), hunk_is(2)},
      {"shift up on the first", named(KeyCode::Up, kShift), at_hunk(0), hunk_is(0)},
      {"F6", fkey(6), at_hunk(0), hunk_is(1)},
      {"shift F6", fkey(6, kShift), at_hunk(2), hunk_is(1)},
      {"ctrl end", named(KeyCode::End, kCtrl), at_hunk(0), hunk_is(2)},
      {"ctrl home", named(KeyCode::Home, kCtrl), at_hunk(2), hunk_is(0)},
      {"ctrl home scrolls", named(KeyCode::Home, kCtrl), at_row(40), row_is(2)},
      {"plain home does nothing", named(KeyCode::Home), at_hunk(2), hunk_is(2)},
      {"right", named(KeyCode::Right), at_column(0), column_is(8)},
      {"right saturates", named(KeyCode::Right), at_column(65530), column_is(65535)},
      {"left saturates", named(KeyCode::Left), at_column(5), column_is(0)},
      {"F4", fkey(4), at_row(0), [](const CompareView& v) { EXPECT_TRUE(v.unified); }},
      {"=", ch('='), at_row(0), [](const CompareView& v) { EXPECT_TRUE(v.fold_equal); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recomputing before each case resets the flags, scroll and selection, so no case depends on
    // the one before.
    ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
    c.before(view());
    Result<bool> handled = key(c.key);
    ASSERT_TRUE(handled.has_value()) << handled.error().text();
    EXPECT_TRUE(*handled);
    c.check(view());
  }

  // Keys the table leaves to the fallback table.
  for (const term::Key& other : {fkey(3), fkey(10), ch('/'), ch('r'), fkey(8)}) {
    Result<bool> handled = key(other);
    ASSERT_TRUE(handled.has_value());
    EXPECT_FALSE(*handled) << term::key_name(other);
  }
}

TEST_F(CompareTest, WSwitchesTheLeftSideAndGOpensTheNumberPrompt) {
  open_with(lines(), lines({5, 20}));
  ASSERT_TRUE(detail::compare_with(app(), std::nullopt).has_value());
  // w puts the disk on the left, where it meets the right-hand disk baseline. The two texts are
  // equal, so there are no hunks, and a second w brings back the working copy.
  ASSERT_TRUE(key(ch('w')).has_value());
  EXPECT_TRUE(view().left_is_disk);
  EXPECT_TRUE(view().comparison.hunks.empty());  // the disk against itself
  ASSERT_TRUE(key(ch('w')).has_value());
  EXPECT_EQ(view().comparison.hunks.size(), 2u);

  // g opens an empty prompt whose title gives the range from 1 to the hunk count, here 2.
  ASSERT_TRUE(key(ch('g')).has_value());
  ASSERT_TRUE(app().prompt.has_value());
  EXPECT_TRUE(std::holds_alternative<prompt::GoToDifference>(app().prompt->kind));
  EXPECT_EQ(app().prompt->title, "Go to difference (1–2)");
  EXPECT_TRUE(app().prompt->input.text().empty());
  use_lang(i18n::Lang::Chinese);
  ASSERT_TRUE(key(ch('g')).has_value());
  EXPECT_EQ(app().prompt->title, "前往差異（1–2）");
}

// ---- Merging ---------------------------------------------------------------------------

TEST_F(CompareTest, ApplyCopiesExactlyOneHunkAndTheSelectionMovesToTheNext) {
  open_with(lines(), lines());
  const std::string id = snapshot(lines({5, 20, 35}), "2024-01-01T00:00:00+00:00");
  ASSERT_TRUE(detail::compare_with(app(), id).has_value());
  detail::select_hunk(view(), 1);

  ASSERT_TRUE(key(fkey(7)).has_value());
  EXPECT_EQ(app().document->work, lines({20}));
  EXPECT_TRUE(app().draft_dirty);
  EXPECT_EQ(app().editor.lines()[20], "k20: x");
  ASSERT_EQ(view().comparison.hunks.size(), 2u);
  EXPECT_EQ(view().selected_hunk, 1u);
  EXPECT_EQ(view().comparison.hunks[1].left_first, 35u);
  EXPECT_EQ(app().status, "Applied the right-hand hunk to the working copy; Ctrl+Z undoes, F9 saves");

  // The merge is one undoable step.
  ASSERT_TRUE(app().document->undo_step());
  EXPECT_EQ(app().document->work, lines());
}

TEST_F(CompareTest, ApplyRefusesStaleTextsAndChangesNothing) {
  open_with(lines(), lines());
  const std::string id = snapshot(lines({5}), "2024-01-01T00:00:00+00:00");
  ASSERT_TRUE(detail::compare_with(app(), id).has_value());

  // The backup file behind the right side was changed: the store's check refuses it.
  const fs::path bak = app().store.backup_root() / storage::file_id(config()) / (id + ".bak");
  ASSERT_TRUE(fs::exists(bak));
  tavrel::testing::write_file(bak, lines({6}));
  // The refused apply leaves the working copy as it was.
  EXPECT_FALSE(key(fkey(7)).has_value());
  EXPECT_EQ(app().document->work, lines());
  // Restoring the file lets the next checks get past the store's check.
  tavrel::testing::write_file(bak, lines({5}));

  // The captured right text no longer matches the stored snapshot.
  view().right_text = lines({7});
  const Result<bool> changed = key(fkey(7));
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().text(), "Backup content changed");
  view().right_text = lines({5});

  // The working copy was edited since the comparison was computed.
  app().document->set_work(lines({49}));
  const Result<bool> stale = key(fkey(7));
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().text(), "Working content changed; compare again");
  EXPECT_EQ(app().document->work, lines({49}));
  // draft_dirty stays false because the refused apply changed nothing.
  EXPECT_FALSE(app().draft_dirty);
}

TEST_F(CompareTest, ApplyWithTheDiskOnTheLeftOnlySwitchesBack) {
  open_with(lines(), lines({5}));
  const std::string id = snapshot(lines({9}), "2024-01-01T00:00:00+00:00");
  ASSERT_TRUE(detail::compare_with(app(), id).has_value());
  view().left_is_disk = true;
  detail::refresh_compare(app());
  ASSERT_EQ(view().comparison.hunks.size(), 1u);

  // With the disk on the left, F7 only switches the left side back and recomputes. The working
  // copy is left unchanged.
  ASSERT_TRUE(key(fkey(7)).has_value());
  EXPECT_FALSE(view().left_is_disk);
  EXPECT_EQ(view().comparison.hunks.size(), 2u);
  EXPECT_EQ(view().comparison.left_digest, storage::digest(lines({5})));
  EXPECT_EQ(app().document->work, lines({5}));
  EXPECT_EQ(app().status,
            "Switched to the working copy and recomputed the diff; review the hunk before pressing F7");

  // Pressing F7 again after the review applies the selected hunk.
  ASSERT_TRUE(key(fkey(7)).has_value());
  EXPECT_EQ(app().document->work, lines());
}

TEST_F(CompareTest, ApplyWithoutAComparisonSaysSo) {
  open_with(lines(), lines());
  // The screen is set to Compare without calling compare_with, so no comparison has been computed.
  app().screen = Screen::Compare;
  const Result<bool> none = key(fkey(7));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "No comparison is open");
  use_lang(i18n::Lang::Chinese);
  // Calling apply_selected_hunk directly reports the same error in the current language.
  EXPECT_EQ(detail::apply_selected_hunk(app()).error().text(), "未開啟比對");
}

}  // namespace
}  // namespace tavrel::app::testing
