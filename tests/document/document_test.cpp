/*
 * Tests Document: opening a file with format inference, size, encoding and file-type checks;
 * splitting text into editor lines and joining them back with its BOM and CR LF kept; the undo and
 * redo history with its count and byte bounds; incremental line edits; moving the saved baseline;
 * and spotting external changes to the file's bytes, its identity or a symlink's target. Each test
 * writes files into a fresh TempDir and opens them through the fixture. The language is set to
 * English first because the expected error texts are English.
 */
#include "document/document.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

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

  // A failed open is recorded as a test failure, and a default Document is returned so that later
  // expectations still run.
  Document open(const fs::path& path) {
    Result<Document> doc = Document::open_as(path, std::nullopt);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().text());
    return doc ? std::move(*doc) : Document{};
  }
  // Returns the error text, or "(opened)" on success, so that both outcomes compare as plain
  // strings.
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
  // Stamps start above zero, and the file's inode is recorded; CheckExternal shows that a new
  // inode is reported later.
  EXPECT_GT(doc.stamp, 0u);
  EXPECT_NE(doc.inode, 0u);
}

TEST_F(DocumentTest, SyntaxErrorIsRecordedNotAFailure) {
  write_file(dir / "bad.ini", "oops\n");
  const Document doc = open(dir / "bad.ini");
  // A parse failure still opens the document: the message is kept in error and the field tree is
  // empty.
  EXPECT_EQ(doc.error, "INI line 1: expected key=value");
  EXPECT_TRUE(doc.fields->empty());
}

TEST_F(DocumentTest, SizeLimit) {
  // The limit is inclusive. "a=" plus 10 MiB − 2 bytes is exactly 10485760 bytes and opens; one
  // byte more is refused.
  write_file(dir / "exact.ini", "a=" + std::string(10 * 1024 * 1024 - 2, 'x'));
  EXPECT_TRUE(Document::open_as(dir / "exact.ini", std::nullopt));
  write_file(dir / "over.ini", "a=" + std::string(10 * 1024 * 1024 - 1, 'x'));
  EXPECT_EQ(open_error(dir / "over.ini"), "File exceeds the 10 MiB limit");
}

TEST_F(DocumentTest, OpenFailures) {
  // The 0xE9 after "k = caf" sits at byte 7, the offset the UTF-8 error names.
  write_file(dir / "latin1.ini", "k = caf\xE9\n");
  write_file(dir / "notes.txt", "x");
  fs::create_symlink(dir / "nowhere.ini", dir / "dangling.ini");
  // The FIFO carries the .ini extension, so its error can come only from its file type.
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
  // The directory was opened to others for search, so the child can reach the file. The child
  // drops to uid and gid 65534 and exits 0 only on the expected message; exit 2 means the drop
  // itself failed.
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
  // The format comes from the target's extension, while path keeps the link as given and real_path
  // holds the canonical target.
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
  // editor_lines drops the BOM and splits on CR LF, and the final line feed leaves a trailing
  // empty line; editor_text restores all three.
  EXPECT_EQ(lines, (std::vector<std::string>{"[s]", "k = v", ""}));
  EXPECT_EQ(doc.editor_text(lines), text);
}

TEST_F(DocumentTest, EditorLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(editor_lines(""), Lines{""});
  EXPECT_EQ(editor_lines("a"), Lines{"a"});
  EXPECT_EQ(editor_lines("a\n"), (Lines{"a", ""}));
  // Only LF and CR LF split a line; a lone CR stays inside it.
  EXPECT_EQ(editor_lines("a\rb\r\nc"), (Lines{"a\rb", "c"}));
  EXPECT_EQ(editor_lines("a\r\r\n\r\n"), (Lines{"a\r", "", ""}));
  // Both leading BOMs are removed, not just the first.
  EXPECT_EQ(editor_lines("\xEF\xBB\xBF\xEF\xBB\xBFx"), Lines{"x"});
  Document plain;
  // A default Document joins with LF and adds no BOM.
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

  // The history is a=1, a=2, broken, so two undo steps reach a=1 and a third has nothing left.
  EXPECT_TRUE(doc.undo_step());
  EXPECT_EQ(doc.work, "a=2\n");
  EXPECT_FALSE(doc.error);
  EXPECT_TRUE(doc.undo_step());
  EXPECT_FALSE(doc.undo_step());
  EXPECT_EQ(doc.work, "a=1\n");
  EXPECT_TRUE(doc.redo_step());
  EXPECT_EQ(doc.work, "a=2\n");
  // A new edit after an undo clears the redo list.
  doc.set_work("a=3\n");
  EXPECT_TRUE(doc.redo.empty());
  EXPECT_FALSE(doc.redo_step());
}

// A text short enough to compare whole, or its size and hash (a history of
// 10 MiB texts is not kept whole in the test).
std::string fingerprint(const std::string& text) {
  // Texts under 4096 bytes are kept whole; longer ones shrink to their size and hash.
  if (text.size() < 4096) return text;
  return std::to_string(text.size()) + "#" + std::to_string(std::hash<std::string>{}(text));
}

// About `bytes` of INI, one "kNNNNNNN = value" line at a time.
std::string big_ini(size_t bytes, std::string_view newline = "\n") {
  std::string out;
  char line[32];
  // A line is added only while 32 bytes of room remain, so the result stays below bytes. Each line
  // is 16 characters plus the newline while the index fits in 7 digits.
  for (size_t i = 0; out.size() + 32 < bytes; ++i) {
    std::snprintf(line, sizeof line, "k%07zu = value", i);
    out += line;
    out += newline;
  }
  return out;
}

// The history keeps the edits between texts, bounded by count and by the
// bytes they store; every step undone and redone gives back the exact texts.
TEST_F(DocumentTest, UndoHistoryBounds) {
  constexpr size_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::string disk;
    int steps;
    // Makes change `step` (0-based); `lines` holds editor lines for set_work_lines.
    std::function<void(Document&, std::vector<std::string>& lines, int step)> edit;
    size_t kept;  // revisions left after all steps
  };
  // Edits a line in place through the Source path, and every tenth step
  // sets the whole new text instead.
  const auto small_edits = [](Document& doc, std::vector<std::string>& lines, int step) {
    if (lines.empty()) lines = editor_lines(doc.work);
    // Multiplying by 7919 scatters the edited line over the text. Taking the modulus of
    // lines.size() − 1 skips the last editor line, which in these texts is the empty one after the
    // final line feed.
    const size_t at = (static_cast<size_t>(step) * 7919) % (lines.size() - 1);
    // Steps 1, 11, 21 and so on replace the whole text through set_work; all others report one
    // line changed in place through set_work_lines.
    if (step % 10 != 1) {
      lines[at] += "+";
      doc.set_work_lines(lines, at, 1, 1);
    } else {
      lines[at] = "edited " + std::to_string(step);
      doc.set_work(doc.editor_text(lines));
    }
  };
  const std::string nine_mib = big_ini(9 * kMiB);
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"small edits of a 10 MiB text keep 100 steps", big_ini(10 * kMiB), 101, small_edits, kMaxUndoRevisions},
      {"small edits of a small text keep 100 steps", "a=0\n", 101,
       [](Document& doc, std::vector<std::string>&, int step) { doc.set_work("a=" + std::to_string(step + 1) + "\n"); },
       kMaxUndoRevisions},
      {"whole-text replacements count their size", nine_mib, 3,
       [&](Document& doc, std::vector<std::string>&, int step) {
         if (step == 2) return doc.set_work(doc.work + "tail = 1\n");  // small: fits beside one 9 MiB step
         std::string tidy = doc.work;
         // Swapping k and K touches every line, so each of the first two steps stores a whole 9
         // MiB text. Two of those do not fit the byte bound together, so only 2 of the 3 revisions
         // remain.
         for (char& c : tidy) c = c == 'k' ? 'K' : c == 'K' ? 'k' : c;
         doc.set_work(std::move(tidy));  // stores the whole 9 MiB it replaced
       },
       2},
      {"a revision over the budget survives alone", "a=1\n", 2,
       [](Document& doc, std::vector<std::string>&, int step) {
         // Step 1 replaces the 17 MiB text, and the revision holding it is kept alone even though
         // it is over the bound; step 0's revision is dropped.
         doc.set_work(step == 0 ? "c=" + std::string(17 * kMiB, 'y') : "d=1\n");
       },
       1},
      {"CR LF text", "a=1\r\nb=2\r\nc=3\r\n", 6, small_edits, 6},
      {"BOM text, the mark itself edited too", bom + "a=1\nb=2\n", 4,
       [&](Document& doc, std::vector<std::string>& lines, int step) {
         // Step 0 removes the BOM, step 1 doubles it and step 2 restores a single one, so undo and
         // redo must bring back the mark exactly.
         const std::string texts[] = {"a=1\nb=2\n", bom + bom + "a=1\n", bom + "a=1\nb=2\n"};
         if (step < 3) return doc.set_work(texts[step]);
         lines = editor_lines(doc.work);
         lines[0] = "a=9";
         doc.set_work_lines(lines, 0, 1, 1);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "h.ini", c.disk);
    Result<Document> opened = Document::open_as(dir / "h.ini", std::nullopt, Checking::Background);
    ASSERT_TRUE(opened);
    Document& doc = *opened;
    // texts[k] is the fingerprint after k steps, and texts[0] is the opened text.
    std::vector<std::string> texts{fingerprint(doc.work)};  // after each step
    std::vector<std::string> lines;
    for (int step = 0; step < c.steps; ++step) {
      c.edit(doc, lines, step);
      texts.push_back(fingerprint(doc.work));
      // Every step must change the text, since an unchanged set_work records no revision and the
      // counts would no longer match.
      ASSERT_NE(texts.back(), texts[texts.size() - 2]) << "step " << step << " changed nothing";
    }
    ASSERT_EQ(doc.undo.size(), c.kept);
    size_t stored = 0;
    for (const Revision& r : doc.undo) stored += r.text.size();
    // The byte bound is checked only with more than one revision, because a lone revision may
    // exceed it.
    if (doc.undo.size() > 1) {
      EXPECT_LE(stored, kMaxUndoBytes);
    }
    // Index 0 of the undo list is the oldest text kept. With 101 steps and 100 kept, that is
    // texts[1], the text after step 0.
    EXPECT_EQ(fingerprint(doc.undo_text(0)), texts[texts.size() - 1 - c.kept]);

    // Back to the oldest text kept, then forward again, byte for byte.
    for (size_t k = 1; k <= c.kept; ++k) {
      ASSERT_TRUE(doc.undo_step());
      ASSERT_EQ(fingerprint(doc.work), texts[texts.size() - 1 - k]) << "undo " << k;
    }
    EXPECT_FALSE(doc.undo_step());
    EXPECT_EQ(doc.redo.size(), c.kept);
    // Once everything is undone, redo index 0 is the newest text.
    EXPECT_EQ(fingerprint(doc.redo_text(0)), texts.back());
    for (size_t k = c.kept; k >= 1; --k) {
      ASSERT_TRUE(doc.redo_step());
      ASSERT_EQ(fingerprint(doc.work), texts[texts.size() - k]) << "redo " << k;
    }
    EXPECT_FALSE(doc.redo_step());
    EXPECT_EQ(doc.undo.size(), c.kept);
  }
}

// Edits all over the text, one after another as the editor reports them
// (changed lines, line breaks added and removed, at the first and last line
// too), always leave the working copy equal to the editor's lines.
TEST_F(DocumentTest, SetWorkLinesFollowsEditsAnywhere) {
  for (const char* disk : {"a\nb\nc\nd\ne\nf\ng\nh\n", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n", "\xEF\xBB\xBFk\nl\nm\nn\n"}) {
    SCOPED_TRACE(disk);
    write_file(dir / "l.ini", disk);
    Document doc = open(dir / "l.ini");
    std::vector<std::string> lines = editor_lines(doc.work);
    // A fixed linear congruential generator keeps the 300 steps the same on every run.
    uint32_t seed = 7;
    const auto next = [&](size_t below) {
      seed = seed * 1103515245 + 12345;
      return static_cast<size_t>(seed >> 8) % below;
    };
    for (int step = 0; step < 300; ++step) {
      // About one step in eight targets the last line, so edits at the very end are covered too.
      const size_t at = next(8) == 0 ? lines.size() - 1 : next(lines.size());
      size_t old_count = 1;
      size_t new_count = 1;
      switch (next(4)) {
        case 0:  // a line break typed
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "n" + std::to_string(step));
          new_count = 2;
          break;
        case 1:  // a line break removed
          // At the last line there is no following line to join. The step then changes nothing,
          // but it is still reported as one line replacing one.
          if (at + 1 < lines.size()) {
            lines[at] += lines[at + 1];
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            old_count = 2;
          }
          break;
        default:  // typed within a line
          lines[at] += static_cast<char>('a' + step % 26);
      }
      // set_work_lines gets the first changed line and how many lines it spanned before and after:
      // a typed break turns 1 line into 2, and a removed break turns 2 into 1.
      doc.set_work_lines(lines, at, old_count, new_count);
      ASSERT_EQ(doc.work, doc.editor_text(lines)) << "step " << step;
    }
  }
}

TEST_F(DocumentTest, MarkSavedMovesTheBaseline) {
  write_file(dir / "a.ini", "a=1\n");
  Document doc = open(dir / "a.ini");
  doc.set_work("a=2\n");
  // The file is written with the working text before mark_saved, so disk, its digest and the saved
  // fields all take the new baseline.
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

  // The size stays the same and only the bytes differ, and this is still reported as a content
  // change.
  write_file(dir / "a.ini", "a=2\n");
  EXPECT_EQ(doc.check_external().error().text(),
            "File on disk was modified externally; reload and compare before saving. Nothing was written");
  write_file(dir / "a.ini", "a=1\n...more than before\n");
  EXPECT_FALSE(doc.check_external());
  // Restoring the original bytes makes the check pass again, so the result follows the current
  // bytes, not an earlier failure.
  write_file(dir / "a.ini", "a=1\n");
  EXPECT_TRUE(doc.check_external());

  // Same content, new inode: an identity change, not a content change.
  write_file(dir / "copy.ini", "a=1\n");
  // The rename puts a file with identical bytes but a new inode in place of a.ini.
  fs::rename(dir / "copy.ini", dir / "a.ini");
  EXPECT_EQ(doc.check_external().error().text(),
            "File identity on disk changed; reload and compare before saving. Nothing was written");

  // Re-pointing the link is reported even though the new target has the same content.
  Document again = open(dir / "link.ini");
  fs::remove(dir / "link.ini");
  fs::create_symlink(dir / "b.ini", dir / "link.ini");
  EXPECT_EQ(again.check_external().error().text(), "Symlink target changed; reopen the file");

  fs::remove(dir / "link.ini");
  // With the link removed, the system's error text is returned.
  EXPECT_EQ(again.check_external().error().text(), "No such file or directory");
}

TEST_F(DocumentTest, StampsComeFromOneIncreasingCounter) {
  const uint64_t a = next_stamp();
  const uint64_t b = next_stamp();
  EXPECT_GT(b, a);
}

}  // namespace
}  // namespace tavrel::document
