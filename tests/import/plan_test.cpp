// The interactive import: scanning a directory into a plan and applying it.
#include <algorithm>

#include "import/plan.h"
#include "import_fixture.h"

namespace tavrel::import::testing {
namespace {

using PlanTest = ImportTest;

// Collects candidate names in the plan's order, so a test can check the whole ordering with one
// vector comparison; an empty plan gives an empty vector.
std::vector<std::string> names_of(const Plan& plan) {
  std::vector<std::string> out;
  for (const Candidate& c : plan.candidates) out.push_back(c.name);
  return out;
}

// The directory mixes dated, same-dated, undated, non-matching, directory and symlink entries. The
// expected list keeps only regular files: the directory app.ini.20240101 and the symlink
// app.ini.20240401 are both absent. Dated files come first by date, with ties broken by name, and
// the undated file comes last.
TEST_F(PlanTest, ScanPicksRegularMatchingFilesDatedAndOrdered) {
  write_file(dir() / "app.ini.20240301", "[app]\nv = 3\n");
  write_file(dir() / "app.ini.20240105", "[app]\nv = 1\n");
  write_file(dir() / "app.ini.b-20240105", "[app]\nv = 1b\n");  // same date: name order
  write_file(dir() / "app.ini.old", "[broken\n");                 // undated and unparseable
  write_file(dir() / "other.txt", "x");
  fs::create_directory(dir() / "app.ini.20240101");
  fs::create_symlink("app.ini.20240301", dir() / "app.ini.20240401");

  // Passing dir()/"." checks that scan canonicalises the directory, because plan->dir must equal
  // fs::canonical(dir()) without the trailing dot.
  base::Result<Plan> plan = Plan::scan(*doc, dir() / ".", "app.ini*", PatternMode::Glob);
  ASSERT_TRUE(plan.has_value()) << plan.error().text();
  EXPECT_EQ(plan->file, doc->real_path);
  EXPECT_EQ(plan->dir, fs::canonical(dir()));
  EXPECT_EQ(plan->pattern, "app.ini*");
  EXPECT_EQ(plan->mode, PatternMode::Glob);
  // app.ini itself matches the glob but is never its own history.
  EXPECT_EQ(names_of(*plan),
            (std::vector<std::string>{"app.ini.20240105", "app.ini.b-20240105", "app.ini.20240301", "app.ini.old"}));
  const Candidate& first = plan->candidates[0];
  // The YYYYMMDD text "20240105" in the name becomes midnight UTC of that day.
  EXPECT_EQ(first.created, "2024-01-05T00:00:00Z");
  EXPECT_TRUE(first.dated);
  // This content parses, while "[broken\n" at index 3 gives valid == false. An unparseable file
  // still stays a candidate rather than moving to skipped.
  EXPECT_TRUE(first.valid);
  EXPECT_EQ(first.content, "[app]\nv = 1\n");
  const Candidate& undated = plan->candidates[3];
  EXPECT_FALSE(undated.dated);
  EXPECT_FALSE(undated.valid);
  EXPECT_EQ(undated.created.size(), 20u);  // the import time, YYYY-MM-DDTHH:MM:SSZ
  EXPECT_EQ(undated.created.back(), 'Z');
  // other.txt simply does not match the glob, so it is left out rather than recorded as skipped.
  EXPECT_TRUE(plan->skipped.empty());
}

// In regex mode, capture group 1 supplies the date text. "20240105" is read as YYYYMMDD, but
// "2024-01-06" is not, so that candidate is undated and sorts after the dated one even though both
// names match.
TEST_F(PlanTest, ScanDatesFromGroupOneOfARegularExpression) {
  write_file(dir() / "app.ini.20240105", "a");
  write_file(dir() / "app.ini.2024-01-06", "b");
  base::Result<Plan> plan = Plan::scan(*doc, dir(), R"(^app\.ini\.(\d{4}-\d{2}-\d{2}|\d{8})$)", PatternMode::Regex);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->candidates.size(), 2u);
  EXPECT_EQ(plan->candidates[0].name, "app.ini.20240105");
  EXPECT_TRUE(plan->candidates[0].dated);
  EXPECT_EQ(plan->candidates[1].name, "app.ini.2024-01-06");
  EXPECT_FALSE(plan->candidates[1].dated);  // "2024-01-06" is not YYYYMMDD
}

TEST_F(PlanTest, ScanSkipsUnreadableAndHugeFilesWithAReason) {
  write_file(dir() / "app.ini.20240101", "ok");
  write_file(dir() / "app.ini.20240102", "secret");
  ::chmod((dir() / "app.ini.20240102").c_str(), 0);
  // A sparse file just over the bound: nothing is read from it.
  write_file(dir() / "app.ini.20240103", "");
  // The file is exactly one byte over kMaxImportBytes; the expected reason below states the bound
  // as 64 MiB.
  fs::resize_file(dir() / "app.ini.20240103", kMaxImportBytes + 1);
  open_up();
  const document::Document& document = *doc;
  // The callback turns the scan result into one string, which is compared after run_unprivileged
  // returns.
  const std::string out = run_unprivileged([&] {
    base::Result<Plan> plan = Plan::scan(document, dir(), "app.ini.*", PatternMode::Glob);
    if (!plan) return "error: " + plan.error().text();
    std::string text;
    for (const Candidate& c : plan->candidates) text += "candidate " + c.name + "\n";
    for (const std::string& s : plan->skipped) text += "skipped " + s + "\n";
    return text;
  });
  // Skipped entries have the form "name: reason" and are listed after the candidates. The
  // unreadable file carries the system error text.
  EXPECT_EQ(out,
            "candidate app.ini.20240101\n"
            "skipped app.ini.20240102: Permission denied\n"
            "skipped app.ini.20240103: larger than 64 MiB; not read\n");
}

// Three failure paths are covered. An empty filter is refused. The regex "(" is refused with
// "Invalid filter: (: " followed by the regex engine's own message, which is matched only by
// prefix. A missing directory yields the system error text.
TEST_F(PlanTest, ScanFailsForBadFiltersAndMissingDirectories) {
  base::Result<Plan> plan = Plan::scan(*doc, dir(), "", PatternMode::Glob);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().text(), "Enter a filename filter");
  plan = Plan::scan(*doc, dir(), "(", PatternMode::Regex);
  ASSERT_FALSE(plan.has_value());
  EXPECT_TRUE(plan.error().text().starts_with("Invalid filter: (: ")) << plan.error().text();
  plan = Plan::scan(*doc, tmp / "missing", "*", PatternMode::Glob);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().text(), "No such file or directory");
}

// The two files with identical bytes lead to one stored snapshot and one reuse, so added is 2 and
// reused is 1. The document is remembered first, which the failure test below shows is required.
TEST_F(PlanTest, ApplyStoresEveryCandidateAndCountsDuplicates) {
  write_file(dir() / "app.ini.20240101", "[app]\nv = 1\n");
  write_file(dir() / "app.ini.20240102", "[app]\nv = 1\n");  // same bytes
  write_file(dir() / "app.ini.old", "not ini [");
  ASSERT_TRUE(store->remember(*doc).has_value());
  base::Result<Plan> plan = Plan::scan(*doc, dir(), "app.ini.*", PatternMode::Glob);
  ASSERT_TRUE(plan.has_value());
  // An entry added by hand shows that counts->skipped comes from the length of the skipped list,
  // not from anything apply reads.
  plan->skipped.push_back("x: y");

  base::Result<ImportCounts> counts = plan->apply(*store);
  ASSERT_TRUE(counts.has_value()) << counts.error().text();
  EXPECT_EQ(counts->added, 2u);
  EXPECT_EQ(counts->reused, 1u);
  EXPECT_EQ(counts->skipped, 1u);
  // Only two snapshots exist because the duplicate content was reused. The undated file carries
  // the import time, so it comes before the 2024-01-01 snapshot. Each reason field holds the
  // source file name.
  base::Result<std::vector<storage::Snapshot>> list = store->snapshots(doc->real_path);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].reason, "app.ini.20240101");
  EXPECT_EQ((*list)[1].created, "2024-01-01T00:00:00Z");
  EXPECT_EQ((*list)[0].reason, "app.ini.old");
  // Content that is not valid INI is still stored byte for byte.
  EXPECT_EQ(*store->read_snapshot(doc->real_path, (*list)[0].id), "not ini [");

  // Applying again writes nothing.
  counts = plan->apply(*store);
  // A second apply over the same plan finds all three contents already stored.
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->added, 0u);
  EXPECT_EQ(counts->reused, 3u);
}

// Without store->remember, the first insert fails a foreign key constraint. apply returns the
// store's error text unchanged instead of counts.
TEST_F(PlanTest, ApplyStopsAtTheFirstStoreError) {
  write_file(dir() / "app.ini.20240101", "a");
  base::Result<Plan> plan = Plan::scan(*doc, dir(), "app.ini.*", PatternMode::Glob);
  ASSERT_TRUE(plan.has_value());
  base::Result<ImportCounts> counts = plan->apply(*store);  // the file was never remembered
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(counts.error().text(), "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace tavrel::import::testing
