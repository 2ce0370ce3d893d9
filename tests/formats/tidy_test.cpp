// What format_text does for every format: line endings, byte-order mark and
// trailing line feeds restored, the structure comparison, the fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "formats/detail/layouts.h"
#include "formats/pretty/pretty.h"
#include "tidy_fixture.h"

namespace tavrel::formats {
namespace {

TEST_F(Tidy, LineEndingsMarkAndTrailingLineFeedsAreRestored) {
  EXPECT_EQ(tidy_twice(Format::Ini, "\xEF\xBB\xBF" "a=1\r\n\r\nb=2\r\n\r\n\r\n"),
            "\xEF\xBB\xBF" "a = 1\r\n\r\nb = 2\r\n\r\n\r\n");
  EXPECT_EQ(tidy(Format::Ini, "a=1"), "a = 1");
  EXPECT_EQ(tidy(Format::Ini, ""), "");
  EXPECT_EQ(tidy(Format::Ini, "\n\n"), "\n\n");
}

TEST_F(Tidy, StructureComparison) {
  auto difference = [](Format format, std::string_view a, std::string_view b) {
    Result<FieldList> fa = parse(format, a);
    Result<FieldList> fb = parse(format, b);
    EXPECT_TRUE(fa && fb);
    return detail::first_difference(format, *fa, a, *fb, b).value_or("(same)");
  };
  EXPECT_EQ(difference(Format::Ini, "[s]\na = 1\n", "[s]\na=1"), "(same)");
  EXPECT_EQ(difference(Format::Ini, "[s]\na = 1\n", "[s]\na = 2\n"), "[\"s\",\"a\"]");
  EXPECT_EQ(difference(Format::Ini, "[s]\na = 1\n", "[s]\na = 1\nb = 2\n"), "[\"s\",\"b\"]");
  // Indentation inside YAML scalars may move; their content may not.
  EXPECT_EQ(difference(Format::Yaml, "a:\n    k: |\n        x\n          y\n", "a:\n  k: |\n    x\n      y\n"), "(same)");
  EXPECT_EQ(difference(Format::Yaml, "k: |\n  x\n    y\n", "k: |\n  x\n  y\n"), "[\"k\"]");
  EXPECT_EQ(difference(Format::Yaml, "k: |+\n  x\n\n\nj: 1\n", "k: |+\n  x\n\nj: 1\n"), "[\"k\"]");
  EXPECT_EQ(difference(Format::Yaml, "k: a\n      b\n", "k: a\n  b\n"), "(same)");
}

// Every fixture that parses formats, keeps its structure (format_text
// refuses otherwise) and is stable under a second formatting.
TEST_F(Tidy, FixturesFormatStably) {
  const std::filesystem::path root = std::filesystem::path(TAVREL_SOURCE_DIR) / "tests" / "fixtures";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no fixtures";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    Result<Format> format = Format::infer(entry.path());
    if (!format) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    if (!parse(*format, text)) continue;
    const std::string once = tidy(*format, text);
    ASSERT_FALSE(once.starts_with("error: ")) << entry.path() << ": " << once;
    EXPECT_EQ(tidy(*format, once), once) << entry.path();
  }
}

}  // namespace
}  // namespace tavrel::formats
