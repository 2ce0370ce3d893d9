// The command-line import: its report lines in both languages, what a dry
// run leaves untouched, reuse on a second run, skips and errors.
#include "import/backups.h"

#include <malloc.h>

#include "import_fixture.h"

namespace tavrel::import::testing {
namespace {

// Its run helper collects every report line into lines, clearing it first so one call's output can
// be compared as a whole.
class BackupsTest : public ImportTest {
 public:
  // Runs the import and returns its printed lines, with every snapshot
  // identifier (after "→ YYYY-MM-DD  ") masked as "########".
  base::Result<ImportCounts> run(std::string_view regex, bool dry_run,
                                 const std::optional<fs::path>& from = std::nullopt) {
    lines.clear();
    return backups(*store, file(), regex, from, dry_run, [&](std::string_view line) {
      std::string text(line);
      const size_t arrow = text.find(" → ");
      // Only a real run prints identifiers. The length check needs room for the 5-byte arrow, the
      // 10-character date, two spaces and the 8-character identifier, as in "→ 2024-01-05  "
      // followed by the id.
      if (!dry_run && arrow != std::string::npos && text.size() >= arrow + 5 + 10 + 2 + 8) {
        text.replace(arrow + 5 + 10 + 2, 8, "########");  // " → " is 5 bytes
      }
      lines.push_back(std::move(text));
    });
  }

  // The English first line for a scan of the default directory; tests that scan another directory
  // spell theirs out.
  std::string header(std::string_view regex) const {
    return "Scanning " + dir().string() + " for /" + std::string(regex) + "/, importing as history for " +
           doc->real_path.string();
  }

  void write_history() {
    // The neighbours cover each outcome: a valid dated copy, an unparseable one, an undated one, a
    // dated directory that gets no report line, and a symlink duplicating the 20240105 copy.
    write_file(dir() / "app.ini.20240105", "[app]\nv = 1\n");
    write_file(dir() / "app.ini.20240301", "[broken\n");
    write_file(dir() / "app.ini.old", "[app]\nv = old\n");
    fs::create_directory(dir() / "app.ini.20240101");
    fs::create_symlink("app.ini.20240105", dir() / "app.ini.20240401");
  }

  std::vector<std::string> lines;
};

TEST_F(BackupsTest, DryRunReportsEveryDecisionAndWritesNothing) {
  write_history();
  const char* regex = R"(^app\.ini\.)";
  base::Result<ImportCounts> counts = run(regex, true);
  ASSERT_TRUE(counts.has_value()) << counts.error().text();
  // Skip lines come first because they are printed during the scan, and the directory named like a
  // backup does not appear at all.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       header(regex),
                       "  skip app.ini.old: no YYYYMMDD date found",
                       "  would import app.ini.20240105 → 2024-01-05",
                       "  would import app.ini.20240301 → 2024-03-01 (unparseable; stored verbatim)",
                       "  would import app.ini.20240401 → 2024-04-01",
                       "Dry run: 3 would be imported, 1 skipped; drop --dry-run to write",
                   }));
  // A dry run counts the skip but adds and reuses nothing, and files_rows shows the document was
  // never recorded.
  EXPECT_EQ(counts->added, 0u);
  EXPECT_EQ(counts->reused, 0u);
  EXPECT_EQ(counts->skipped, 1u);
  EXPECT_EQ(files_rows(), 0u);
}

// A dry run kept every candidate's bytes until the end (an emptied string
// keeps its capacity): 1.1 GB for sixteen 60 MB files.
TEST_F(BackupsTest, DryRunHoldsNoCandidateBytes) {
  constexpr size_t kFiles = 8;
  // Eight 4 MiB files make 32 MiB of candidates; the bound below allows less than two files' worth
  // to remain allocated at the summary.
  constexpr size_t kBytes = 4 * 1024 * 1024;
  for (size_t i = 0; i < kFiles; ++i) {
    write_file(dir() / ("app.ini.2024010" + std::to_string(i + 1)), "[app]\n" + std::string(kBytes, '#') + "\n");
  }
  // Heap in use: small blocks plus the large ones malloc maps on its own.
  auto in_use = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = in_use();
  // Both counters read zero when another allocator has replaced malloc, so the measurement would
  // mean nothing.
  if (before == 0) GTEST_SKIP() << "malloc keeps no statistics here (a sanitizer replaced it)";
  size_t at_summary = 0;
  base::Result<ImportCounts> counts =
      backups(*store, file(), R"(\.\d{8}$)", std::nullopt, true, [&](std::string_view line) {
        // Sampled while the summary line is being reported, after every candidate has been read.
        if (line.starts_with("Dry run")) at_summary = in_use();
      });
  ASSERT_TRUE(counts.has_value()) << counts.error().text();
  ASSERT_NE(at_summary, 0u);
  EXPECT_LT(at_summary, before + 2 * kBytes) << "held " << (at_summary - before) << " bytes";
}

TEST_F(BackupsTest, ImportsOnceAndReusesOnTheSecondRun) {
  write_history();
  const char* regex = R"(^app\.ini\.)";
  base::Result<ImportCounts> counts = run(regex, false);
  ASSERT_TRUE(counts.has_value()) << counts.error().text();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       header(regex),
                       "  skip app.ini.old: no YYYYMMDD date found",
                       "  app.ini.20240105 → 2024-01-05  ########  imported",
                       "  app.ini.20240301 → 2024-03-01  ########  imported (unparseable; stored verbatim)",
                       "  app.ini.20240401 → 2024-04-01  ########  same content as an existing version, reused",
                       "Done: 2 new versions, 1 reused, 1 skipped",
                   }));
  // Three files led to versions, yet there is one files row, since all snapshots belong to the
  // same document.
  EXPECT_EQ(files_rows(), 1u);
  base::Result<std::vector<storage::Snapshot>> list = store->snapshots(doc->real_path);
  ASSERT_TRUE(list.has_value());
  // Two snapshots, not three, because the symlink's content matched the 20240105 copy and was
  // reused; the March copy comes first in this list.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].reason, "app.ini.20240105");
  // The reason is the source file name and the time is the name's date at midnight UTC.
  EXPECT_EQ((*list)[1].created, "2024-01-05T00:00:00Z");
  EXPECT_EQ(*store->read_snapshot(doc->real_path, (*list)[0].id), "[broken\n");

  // A second run over the same files finds every candidate's content already stored, so nothing
  // new is written.
  counts = run(regex, false);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(lines.back(), "Done: 0 new versions, 3 reused, 1 skipped");
  // lines[2] is the first per-file line, after the header and the skip line.
  EXPECT_EQ(lines[2], "  app.ini.20240105 → 2024-01-05  ########  same content as an existing version, reused");
  EXPECT_EQ(counts->reused, 3u);
}

TEST_F(BackupsTest, SpeaksChinese) {
  // Reset to English at the end, since the language is process-wide.
  i18n::set_current_lang(i18n::Lang::Chinese);
  write_file(dir() / "app.ini.20240105", "[broken\n");
  write_file(dir() / "app.ini.x", "");
  const char* regex = R"(^app\.ini\.)";
  ASSERT_TRUE(run(regex, true).has_value());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "掃描 " + dir().string() + "，比對 /" + regex + "/，匯入成 " + doc->real_path.string() + " 的歷史版本",
                       "  跳過 app.ini.x：取不到 YYYYMMDD 日期",
                       "  會匯入 app.ini.20240105 → 2024-01-05（內容無法解析，仍照原樣保存）",
                       "試跑：1 個會匯入，1 個跳過；加上 --import 但不加 --dry-run 才會寫入",
                   }));
  ASSERT_TRUE(run(regex, false).has_value());
  EXPECT_EQ(lines[2], "  app.ini.20240105 → 2024-01-05  ########  已匯入（內容無法解析，仍照原樣保存）");
  EXPECT_EQ(lines[3], "完成：新增 1 個版本，沿用 0 個，跳過 1 個");
  ASSERT_TRUE(run(regex, false).has_value());
  // The unparseable note still follows a reuse, because it describes the content, not the outcome.
  EXPECT_EQ(lines[2], "  app.ini.20240105 → 2024-01-05  ########  內容與既有版本相同，沿用（內容無法解析，仍照原樣保存）");
  // A filter matching nothing prints only the no-match line, with no summary.
  ASSERT_TRUE(run("zzz", false).has_value());
  EXPECT_EQ(lines.back(), "沒有符合的檔案");
  i18n::set_current_lang(i18n::Lang::English);
}

TEST_F(BackupsTest, NothingMatchedWritesNothingButUndatedFilesStillRecordTheFile) {
  // The document's own name matches, yet it is never its own history.
  base::Result<ImportCounts> counts = run(R"(^app\.ini)", false);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(lines, (std::vector<std::string>{header(R"(^app\.ini)"), "No file matched"}));
  // With no candidate at all, the document gets no files row.
  EXPECT_EQ(files_rows(), 0u);

  write_file(dir() / "app.ini.20241301", "x");  // month 13
  counts = run(R"(^app\.ini)", false);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(lines, (std::vector<std::string>{header(R"(^app\.ini)"),
                                             "  skip app.ini.20241301: no YYYYMMDD date found",
                                             "Done: 0 new versions, 0 reused, 1 skipped"}));
  // A skipped candidate alone is enough to record the document, though no version was added.
  EXPECT_EQ(files_rows(), 1u);
}

TEST_F(BackupsTest, DatesFromGroupOneAndScansAGivenDirectory) {
  fs::create_directory(tmp / "old");
  write_file(tmp / "old" / "app.ini.v20240105", "[app]\n");
  write_file(tmp / "old" / "app.ini.v7", "[app]\nv = 7\n");
  // Group 1 supplies the date text: v20240105 yields a date, while v7 captures 7, which is not
  // one, so that file is skipped.
  const char* regex = R"(\.v(\d+)$)";
  ASSERT_TRUE(run(regex, true, tmp / "old").has_value());
  // Skip lines come during the scan, in path order; would-import lines after it.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Scanning " + (tmp / "old").string() + " for /" + regex + "/, importing as history for " +
                           doc->real_path.string(),
                       "  skip app.ini.v7: no YYYYMMDD date found",
                       "  would import app.ini.v20240105 → 2024-01-05",
                       "Dry run: 1 would be imported, 1 skipped; drop --dry-run to write",
                   }));
}

TEST_F(BackupsTest, UnreadableAndHugeFilesAreSkippedWithTheirReason) {
  write_file(dir() / "app.ini.20240101", "[app]\n");
  // This copy is then made mode 0; that only blocks a non-root reader, hence run_unprivileged
  // below.
  write_file(dir() / "app.ini.20240102", "[app]\n");
  ::chmod((dir() / "app.ini.20240102").c_str(), 0);
  write_file(dir() / "app.ini.20240103", "");
  // Grows the file one byte past the import limit without writing content; the report gives the
  // limit as 64 MiB.
  fs::resize_file(dir() / "app.ini.20240103", kMaxImportBytes + 1);
  // Lets the unprivileged child reach the work directory, or every file would be unreadable.
  open_up();
  storage::Store& s = *store;
  const fs::path path = file();
  const std::string out = run_unprivileged([&] {
    std::string text;
    base::Result<ImportCounts> counts = backups(s, path, R"(\.\d{8}$)", std::nullopt, true,
                                                [&](std::string_view line) { (text += line) += "\n"; });
    // The child can only hand back text through the pipe, so a failure is folded into the output
    // instead of asserted.
    if (!counts) text += "error: " + counts.error().text();
    return text;
  });
  EXPECT_EQ(out, header(R"(\.\d{8}$)") + "\n" +
                     "  skip app.ini.20240102: Permission denied\n"
                     "  skip app.ini.20240103: larger than 64 MiB; not read\n"
                     "  would import app.ini.20240101 → 2024-01-01\n"
                     "Dry run: 1 would be imported, 2 skipped; drop --dry-run to write\n");
}

TEST_F(BackupsTest, ErrorsNameWhatWentWrong) {
  // An invalid expression is refused before any line is printed; the message wraps the library's
  // reason with the expression.
  base::Result<ImportCounts> counts = run("a(b", false);
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(counts.error().text(), "Invalid regular expression: a(b: missing ): a(b");
  EXPECT_TRUE(lines.empty());

  // A missing scan directory fails only after the header, with the system's error text.
  counts = run("x", false, tmp / "missing");
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(counts.error().text(), "No such file or directory");
  EXPECT_EQ(lines.size(), 1u);  // the header came first

  // An unopenable document fails with its path in the message.
  counts = backups(*store, tmp / "nope.ini", "x", std::nullopt, false, [](std::string_view) {});
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(counts.error().text(), "Cannot open " + (tmp / "nope.ini").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tavrel::import::testing
