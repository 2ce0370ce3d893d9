// The background check of large working copies and the change record the
// views catch up with.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "document/document.h"
#include "i18n/lang.h"
#include "support/temp_dir.h"

namespace tavrel::document {
namespace {

using testing::TempDir;
using testing::write_file;

// A YAML text above the background threshold: `count` mappings.
std::string big_yaml(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "k" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
  return out;
}

// The path of the last field of a tree.
std::vector<std::string> last_path(const FieldList& fields) {
  return fields.empty() ? std::vector<std::string>{} : fields[fields.size() - 1].path();
}

class Background : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  Document open(const std::string& text, Checking checking) {
    write_file(dir / "big.yaml", text);
    Result<Document> doc = Document::open_as(dir / "big.yaml", std::nullopt, checking);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text());
    return doc ? std::move(*doc) : Document{};
  }

  TempDir dir;
};

TEST_F(Background, LargeTextsWaitForTheWorkerSmallOnesAreCheckedAtOnce) {
  const std::string text = big_yaml(8000);
  ASSERT_GE(text.size(), kBackgroundCheckBytes);
  Document doc = open(text, Checking::Background);
  // Nothing is installed until the check ends; then the trees are the synchronous ones.
  doc.settle();
  EXPECT_FALSE(doc.check_pending());
  const Document sync = open(text, Checking::Now);
  EXPECT_TRUE(*doc.fields == *sync.fields);
  EXPECT_TRUE(*doc.saved_fields == *sync.saved_fields);

  // A small document never has a check pending, even opened for the background.
  Document small = open("a: 1\n", Checking::Background);
  EXPECT_FALSE(small.check_pending());
  small.set_work("a: [\n");
  EXPECT_FALSE(small.check_pending());
  EXPECT_TRUE(small.error);
}

TEST_F(Background, OnlyTheCurrentTextsResultIsInstalled) {
  const std::string text = big_yaml(8000);
  Document doc = open(text, Checking::Background);
  doc.settle();
  const SharedFields before = doc.fields;

  // Break, then repair before anything is polled: the installed state must be
  // the repaired text's, never the broken one's.
  doc.set_work(text + "broken: [\n");
  EXPECT_TRUE(doc.check_pending());
  EXPECT_EQ(doc.fields, before);  // the old tree stays until a check of the current text ends
  doc.set_work(text + "added: 1\n");
  doc.settle();
  EXPECT_FALSE(doc.error);
  EXPECT_EQ(last_path(*doc.fields), std::vector<std::string>{"added"});

  // Break it for good: the error arrives with the message a synchronous check gives.
  doc.set_work(text + "broken: [\n");
  doc.settle();
  Document sync = open(text, Checking::Now);
  sync.set_work(text + "broken: [\n");
  ASSERT_TRUE(doc.error && sync.error);
  EXPECT_EQ(*doc.error, *sync.error);
  EXPECT_EQ(last_path(*doc.fields), std::vector<std::string>{"added"});  // the last tree that parsed
}

TEST_F(Background, PollingEventuallyInstallsWithoutBlocking) {
  const std::string text = big_yaml(8000);
  Document doc = open(text, Checking::Background);
  doc.set_work(text + "x: 1\n");
  // poll_check never waits; a later settle finds the same state.
  while (doc.check_pending()) doc.poll_check();
  EXPECT_FALSE(doc.error);
  EXPECT_EQ(last_path(*doc.fields), std::vector<std::string>{"x"});
}

TEST_F(Background, SavedTreeIsTheOpenedTextsEvenAfterEarlyEdits) {
  const std::string text = big_yaml(8000);
  Document doc = open(text, Checking::Background);
  doc.set_work(text + "late: 1\n");  // typed before the first check ended
  doc.settle();
  const Document sync = open(text, Checking::Now);
  EXPECT_TRUE(*doc.saved_fields == *sync.fields);
  EXPECT_EQ(doc.fields->size(), sync.fields->size() + 1);
}

// Quick changes cancel the checks they supersede. A cancelled check's result
// (most often the cancellation message) is never installed, and settling
// afterwards gives exactly what opening the final text gives.
TEST_F(Background, SupersededChecksAreCancelledAndNeverInstalled) {
  const std::string text = big_yaml(20000);
  struct Row {
    const char* name;
    std::string last;  // the final working copy
  };
  const Row rows[] = {
      {"ends valid", text + "last: 1\n"},
      {"ends broken", text + "last: [\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc = open(text, Checking::Background);
    doc.settle();  // the opened text's check is needed for the saved tree: never cancelled
    for (int i = 0; i < 30; ++i) {
      doc.set_work(text + (i % 3 == 0 ? "broken: [\n" : "k: " + std::to_string(i) + "\n"));
      if (i % 5 == 4) doc.undo_step();
      doc.poll_check();
      ASSERT_EQ(doc.error.value_or("").find("cancelled"), std::string::npos) << *doc.error;
    }
    doc.set_work(row.last);
    while (doc.check_pending()) {
      doc.poll_check();
      ASSERT_EQ(doc.error.value_or("").find("cancelled"), std::string::npos) << *doc.error;
    }
    doc.settle();

    const Document fresh = open(row.last, Checking::Now);
    EXPECT_EQ(doc.error, fresh.error);
    // A broken text keeps the last tree that parsed, whichever check gave it.
    if (!fresh.error) {
      EXPECT_TRUE(*doc.fields == *fresh.fields) << doc.fields->size() << " vs " << fresh.fields->size();
    }
    const Document opened = open(text, Checking::Now);
    EXPECT_TRUE(*doc.saved_fields == *opened.fields);
  }

  // A document let go of while its first check runs cancels it; the worker
  // goes on with the next document's checks.
  {
    Document gone = open(text, Checking::Background);
    gone.set_work(text + "x: 1\n");
  }
  Document doc = open(text, Checking::Background);
  doc = open(text + "y: [\n", Checking::Background);  // assigned over while checking
  doc.settle();
  EXPECT_FALSE(doc.check_pending());
  ASSERT_TRUE(doc.error);
  EXPECT_EQ(doc.error, open(text + "y: [\n", Checking::Now).error);
}

// Changes between stamps, merged over several steps, as (offset, removed, inserted).
TEST_F(Background, ChangeSinceMergesTheStepsInBetween) {
  Document doc = open("abcdef\n", Checking::Now);
  const uint64_t s0 = doc.stamp;
  doc.set_work("abXcdef\n");  // insert at 2
  const uint64_t s1 = doc.stamp;
  doc.set_work("abXcf\n");  // remove "de" at 4
  const uint64_t s2 = doc.stamp;

  struct Row {
    uint64_t since;
    Change expected;
  };
  const Row rows[] = {
      {s2, Change{0, 0, 0}},
      {s1, Change{4, 2, 0}},
      {s0, Change{2, 3, 2}},  // "cde" became "Xc": the union of both
  };
  for (const Row& row : rows) {
    const std::optional<Change> got = doc.change_since(row.since);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->offset, row.expected.offset);
    EXPECT_EQ(got->removed, row.expected.removed);
    EXPECT_EQ(got->inserted, row.expected.inserted);
  }
  // A save keeps the text: the change across it is the edits alone.
  ASSERT_TRUE(doc.mark_saved());
  const std::optional<Change> across = doc.change_since(s1);
  ASSERT_TRUE(across);
  EXPECT_EQ(across->offset, 4u);
  // A stamp the document never had, or one too far back, is not known.
  EXPECT_FALSE(doc.change_since(s0 - 1000));
  for (int i = 0; i < 40; ++i) doc.set_work("v" + std::to_string(i) + "\n");
  EXPECT_FALSE(doc.change_since(s2));
}

// Applying the reported change to the old text gives the new one, for new
// texts, edited lines, and every step back and forward again.
TEST_F(Background, ChangeSinceDescribesTheEditExactly) {
  const std::string texts[] = {"a\nb\nc\n", "a\nb\nc\n\n", "\n", "x\r\ny\r\n", "x\r\ny\r\nz", "", "b\nc\n"};
  Document doc = open(texts[0], Checking::Now);
  const auto expect_described = [&](const std::function<bool()>& change) {
    const std::string previous = doc.work;
    const uint64_t before = doc.stamp;
    if (!change()) return false;
    const std::optional<Change> c = doc.change_since(before);
    EXPECT_TRUE(c);
    if (!c) return false;
    std::string rebuilt = previous;
    rebuilt.replace(c->offset, c->removed, doc.work.substr(c->offset, c->inserted));
    EXPECT_EQ(rebuilt, doc.work);
    return true;
  };
  for (const std::string& next : texts) {
    expect_described([&] {
      doc.set_work(next);
      return true;
    });
  }
  expect_described([&] {
    std::vector<std::string> lines = editor_lines(doc.work);
    lines[1] = "edited\nline";  // a line split in two
    lines.insert(lines.begin() + 2, "more");
    doc.set_work_lines(editor_lines(doc.editor_text(lines)), 1, 1, 3);
    return true;
  });
  EXPECT_EQ(doc.work, "b\nedited\nline\nmore\n");
  size_t undone = 0;
  while (expect_described([&] { return doc.undo_step(); })) ++undone;
  EXPECT_EQ(undone, std::size(texts));  // the first text equalled the opened one
  EXPECT_EQ(doc.work, texts[0]);
  while (expect_described([&] { return doc.redo_step(); })) {}
  EXPECT_EQ(doc.work, "b\nedited\nline\nmore\n");
}

// A field edit hands over the fields it read from its result: they are the
// document's at once, with no check left to run, and undo brings back the
// text before it (checked again as usual).
TEST_F(Background, TextsWithKnownFieldsAreNotCheckedAgain) {
  const std::string text = big_yaml(8000);
  Document doc = open(text, Checking::Background);
  doc.settle();
  const std::string edited = "k0: other\n" + text.substr(text.find('\n') + 1);
  Result<FieldList> parsed = formats::parse(Format::Yaml, edited);
  ASSERT_TRUE(parsed);
  const FieldList expected = *parsed;
  doc.set_work_parsed(edited, std::move(*parsed));
  EXPECT_FALSE(doc.check_pending());
  EXPECT_TRUE(*doc.fields == expected);
  EXPECT_EQ(doc.work, edited);
  ASSERT_TRUE(doc.undo_step());
  doc.settle();
  EXPECT_EQ((*doc.fields)[0].value(), "value 0");
}

}  // namespace
}  // namespace tavrel::document
