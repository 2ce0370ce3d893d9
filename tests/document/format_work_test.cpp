/*
 * Checks that formatting an INI working copy tidies it in memory as one undoable step, reports no
 * change on already tidy text, and on a parse error returns the error and leaves the working copy
 * as it was.
 */
#include <gtest/gtest.h>

#include "document/document.h"
#include "i18n/lang.h"
#include "support/temp_dir.h"

namespace tavrel::document {
namespace {

class FormatWork : public ::testing::Test {
 protected:
  // Fixes the language to English so the error text compared in InvalidWorkingCopyStays matches.
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  Document open(std::string_view name, std::string_view text) {
    testing::write_file(dir_ / name, text);
    Result<Document> doc = Document::open_as(dir_ / name, std::nullopt);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text());
    return std::move(*doc);
  }

  testing::TempDir dir_;
};

TEST_F(FormatWork, TidiesAsOneUndoableStepAndWritesNothing) {
  Document doc = open("a.ini", "k=v\n");
  const uint64_t stamp = doc.stamp;
  Result<bool> changed = doc.format_work();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_EQ(doc.work, "k = v\n");
  // The stamp moves with the edit, while the file on disk still holds the untidied k=v.
  EXPECT_NE(doc.stamp, stamp);
  EXPECT_EQ(testing::read_file(dir_ / "a.ini"), "k=v\n");
  // Already tidy: nothing changes and no history is added.
  const size_t undo = doc.undo.size();
  changed = doc.format_work();
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed);
  EXPECT_EQ(doc.undo.size(), undo);
  // One undo brings back the original text, so the whole format was a single history step.
  ASSERT_TRUE(doc.undo_step());
  EXPECT_EQ(doc.work, "k=v\n");
}

TEST_F(FormatWork, InvalidWorkingCopyStays) {
  Document doc = open("b.ini", "k=v\n");
  doc.set_work("[broken\n");
  Result<bool> changed = doc.format_work();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), "INI line 1: section is missing ]");
  EXPECT_EQ(doc.work, "[broken\n");
}

}  // namespace
}  // namespace tavrel::document
