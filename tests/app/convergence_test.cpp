// Convergence of the incremental views: random edit sequences through
// App::handle on documents of every format, small ones (checked inside each
// key) and large ones (checked on the background worker), with frames' worth
// of view reads in between so that the caches are carried from edit to edit.
// Once the check has settled, everything the user can see or save must equal
// what a fresh synchronous open of the same text gives: fields, error and its
// message, the saved tree, highlighting, changed lines, changed fields, and
// the undo and redo stacks (checked against a model of the history rules).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app_fixture.h"
#include "diff/changed_spans.h"
#include "document/document.h"
#include "highlight/highlight.h"

namespace tavrel::app::testing {
namespace {

using term::KeyCode;

// ---- Documents ---------------------------------------------------------------

std::string yaml_doc(size_t sections) {
  std::string out = "# generated\n";
  for (size_t n = 0; n < sections; ++n) {
    const std::string k = std::to_string(n);
    out += "s" + k + ":\n  name: \"svc " + k + "\"\n  port: " + k + "\n  on: true\n  note: |\n    line " + k +
           "\n  list:\n    - a\n    - b\n";
  }
  return out;
}

std::string json_doc(size_t sections) {
  std::string out = "{\n";
  for (size_t n = 0; n < sections; ++n) {
    const std::string k = std::to_string(n);
    out += "  \"s" + k + "\": {\"name\": \"svc " + k + "\", \"port\": " + k + ", \"on\": true, \"list\": [1, 2]}" +
           (n + 1 < sections ? ",\n" : "\n");
  }
  return out + "}\n";
}

std::string xml_doc(size_t sections) {
  std::string out = "<?xml version=\"1.0\"?>\n<config>\n";
  for (size_t n = 0; n < sections; ++n) {
    const std::string k = std::to_string(n);
    out += "  <s id=\"" + k + "\">\n    <name>svc " + k + "</name>\n    <!-- a\n    comment -->\n    <port>" + k +
           "</port>\n  </s>\n";
  }
  return out + "</config>\n";
}

std::string ini_doc(size_t sections) {
  std::string out;
  for (size_t n = 0; n < sections; ++n) {
    const std::string k = std::to_string(n);
    out += "[s" + k + "]\nname = svc " + k + "\nport = " + k + "\n; note\n\n";
  }
  return out;
}

// A byte-order mark and CR LF line ends: the editor keeps both, and the views
// read lines through them.
std::string ini_crlf_doc(size_t sections) {
  std::string out = "\xEF\xBB\xBF";
  for (char c : ini_doc(sections)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Case {
  const char* file;
  std::string (*make)(size_t);
};

const Case kCases[] = {
    {"c.yaml", yaml_doc},
    {"c.json", json_doc},
    {"c.xml", xml_doc},
    {"c.ini", ini_doc},
    {"crlf.ini", ini_crlf_doc},
};

// Section counts: a small document checked inside each key, and one above
// the background threshold.
const size_t kSections[] = {6, 2000};

// ---- The model of the history ------------------------------------------------

// The working copies the document's undo and redo stacks must hold, kept by
// the documented rules (no limits are reached: fewer than 100 steps, small texts).
struct History {
  std::vector<std::string> undo;
  std::vector<std::string> redo;
};

// ---- Checking the settled state ------------------------------------------------

// The changed ids by their definition: every id of a field the other tree
// lacks, or of a scalar whose value differs from the saved field of that id,
// with the ids of its ancestors.
std::unordered_set<std::string> changed_by_definition(const document::Document& doc) {
  std::unordered_set<std::string> out;
  if (!doc.unsaved()) return out;
  auto mark = [&](const std::vector<std::string>& path) {
    for (size_t k = 1; k <= path.size(); ++k) {
      out.insert(
          formats::path_id(std::vector<std::string>(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k))));
    }
  };
  std::unordered_map<std::string, std::string> saved;
  for (const formats::FieldRef f : *doc.saved_fields) saved[f.id()] = std::string(f.value());
  std::unordered_set<std::string> current;
  for (const formats::FieldRef f : *doc.fields) {
    current.insert(f.id());
    auto it = saved.find(f.id());
    if (it == saved.end() || (!f.container() && f.value() != it->second)) mark(f.path());
  }
  for (const formats::FieldRef f : *doc.saved_fields) {
    if (current.count(f.id()) == 0) mark(f.path());
  }
  return out;
}

void expect_converged(App& app, const History& model, const std::string& where) {
  SCOPED_TRACE(where);
  app.settle_check();
  ASSERT_TRUE(app.document);
  const document::Document& doc = *app.document;
  EXPECT_FALSE(doc.check_pending());

  // Views read before the fresh comparison, as the last frame would.
  const highlight::LineTokens tokens = app.highlight();
  const auto changed_lines = app.changed_lines();
  const auto changed_ids = app.changed_fields();
  std::vector<formats::Field> visible;
  for (const formats::FieldRef f : app.visible_fields()) visible.push_back(f.copy());

  // The same text opened afresh, synchronously.
  TempDir dir;
  const fs::path work_path = dir.path() / fs::path(doc.path).filename();
  const fs::path disk_path = dir.path() / ("disk" + fs::path(doc.path).extension().string());
  tavrel::testing::write_file(work_path, doc.work);
  tavrel::testing::write_file(disk_path, doc.disk);
  Result<document::Document> fresh = document::Document::open_as(work_path, doc.format);
  Result<document::Document> fresh_disk = document::Document::open_as(disk_path, doc.format);
  ASSERT_TRUE(fresh && fresh_disk);

  EXPECT_EQ(doc.error, fresh->error);
  if (!fresh->error) {
    EXPECT_TRUE(*doc.fields == *fresh->fields) << "fields differ";
  }
  // A save keeps the last valid tree as the saved one, so a saved text that
  // does not parse has no fresh counterpart.
  if (!fresh_disk->error) {
    EXPECT_TRUE(*doc.saved_fields == *fresh_disk->fields) << "saved tree differs";
  }

  EXPECT_TRUE(tokens == highlight::scan(doc.format, document::editor_lines(doc.work))) << "highlighting differs";
  const auto expected_lines = doc.work == doc.disk ? std::vector<std::vector<diff::CharRange>>{}
                                                   : diff::changed_spans(document::editor_lines(doc.disk),
                                                                         document::editor_lines(doc.work));
  EXPECT_EQ(changed_lines, expected_lines);

  // Changed and visible fields recomputed from nothing on the settled trees.
  app.changed_fields_cache = {};
  app.visible_cache = {};
  EXPECT_EQ(changed_ids, app.changed_fields());
  EXPECT_EQ(changed_ids, changed_by_definition(doc)) << "changed fields differ from the two trees";
  std::vector<formats::Field> visible_again;
  for (const formats::FieldRef f : app.visible_fields()) visible_again.push_back(f.copy());
  EXPECT_TRUE(visible == visible_again) << "visible fields differ";
  // And from the definition: no proper prefix of the path is collapsed.
  std::vector<formats::Field> by_definition;
  for (const formats::FieldRef f : *doc.fields) {
    const std::vector<std::string> path = f.path();
    bool hidden = false;
    for (size_t k = 1; k < path.size() && !hidden; ++k) {
      const std::vector<std::string> prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
      hidden = app.collapsed.contains(formats::path_id(prefix));
    }
    if (!hidden) by_definition.push_back(f.copy());
  }
  EXPECT_TRUE(visible == by_definition) << "visible fields differ from the fold set";

  ASSERT_EQ(doc.undo.size(), model.undo.size());
  for (size_t i = 0; i < model.undo.size(); ++i) EXPECT_EQ(doc.undo_text(i), model.undo[i]) << "undo " << i;
  ASSERT_EQ(doc.redo.size(), model.redo.size());
  for (size_t i = 0; i < model.redo.size(); ++i) EXPECT_EQ(doc.redo_text(i), model.redo[i]) << "redo " << i;
}

// ---- Random editing -------------------------------------------------------------

// Characters that keep the text valid and ones that break it in every format.
constexpr char32_t kTyped[] = {U'a', U'7', U' ', U'x', U'"', U'{', U'}', U'[', U'<', U'>', U':', U'=',
                               U'-', U'#', U'&', U'\'', U',', U'界', U'/', U'!'};

class Convergence : public AppTest {
 protected:
  // One random session on `text`: returns after the final comparison.
  void session(const Case& c, size_t sections, unsigned seed) {
    const std::string text = c.make(sections);
    const fs::path path = write(c.file, text);
    App& a = restart(path);
    a.settle_check();
    ASSERT_TRUE(a.document);
    if (a.screen != Screen::Source) press(a, fkey(5));
    ASSERT_EQ(a.screen, Screen::Source);

    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    History model;
    std::string last = a.document->work;

    for (int step = 0; step < 60; ++step) {
      const size_t op = pick(100);
      enum { Other, Undo, Redo } kind = Other;
      if (op < 8) {
        press(a, ctrl(U'z'));
        kind = Undo;
      } else if (op < 12) {
        press(a, ctrl(U'y'));
        kind = Redo;
      } else if (op < 25) {
        // Somewhere else: the edits spread over the document.
        const auto& lines = a.editor.lines();
        const size_t line = pick(lines.size());
        a.editor.set_cursor(ui::Position{line, pick(lines[line].size() + 1)});
      } else if (op < 60) {
        press(a, ch(kTyped[pick(std::size(kTyped))]));
      } else if (op < 70) {
        press(a, named(KeyCode::Backspace));
      } else if (op < 76) {
        press(a, named(KeyCode::Delete));
      } else if (op < 84) {
        press(a, enter());
      } else if (op < 90) {
        // A paste of a few lines taken from elsewhere in the document, as the
        // main loop inserts it: one step of the document's history.
        const auto& lines = a.editor.lines();
        const size_t from = pick(lines.size());
        std::string block;
        for (size_t l = from; l < from + 3 && l < lines.size(); ++l) block += lines[l] + "\n";
        a.editor.insert_text(block);
        a.document->set_work(a.document->editor_text(a.editor.lines()));
      } else if (op < 95) {
        // Selections deleted whole (across lines).
        press(a, named(KeyCode::Down, term::kShift));
        press(a, named(KeyCode::Backspace));
      } else if (op < 97) {
        // Let a check finish mid-session sometimes, as a pause in typing does.
        a.settle_check();
      } else {
        // Fold or unfold a container, as the structure view would.
        const auto& fields = *a.document->fields;
        for (size_t tries = 0; tries < 20 && !fields.empty(); ++tries) {
          const formats::FieldRef f = fields[pick(fields.size())];
          if (f.container()) {
            a.collapsed.toggle(f.id());
            break;
          }
        }
      }

      // The working copy is always the editor's text, however it was updated.
      ASSERT_EQ(a.document->work, a.document->editor_text(a.editor.lines())) << "step " << step;
      const std::string& now = a.document->work;
      if (now != last) {
        if (kind == Undo) {
          ASSERT_FALSE(model.undo.empty());
          EXPECT_EQ(now, model.undo.back());
          model.redo.push_back(last);
          model.undo.pop_back();
        } else if (kind == Redo) {
          ASSERT_FALSE(model.redo.empty());
          EXPECT_EQ(now, model.redo.back());
          model.undo.push_back(last);
          model.redo.pop_back();
        } else {
          model.undo.push_back(last);
          model.redo.clear();
        }
        last = now;
      }
      // A frame's reads, most of the time, so the caches follow the edits.
      if (pick(4) != 0) {
        a.poll_check();
        (void)a.highlight();
        (void)a.changed_lines();
        (void)a.changed_fields();
        (void)a.visible_fields();
      }
    }
    expect_converged(a, model, std::string(c.file) + " sections " + std::to_string(sections) + " seed " +
                                   std::to_string(seed));
  }
};

TEST_F(Convergence, RandomEditsSettleToAFreshOpenInEveryFormat) {
  for (const Case& c : kCases) {
    for (size_t sections : kSections) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        session(c, sections, seed * 7919 + static_cast<unsigned>(sections));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// The views carried across a save: the baseline moves, the tokens stay.
TEST_F(Convergence, ViewsFollowASaveAndLaterEdits) {
  for (const Case& c : kCases) {
    const fs::path path = write(c.file, c.make(2000));
    App& a = restart(path);
    a.settle_check();
    if (a.screen != Screen::Source) press(a, fkey(5));
    a.editor.set_cursor(ui::Position{3, 2});
    History model;
    // Each key is one step; the model records the text before it.
    auto key = [&](const term::Key& k) {
      const std::string before = a.document->work;
      press(a, k);
      if (a.document->work != before) model.undo.push_back(before);
      (void)a.highlight();
      (void)a.changed_lines();
    };
    key(ch(U'z'));
    key(ch(U'z'));
    ASSERT_TRUE(a.document->mark_saved());
    (void)a.highlight();
    EXPECT_TRUE(a.changed_lines().empty());
    key(ch(U'q'));
    key(enter());
    expect_converged(a, model, c.file);
  }
}

}  // namespace
}  // namespace tavrel::app::testing
