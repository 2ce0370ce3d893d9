// Whole journeys through App::handle, key by key, checked on the App, on the
// files and on the store: a structure edit saved with its backups, a merge
// from a backup chosen in the version picker, an import of dated backup files,
// and a draft whose base differs being saved only after the baseline reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "storage/store.h"

namespace tavrel::app::testing {
namespace {

using term::KeyCode;

// Helpers that work only through key presses on app() or through its store, so each step takes the
// path a user's key would take; select_field and retype are how the journeys below reach a field
// and replace a prompt's prefilled text.
class JourneyTest : public AppTest {
 protected:
  // Presses Down on Structure until the field with this path is selected.
  void select_field(const std::vector<std::string>& path) {
    // Each pass rereads the visible rows, checks that the selection lies inside them and stops on
    // a path match; after 100 presses without one, the FAIL ends the test instead of pressing
    // forever.
    for (int i = 0; i < 100; ++i) {
      const auto& rows = app().visible_fields();
      ASSERT_LT(app().field_selected, rows.size());
      if (rows[app().field_selected].path() == path) return;
      press(app(), named(KeyCode::Down));
    }
    FAIL() << "field not reached";
  }
  // Replaces the open prompt's text: the cursor to the start, delete to the end, type.
  void retype(std::string_view text) {
    // Home then Ctrl+K empties the input from its first column to its end, so the typed text
    // replaces whatever the prompt opened with; this relies on the prompt text being a single
    // line.
    press(app(), named(KeyCode::Home));
    press(app(), ctrl('k'));
    type(app(), text);
  }
  std::vector<storage::Snapshot> snapshots(const fs::path& file) {
    // On an error the expectation fails and an empty list comes back, so callers can still compare
    // sizes; gtest streams the message only on failure, so error() is read only when there is one.
    Result<std::vector<storage::Snapshot>> rows = app().store.snapshots(file);
    EXPECT_TRUE(rows.has_value()) << rows.error().text();
    return rows ? *rows : std::vector<storage::Snapshot>{};
  }
};

// Fifty lines "k{i}: {i}"; `changed` lines get the value "x" instead.
std::string lines(const std::vector<int>& changed = {}) {
  // For example, lines({5}) differs from lines() only in its sixth line, "k5: x" instead of "k5:
  // 5"; the indexes 5, 20 and 35 give the three separate hunks of the merge journey.
  std::string text;
  for (int i = 0; i < 50; ++i) {
    const bool is_changed = std::find(changed.begin(), changed.end(), i) != changed.end();
    text += "k" + std::to_string(i) + ": " + (is_changed ? std::string("x") : std::to_string(i)) + "\n";
  }
  return text;
}

// A field edited through its prompt, then saved; the untouched lines, including the header comment
// and the trailing "# primary", must come through byte for byte, as the expected text shows.
TEST_F(JourneyTest, FirstRunEditsOneFieldAndSavesItWithBackupsOnBothSides) {
  const std::string original = "# app settings\nserver:\n  host: example.org  # primary\n  port: 8080\nname: demo\n";
  const std::string edited = "# app settings\nserver:\n  host: example.org  # primary\n  port: 9090\nname: demo\n";
  const fs::path file = write("config.yaml", original);
  start(file);
  ASSERT_EQ(app().screen, Screen::Structure);
  std::vector<std::string> labels;
  for (const formats::FieldRef f : app().visible_fields()) labels.push_back(f.label());
  // The comment lines give no rows, and nested keys show under their own label, not their full
  // path.
  EXPECT_EQ(labels, (std::vector<std::string>{"server", "host", "port", "name"}));

  // Down is pressed from the first row until server.port, the third visible row, is selected.
  select_field({"server", "port"});
  press(app(), enter());
  ASSERT_TRUE(app().prompt.has_value());
  ASSERT_TRUE(std::holds_alternative<prompt::EditField>(app().prompt->kind));
  // The edit prompt opens with the field's current value, which retype then replaces.
  EXPECT_EQ(app().prompt->input.text(), "8080");
  retype("9090");
  press(app(), enter());
  EXPECT_FALSE(app().prompt.has_value());
  EXPECT_EQ(app().document->work, edited);
  EXPECT_EQ(app().status, "Field updated; the surrounding formatting is preserved");

  // F9 first shows the Compare screen with a Save confirmation over it; only y writes the file.
  press(app(), fkey(9));
  EXPECT_EQ(app().screen, Screen::Compare);
  ASSERT_TRUE(app().prompt.has_value());
  ASSERT_TRUE(std::holds_alternative<prompt::Save>(app().prompt->kind));
  press(app(), ch('y'));
  EXPECT_FALSE(app().prompt.has_value());
  EXPECT_EQ(read_file(file), edited);
  // rfind from position 0 can only match at the start, so this is a prefix test on the status.
  EXPECT_EQ(app().status.rfind("Saved; pre-save backup ", 0), 0u) << app().status;

  const std::vector<storage::Snapshot> rows = snapshots(file);
  // Snapshots come newest first: the after-save copy at index 0 holds the edited text, and the
  // before-save copy at index 1 holds the original.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].reason, "after-save");
  EXPECT_EQ(rows[1].reason, "before-save");
  EXPECT_EQ(*app().store.read_snapshot(file, rows[1].id), original);
  EXPECT_EQ(*app().store.read_snapshot(file, rows[0].id), edited);
}

TEST_F(JourneyTest, MergingTheSecondHunkOfABackupChosenInThePicker) {
  const fs::path file = write("config.yaml", lines());
  start(file);
  ASSERT_TRUE(app().store.write_snapshot(file, lines({5, 20, 35}), "manual", "2024-01-01T00:00:00+00:00"));
  ASSERT_TRUE(app().store.write_snapshot(file, lines({1}), "manual", "2024-02-01T00:00:00+00:00"));

  press(app(), fkey(4));  // the picker, from Structure through the fallback table
  ASSERT_TRUE(app().version_picker.has_value());
  EXPECT_EQ(app().version_picker->selected, 0u);
  // Two Downs from row 0 reach row 2; the three hunks of the Compare that follows show that it is
  // the January snapshot.
  press(app(), named(KeyCode::Down));
  press(app(), named(KeyCode::Down));
  press(app(), enter());
  ASSERT_FALSE(app().version_picker.has_value());
  ASSERT_EQ(app().screen, Screen::Compare);
  ASSERT_EQ(app().compare->comparison.hunks.size(), 3u);

  press(app(), ch('n'));
  EXPECT_EQ(app().compare->selected_hunk, 1u);
  press(app(), fkey(7));
  EXPECT_EQ(app().document->work, lines({20}));
  ASSERT_EQ(app().compare->comparison.hunks.size(), 2u);
  EXPECT_EQ(app().compare->selected_hunk, 1u);
  EXPECT_EQ(app().compare->comparison.hunks[1].left_first, 35u);

  // The picker reopened from Compare starts on the backup shown.
  press(app(), fkey(2));
  ASSERT_TRUE(app().version_picker.has_value());
  EXPECT_EQ(app().version_picker->selected, 2u);
  press(app(), esc());

  // Ctrl+Z undoes the merge as one step, bringing back all three hunks; the merge only changed the
  // working copy, so the file on disk was never written.
  press(app(), ctrl('z'));
  EXPECT_EQ(app().document->work, lines());
  EXPECT_EQ(app().compare->comparison.hunks.size(), 3u);
  EXPECT_EQ(read_file(file), lines());
}

TEST_F(JourneyTest, ImportingDatedBackupFilesThroughThePreview) {
  const fs::path file = write("config.yaml", "name: demo\n");
  write("old/config.yaml.20240105", "name: jan\n");
  write("old/config.yaml.bak-20231130", "name: nov\n");
  write("old/notes.txt", "not a backup\n");
  // Too large to be read: listed as skipped without taking disk space.
  const fs::path huge = write("old/config.yaml.huge", "");
  // Its name matches the filter used later, so it appears among the skipped entries rather than
  // being left out by name.
  fs::resize_file(huge, 65 * 1024 * 1024);
  start(file);

  press(app(), fkey(6));
  ASSERT_EQ(app().screen, Screen::Backups);
  EXPECT_TRUE(app().backups.empty());
  // i starts the directory pick; the explorer then lists only the directory old, not config.yaml.
  press(app(), ch('i'));
  ASSERT_EQ(app().screen, Screen::Explorer);
  ASSERT_EQ(app().entries.size(), 1u);  // directories only while picking
  EXPECT_EQ(app().entries[0].name, "old");
  press(app(), named(KeyCode::Right));
  EXPECT_EQ(app().explorer_dir, work() / "old");
  press(app(), fkey(2));

  EXPECT_EQ(app().screen, Screen::Backups);
  ASSERT_TRUE(app().prompt.has_value());
  EXPECT_EQ(app().prompt->input.text(), "glob");
  // The mode must be glob or regex: "re" is refused and the prompt comes back with the same text,
  // while " Regex " below is accepted despite its spaces and capital letter.
  retype("re");
  const Result<void> unknown_mode = app().handle(enter());
  ASSERT_FALSE(unknown_mode.has_value());
  EXPECT_EQ(unknown_mode.error().text(), "Enter glob or regex");
  ASSERT_TRUE(app().prompt.has_value());
  EXPECT_EQ(app().prompt->input.text(), "re");
  retype(" Regex ");
  press(app(), enter());
  ASSERT_TRUE(app().prompt.has_value());
  // After the mode is accepted, the filter prompt is prefilled with a pattern built from the file
  // name.
  EXPECT_EQ(app().prompt->input.text(), R"(^config\.yaml.*)");

  // A filter that does not compile: the error comes back and so does the prompt.
  retype("config(");
  const Result<void> refused = app().handle(enter());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Invalid filter: config(");
  ASSERT_TRUE(app().prompt.has_value());
  EXPECT_TRUE(std::holds_alternative<prompt::ImportFilter>(app().prompt->kind));
  EXPECT_EQ(app().prompt->input.text(), "config(");

  // The escaped dot at the end requires a suffix after config.yaml, so notes.txt is left out, and
  // the two dated files and the huge one match.
  retype(R"(^config\.yaml\.)");
  press(app(), enter());
  ASSERT_FALSE(app().prompt.has_value());
  ASSERT_TRUE(app().import_preview.has_value());
  const import::Plan& plan = *app().import_preview;
  ASSERT_EQ(plan.candidates.size(), 2u);
  // Candidates come oldest first by the date in their names, 20231130 before 20240105, although by
  // name "config.yaml.2…" would sort before "config.yaml.b…".
  EXPECT_EQ(plan.candidates[0].name, "config.yaml.bak-20231130");
  EXPECT_EQ(plan.candidates[1].name, "config.yaml.20240105");
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].rfind("config.yaml.huge: ", 0), 0u);

  // F2 goes back to the filter with its text; accepting it scans again.
  press(app(), fkey(2));
  ASSERT_TRUE(app().prompt.has_value());
  EXPECT_EQ(app().prompt->input.text(), R"(^config\.yaml\.)");
  press(app(), enter());
  ASSERT_TRUE(app().import_preview.has_value());
  // With two candidates, End selects index 2, so the preview has at least three rows to move
  // through.
  press(app(), named(KeyCode::End));
  EXPECT_EQ(app().import_selected, 2u);

  press(app(), enter());
  EXPECT_FALSE(app().import_preview.has_value());
  EXPECT_EQ(app().screen, Screen::Backups);
  // The imported versions are listed newest first, dated midnight UTC from their names, with the
  // source file name as their reason; the recent row counts both.
  EXPECT_EQ(app().status, "Import complete: 2 new versions, 0 reused, 1 skipped");
  ASSERT_EQ(app().backups.size(), 2u);
  EXPECT_EQ(app().backups[0].created, "2024-01-05T00:00:00Z");
  EXPECT_EQ(app().backups[0].reason, "config.yaml.20240105");
  EXPECT_EQ(app().backups[1].created, "2023-11-30T00:00:00Z");
  ASSERT_EQ(app().recent.size(), 1u);
  EXPECT_EQ(app().recent[0].snapshot_count, 2);
}

TEST_F(JourneyTest, ADraftFromAnotherBaseIsSavedOnlyAfterTheBaselineReload) {
  const fs::path file = write("config.yaml", "name: demo\n");
  start(file);
  // draft_dirty is set by hand so that flush_draft stores this working copy as the draft before
  // the App stops.
  app().document->set_work("name: draft\n");
  app().draft_dirty = true;
  ASSERT_TRUE(app().flush_draft().has_value());
  stop();
  // Changing the disk text after the draft is stored makes the next open report that the draft
  // comes from another baseline.
  write("config.yaml", "name: changed elsewhere\n");

  start(file);
  ASSERT_TRUE(app().prompt.has_value());
  ASSERT_TRUE(std::holds_alternative<prompt::LoadDraft>(app().prompt->kind));
  press(app(), ch('y'));
  EXPECT_EQ(app().document->work, "name: draft\n");
  EXPECT_TRUE(app().draft_base_differs);

  // handle returns the refusal as an error, and the file on disk stays as it was.
  press(app(), fkey(9));
  const Result<void> refused = app().handle(ch('y'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "The draft baseline differs; press r to reload the disk baseline first");
  EXPECT_EQ(read_file(file), "name: changed elsewhere\n");

  // r asks to reload the disk file as the baseline; accepting clears draft_base_differs, and only
  // after that do F9 and y write the draft.
  press(app(), ch('r'));
  ASSERT_TRUE(app().prompt.has_value());
  ASSERT_TRUE(std::holds_alternative<prompt::ReloadBaseline>(app().prompt->kind));
  press(app(), ch('y'));
  EXPECT_FALSE(app().draft_base_differs);
  press(app(), fkey(9));
  press(app(), ch('y'));
  EXPECT_EQ(read_file(file), "name: draft\n");
}

}  // namespace
}  // namespace tavrel::app::testing
