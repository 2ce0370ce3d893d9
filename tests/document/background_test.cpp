// The background check of large working copies and the change record the
// views catch up with.
#include <gtest/gtest.h>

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
  const FieldList before = doc.fields;

  // Break, then repair before anything is polled: the installed state must be
  // the repaired text's, never the broken one's.
  doc.set_work(text + "broken: [\n");
  EXPECT_TRUE(doc.check_pending());
  EXPECT_EQ(doc.fields, before);  // the old tree stays until a check of the current text ends
  doc.set_work(text + "added: 1\n");
  doc.settle();
  EXPECT_FALSE(doc.error);
  EXPECT_EQ(doc.fields->back().path, std::vector<std::string>{"added"});

  // Break it for good: the error arrives with the message a synchronous check gives.
  doc.set_work(text + "broken: [\n");
  doc.settle();
  Document sync = open(text, Checking::Now);
  sync.set_work(text + "broken: [\n");
  ASSERT_TRUE(doc.error && sync.error);
  EXPECT_EQ(*doc.error, *sync.error);
  EXPECT_EQ(doc.fields->back().path, std::vector<std::string>{"added"});  // the last tree that parsed
}

TEST_F(Background, PollingEventuallyInstallsWithoutBlocking) {
  const std::string text = big_yaml(8000);
  Document doc = open(text, Checking::Background);
  doc.set_work(text + "x: 1\n");
  // poll_check never waits; a later settle finds the same state.
  while (doc.check_pending()) doc.poll_check();
  EXPECT_FALSE(doc.error);
  EXPECT_EQ(doc.fields->back().path, std::vector<std::string>{"x"});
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

// Applying the reported change to the old text gives the new one.
TEST_F(Background, ChangeSinceDescribesTheEditExactly) {
  const std::string texts[] = {"a\nb\nc\n", "a\nb\nc\n\n", "\n", "x\r\ny\r\n", "x\r\ny\r\nz", "", "b\nc\n"};
  Document doc = open(texts[0], Checking::Now);
  std::string previous = texts[0];
  for (const std::string& next : texts) {
    const uint64_t before = doc.stamp;
    doc.set_work(next);
    const std::optional<Change> c = doc.change_since(before);
    ASSERT_TRUE(c);
    std::string rebuilt = previous;
    rebuilt.replace(c->offset, c->removed, doc.work.substr(c->offset, c->inserted));
    EXPECT_EQ(rebuilt, next);
    previous = next;
  }
}

}  // namespace
}  // namespace tavrel::document
