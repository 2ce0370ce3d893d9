// Drafts of unsaved work and the recent-files list.
#include "store_fixture.h"

namespace tavrel::storage::testing {
namespace {

using DraftTest = StoreTest;

// A draft is stored while the disk holds crlf_bom and the work differs only in the value; the
// stored content must equal doc.work byte for byte, base_hash must be the digest of the disk bytes
// at that moment, and the timestamp must carry a zero UTC offset.
TEST_F(DraftTest, DraftKeepsTheWorkingCopyByteForByteUntilItMatchesTheDisk) {
  const std::string crlf_bom = "\xEF\xBB\xBF[s]\r\na = 1\r\n";
  write_file(file(), crlf_bom);
  document::Document doc = edited("\xEF\xBB\xBF[s]\r\na = 2\r\n");
  ASSERT_TRUE(store->save_draft(doc).has_value());
  base::Result<std::optional<Draft>> draft = store->draft(doc);
  ASSERT_TRUE(draft && *draft);
  EXPECT_EQ((*draft)->content, doc.work);
  EXPECT_EQ((*draft)->base_hash, digest(crlf_bom));
  EXPECT_TRUE((*draft)->updated.ends_with("+00:00"));

  // Undoing every change and writing again removes the draft.
  ASSERT_TRUE(doc.undo_step());
  // After undo_step the work equals the disk again, so this save_draft removes the row: draft()
  // then succeeds with an empty optional, not an error.
  ASSERT_TRUE(store->save_draft(doc).has_value());
  draft = store->draft(doc);
  ASSERT_TRUE(draft.has_value());
  EXPECT_FALSE(draft->has_value());
}

// The draft was written against kOld; after the disk is rewritten, the reopened document's
// disk_digest no longer matches the draft's base_hash, which is how a caller can tell the draft
// has an older base.
TEST_F(DraftTest, ADraftFromAnOlderDiskShowsADifferentBase) {
  document::Document doc = edited(kNew);
  ASSERT_TRUE(store->save_draft(doc).has_value());
  write_file(file(), "[changed]\n");
  base::Result<document::Document> reopened = open_doc();
  ASSERT_TRUE(reopened.has_value());
  base::Result<std::optional<Draft>> draft = store->draft(*reopened);
  ASSERT_TRUE(draft && *draft);
  EXPECT_NE((*draft)->base_hash, reopened->disk_digest);
}

// The recent list comes back newest first and carries the format, the snapshot count and a draft
// flag; remove_recent takes a file off the list only, while its snapshot row and draft stay.
TEST_F(DraftTest, RecentListOrdersCountsAndForgetsWithoutLosingData) {
  write_file(dir() / "b.json", "{}");
  write_file(dir() / "c.ini", "");
  // b.json is opened as Ini, so the recent entry must record the format chosen at open.
  base::Result<document::Document> b = document::Document::open_as(dir() / "b.json", formats::Format::Ini);
  base::Result<document::Document> c = open_doc(dir() / "c.ini");
  ASSERT_TRUE(b && c);
  ASSERT_TRUE(store->remember(*b) && store->remember(*c));
  document::Document a = edited(kNew);
  ASSERT_TRUE(store->save_draft(a).has_value());
  // One manual snapshot, so the entry for a reports snapshot_count 1.
  ASSERT_TRUE(store->write_snapshot(a.real_path, "x", "manual", "t").has_value());

  base::Result<std::vector<RecentFile>> list = store->recent();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].path, c->real_path.string());  // opened last, same second: the fraction decides
  EXPECT_EQ((*list)[1].format, "INI");                 // the format chosen at open, not the extension's
  EXPECT_EQ((*list)[2].path, a.real_path.string());
  EXPECT_EQ((*list)[2].snapshot_count, 1);
  EXPECT_TRUE((*list)[2].has_draft);

  ASSERT_TRUE(store->remove_recent(a.real_path).has_value());
  list = store->recent();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 2u);
  // The snapshot row outlives remove_recent.
  EXPECT_EQ(column(state(), "SELECT count(*) FROM snapshots"), std::vector<std::string>{"1"});

  // Opening it again brings it back on top with its backup and draft.
  ASSERT_TRUE(store->remember(a).has_value());
  list = store->recent();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].path, a.real_path.string());
  EXPECT_EQ((*list)[0].snapshot_count, 1);
  EXPECT_TRUE((*list)[0].has_draft);
}

}  // namespace
}  // namespace tavrel::storage::testing
