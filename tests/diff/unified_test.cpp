/*
 * Tests unified_diff, which renders two texts as a patch with file headers, hunk headers and three
 * lines of context. Two tests compare exact output for a one-line change, empty ranges and a
 * missing final newline. The third writes each patch into a temporary directory and has git apply
 * it, then checks that the file matches the new text.
 */
#include "diff/unified.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tavrel::diff {
namespace {

using testing::TempDir;

TEST(UnifiedDiff, PrintsHeadersHunkRangesAndContextAsDiffDoes) {
  const std::string old_text = "a\nb\nc\nd\ne\nf\ng\nh\n";
  const std::string new_text = "a\nb\nc\nd\nE\nf\ng\nh\n";
  EXPECT_EQ(unified_diff(old_text, new_text, "a/x.yaml", "b/x.yaml"),
            "--- a/x.yaml\n+++ b/x.yaml\n"
            "@@ -2,7 +2,7 @@\n b\n c\n d\n-e\n+E\n f\n g\n h\n");
  EXPECT_EQ(unified_diff(old_text, old_text, "a", "b"), "");
}

TEST(UnifiedDiff, EmptyRangesNameTheLineBeforeAndMissingNewlinesAreMarked) {
  EXPECT_EQ(unified_diff("", "x\n", "a", "b"), "--- a\n+++ b\n@@ -0,0 +1 @@\n+x\n");
  EXPECT_EQ(unified_diff("x\n", "", "a", "b"), "--- a\n+++ b\n@@ -1 +0,0 @@\n-x\n");
  EXPECT_EQ(unified_diff("x", "x\n", "a", "b"),
            "--- a\n+++ b\n@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+x\n");
}

// The strongest check: git applies every patch and gets the new text back
// byte for byte, with hunks that merge, split, touch both ends and lack final
// line feeds.
TEST(UnifiedDiff, GitAppliesEveryPatchExactly) {
  const struct {
    const char* old_text;
    const char* new_text;
  } cases[] = {
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n",
       "0\n1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n"},
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nB\nc\nd\ne\nf\ng\nh\nI\nj\n"},
      {"key: 1\nother: 2", "key: 3\nother: 2"},
      {"only\n", "only"},
      {"x\ny\n", "p\nq\nr\n"},
      {"[a]\nk = v ; note\n", "[a]\nk = \"w\" ; note\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::write_file(dir / "f.txt", c.old_text);
    const std::string patch = unified_diff(c.old_text, c.new_text, "a/f.txt", "b/f.txt");
    testing::write_file(dir / "change.patch", patch);
    // git runs with a bare PATH and HOME set to the temporary directory, so user configuration
    // cannot change the result, and from that directory the a/ and b/ prefixes resolve to f.txt.
    const testing::ProcessResult applied =
        testing::run_process("/usr/bin/git", {"apply", "change.patch"}, {"PATH=/usr/bin:/bin", "HOME=" + dir.path().string()},
                             dir.path());
    ASSERT_EQ(applied.status, 0) << patch << applied.err;
    EXPECT_EQ(testing::read_file(dir / "f.txt"), c.new_text) << patch;
  }
}

}  // namespace
}  // namespace tavrel::diff
