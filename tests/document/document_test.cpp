#include "document/document.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/digest.h"
#include "i18n/lang.h"
#include "support/temp_dir.h"

namespace tavrel::document {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  Document open(const fs::path& path) {
    Result<Document> doc = Document::open_as(path, std::nullopt);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text());
    return doc ? std::move(*doc) : Document{};
  }
  std::string open_error(const fs::path& path, std::optional<Format> format = std::nullopt) {
    Result<Document> doc = Document::open_as(path, format);
    return doc ? "(opened)" : doc.error().text();
  }

  TempDir dir;
};

TEST_F(DocumentTest, OpensAndValidates) {
  write_file(dir / "a.ini", "[s]\nk = v\n");
  const Document doc = open(dir / "a.ini");
  EXPECT_EQ(doc.format, Format::Ini);
  EXPECT_EQ(doc.disk, doc.work);
  EXPECT_EQ(doc.disk_digest, base::sha256_hex(doc.disk));
  EXPECT_EQ(doc.fields->size(), 2u);
  EXPECT_EQ(*doc.saved_fields, *doc.fields);
  EXPECT_FALSE(doc.error);
  EXPECT_FALSE(doc.crlf);
  EXPECT_FALSE(doc.bom);
  EXPECT_GT(doc.stamp, 0u);
  EXPECT_NE(doc.inode, 0u);
}

TEST_F(DocumentTest, SyntaxErrorIsRecordedNotAFailure) {
  write_file(dir / "bad.ini", "oops\n");
  const Document doc = open(dir / "bad.ini");
  EXPECT_EQ(doc.error, "INI line 1: expected key=value");
  EXPECT_TRUE(doc.fields->empty());
}

TEST_F(DocumentTest, SizeLimit) {
  write_file(dir / "exact.ini", "a=" + std::string(10 * 1024 * 1024 - 2, 'x'));
  EXPECT_TRUE(Document::open_as(dir / "exact.ini", std::nullopt));
  write_file(dir / "over.ini", "a=" + std::string(10 * 1024 * 1024 - 1, 'x'));
  EXPECT_EQ(open_error(dir / "over.ini"), "File exceeds the 10 MiB limit");
}

TEST_F(DocumentTest, OpenFailures) {
  write_file(dir / "latin1.ini", "k = caf\xE9\n");
  write_file(dir / "notes.txt", "x");
  fs::create_symlink(dir / "nowhere.ini", dir / "dangling.ini");
  ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {"", "cannot make an empty path absolute"},
      {dir / "missing.ini", "Cannot open " + (dir / "missing.ini").string() + ": No such file or directory"},
      {dir / "dangling.ini", "Cannot open " + (dir / "dangling.ini").string() + ": No such file or directory"},
      {dir / "latin1.ini",
       "Only UTF-8 is supported; the original file was left untouched: invalid UTF-8 at byte 7"},
      {dir / "notes.txt", "Unsupported extension; choose YAML, JSON, XML or INI"},
      {dir.path(), "Is a directory"},
      {dir / "pipe.ini", "Cannot open " + (dir / "pipe.ini").string() +
                             ": not a regular file (a device, pipe or socket is never read)"},
      {"/dev/null", "Cannot open /dev/null: not a regular file (a device, pipe or socket is never read)"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(open_error(path), message) << path;
  // An explicit format skips inference.
  EXPECT_EQ(open_error(dir / "notes.txt", Format::Ini), "(opened)");
}

TEST_F(DocumentTest, UnreadableFileGivesTheSystemError) {
  write_file(dir / "secret.ini", "a=1\n");
  fs::permissions(dir / "secret.ini", fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(open_error(dir / "secret.ini"), "Permission denied");
    return;
  }
  // Root reads any file, so the open runs in a child that gave up root.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(open_error(dir / "secret.ini") == "Permission denied" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DocumentTest, LinkTakesTheTargetsFormatAndCanonicalPath) {
  write_file(dir / "real.ini", "a=1\n");
  fs::create_symlink(dir / "real.ini", dir / "link.yaml");
  const Document doc = open(dir / "link.yaml");
  EXPECT_EQ(doc.format, Format::Ini);
  EXPECT_EQ(doc.path, dir / "link.yaml");
  EXPECT_EQ(doc.real_path, fs::canonical(dir / "real.ini"));
  // A target without a known extension falls back to the link's name.
  write_file(dir / "data", "a=1\n");
  fs::create_symlink(dir / "data", dir / "data.ini");
  EXPECT_EQ(open(dir / "data.ini").format, Format::Ini);
}

TEST_F(DocumentTest, BomAndCrLfRoundTripThroughTheEditor) {
  const std::string text = "\xEF\xBB\xBF[s]\r\nk = v\r\n";
  write_file(dir / "w.ini", text);
  const Document doc = open(dir / "w.ini");
  EXPECT_TRUE(doc.bom);
  EXPECT_TRUE(doc.crlf);
  const std::vector<std::string> lines = editor_lines(doc.work);
  EXPECT_EQ(lines, (std::vector<std::string>{"[s]", "k = v", ""}));
  EXPECT_EQ(doc.editor_text(lines), text);
}

TEST_F(DocumentTest, EditorLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(editor_lines(""), Lines{""});
  EXPECT_EQ(editor_lines("a"), Lines{"a"});
  EXPECT_EQ(editor_lines("a\n"), (Lines{"a", ""}));
  EXPECT_EQ(editor_lines("a\rb\r\nc"), (Lines{"a\rb", "c"}));
  EXPECT_EQ(editor_lines("a\r\r\n\r\n"), (Lines{"a\r", "", ""}));
  EXPECT_EQ(editor_lines("\xEF\xBB\xBF\xEF\xBB\xBFx"), Lines{"x"});
  Document plain;
  EXPECT_EQ(plain.editor_text({"a", "b", ""}), "a\nb\n");
  Document mixed;
  mixed.crlf = true;  // a file that mixed endings comes back with CR LF everywhere
  EXPECT_EQ(mixed.editor_text(editor_lines("a\nb\r\n")), "a\r\nb\r\n");
}

TEST_F(DocumentTest, SetWorkRecordsHistoryAndStamps) {
  write_file(dir / "a.ini", "a=1\n");
  Document doc = open(dir / "a.ini");
  const uint64_t opened = doc.stamp;
  doc.set_work("a=1\n");  // unchanged: no entry, same stamp
  EXPECT_TRUE(doc.undo.empty());
  EXPECT_EQ(doc.stamp, opened);

  doc.set_work("a=2\n");
  EXPECT_GT(doc.stamp, opened);
  doc.set_work("broken\n");
  EXPECT_TRUE(doc.error);
  ASSERT_EQ(doc.fields->size(), 1u);
  EXPECT_EQ((*doc.fields)[0].value(), "2");  // the last tree that parsed stays

  EXPECT_TRUE(doc.undo_step());
  EXPECT_EQ(doc.work, "a=2\n");
  EXPECT_FALSE(doc.error);
  EXPECT_TRUE(doc.undo_step());
  EXPECT_FALSE(doc.undo_step());
  EXPECT_EQ(doc.work, "a=1\n");
  EXPECT_TRUE(doc.redo_step());
  EXPECT_EQ(doc.work, "a=2\n");
  doc.set_work("a=3\n");
  EXPECT_TRUE(doc.redo.empty());
  EXPECT_FALSE(doc.redo_step());
}

TEST_F(DocumentTest, UndoHistoryLimits) {
  write_file(dir / "a.ini", "a=0\n");
  Document doc = open(dir / "a.ini");
  for (int i = 1; i <= 101; ++i) doc.set_work("a=" + std::to_string(i) + "\n");
  EXPECT_EQ(doc.undo.size(), 100u);
  EXPECT_EQ(doc.undo.front().text, "a=1\n");  // the text as opened is gone

  const std::string nine_mib(9 * 1024 * 1024, 'x');
  doc.set_work("a=" + nine_mib);
  doc.set_work("b=" + nine_mib);
  // The two 9 MiB revisions exceed 16 MiB together, so the older one went.
  EXPECT_EQ(doc.undo.back().text, "a=" + nine_mib);
  size_t total = 0;
  for (const Revision& r : doc.undo) total += r.text.size();
  EXPECT_LE(total, kMaxUndoBytes);

  // One revision larger than the whole budget survives alone.
  doc.set_work("c=" + std::string(17 * 1024 * 1024, 'y'));
  doc.set_work("d=1\n");
  ASSERT_EQ(doc.undo.size(), 1u);
  EXPECT_EQ(doc.undo[0].text.size(), 17u * 1024 * 1024 + 2);
}

TEST_F(DocumentTest, MarkSavedMovesTheBaseline) {
  write_file(dir / "a.ini", "a=1\n");
  Document doc = open(dir / "a.ini");
  doc.set_work("a=2\n");
  write_file(dir / "a.ini", "a=2\n");
  const uint64_t before = doc.stamp;
  ASSERT_TRUE(doc.mark_saved());
  EXPECT_EQ(doc.disk, "a=2\n");
  EXPECT_EQ(doc.disk_digest, base::sha256_hex("a=2\n"));
  EXPECT_EQ(*doc.saved_fields, *doc.fields);
  EXPECT_GT(doc.stamp, before);
  EXPECT_TRUE(doc.undo_step());  // undo survives the save
  EXPECT_EQ(doc.work, "a=1\n");
  EXPECT_NE(doc.work, doc.disk);
}

TEST_F(DocumentTest, CheckExternal) {
  write_file(dir / "a.ini", "a=1\n");
  write_file(dir / "b.ini", "a=1\n");
  fs::create_symlink(dir / "a.ini", dir / "link.ini");
  Document doc = open(dir / "link.ini");
  EXPECT_TRUE(doc.check_external());

  // Touching without changing bytes is not a change.
  ::utimensat(AT_FDCWD, (dir / "a.ini").c_str(), nullptr, 0);
  EXPECT_TRUE(doc.check_external());

  write_file(dir / "a.ini", "a=2\n");
  EXPECT_EQ(doc.check_external().error().text(),
            "File on disk was modified externally; reload and compare before saving. Nothing was written");
  write_file(dir / "a.ini", "a=1\n...more than before\n");
  EXPECT_FALSE(doc.check_external());
  write_file(dir / "a.ini", "a=1\n");
  EXPECT_TRUE(doc.check_external());

  // Same content, new inode: an identity change, not a content change.
  write_file(dir / "copy.ini", "a=1\n");
  fs::rename(dir / "copy.ini", dir / "a.ini");
  EXPECT_EQ(doc.check_external().error().text(),
            "File identity on disk changed; reload and compare before saving. Nothing was written");

  // Re-pointing the link is reported even though the new target has the same content.
  Document again = open(dir / "link.ini");
  fs::remove(dir / "link.ini");
  fs::create_symlink(dir / "b.ini", dir / "link.ini");
  EXPECT_EQ(again.check_external().error().text(), "Symlink target changed; reopen the file");

  fs::remove(dir / "link.ini");
  EXPECT_EQ(again.check_external().error().text(), "No such file or directory");
}

TEST_F(DocumentTest, StampsComeFromOneIncreasingCounter) {
  const uint64_t a = next_stamp();
  const uint64_t b = next_stamp();
  EXPECT_GT(b, a);
}

}  // namespace
}  // namespace tavrel::document
