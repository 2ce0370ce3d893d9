// Filename filters (glob translation, regular expressions, the capture-group
// rule) and the version time taken from a file name.
#include <gtest/gtest.h>

#include "i18n/lang.h"
#include "import/pattern.h"

namespace tavrel::import {
namespace {

// Each result is anchored with ^ and $ and wrapped in (?s:...), so a dot also matches a newline. *
// becomes .* and ? becomes a dot. Every other special character, brackets and braces included, is
// escaped, so globs have no character classes.
TEST(GlobToRegex, TranslatesWildcardsAndQuotesEverythingElse) {
  struct Case {
    const char* glob;
    const char* regex;
  };
  const Case cases[] = {
      {"config.yaml*", R"(^(?s:config\.yaml.*)$)"},
      {"a?b", R"(^(?s:a.b)$)"},
      {"[x]{1}\\", R"(^(?s:\[x\]\{1\}\\)$)"},
      {"設定*.bak", R"(^(?s:設定.*\.bak)$)"},
      {"**", R"(^(?s:.*.*)$)"},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_to_regex(c.glob), c.regex) << c.glob;
}

TEST(PatternMode, GlobsMatchWholeNamesCaseSensitively) {
  struct Case {
    const char* glob;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"config.yaml*", "config.yaml", true},     {"config.yaml.*", "config.yaml", false},
      {"config.yaml.*", "Config.yaml.1", false}, {"config.yaml.?", "config.yaml.1", true},
      {"config.yaml.?", "config.yaml.12", false}, {"a?c", "a\nc", true},
      {"a?c", "a設c", true},                       {"[ab]", "a", false},
      {"[ab]", "[ab]", true},                      {"*.bak", "x.bak.old", false},
  };
  for (const Case& c : cases) {
    // Globs must match the whole name: *.bak fails on x.bak.old, and config.yaml.* needs the final
    // dot even though * may match nothing.
    base::Result<Matcher> m = PatternMode::matcher(PatternMode::Glob, c.glob);
    ASSERT_TRUE(m.has_value()) << c.glob;
    const NameMatch found = m->search(c.name);
    EXPECT_EQ(found.matched, c.matches) << c.glob << " on " << c.name;
    // A translated glob has no capturing group, so nothing is captured.
    EXPECT_FALSE(found.captured.has_value());
  }
}

TEST(PatternMode, RegularExpressionsSearchAndCaptureGroupOne) {
  struct Case {
    const char* regex;
    const char* name;
    bool matches;
    std::optional<std::string> captured;
  };
  // Regular expressions search anywhere unless anchored. captured tells a group 1 that took no
  // part (nullopt) apart from one that matched empty text.
  const Case cases[] = {
      {"yaml", "a.yaml.bak", true, std::nullopt},
      {"^yaml$", "a.yaml.bak", false, std::nullopt},
      {"^yaml$", "yaml", true, std::nullopt},
      {R"(^config\.yaml\.(\d{8})$)", "config.yaml.20240105", true, "20240105"},
      {R"(\.(\d{8})?$)", "config.yaml.", true, std::nullopt},  // group 1 did not take part
      {R"(\.(\d*)$)", "config.", true, ""},                      // it did, capturing nothing
      {R"((?:x)|(\d+))", "x1", true, std::nullopt},
  };
  for (const Case& c : cases) {
    base::Result<Matcher> m = PatternMode::matcher(PatternMode::Regex, c.regex);
    ASSERT_TRUE(m.has_value()) << c.regex;
    // For (?:x)|(\d+) on x1 the leftmost match is the x found by the first alternative, so group 1
    // is absent.
    const NameMatch found = m->search(c.name);
    EXPECT_EQ(found.matched, c.matches) << c.regex << " on " << c.name;
    EXPECT_EQ(found.captured, c.captured) << c.regex << " on " << c.name;
  }
}

TEST(PatternMode, EmptyAndInvalidFiltersAreRefused) {
  i18n::set_current_lang(i18n::Lang::English);
  // An empty filter is refused in both modes, as the Chinese check below shows for Glob, while a
  // single space is accepted.
  base::Result<Matcher> m = PatternMode::matcher(PatternMode::Regex, "");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().text(), "Enter a filename filter");
  EXPECT_TRUE(PatternMode::matcher(PatternMode::Glob, " ").has_value());  // white space is a filter

  m = PatternMode::matcher(PatternMode::Regex, "a(b");
  ASSERT_FALSE(m.has_value());
  // The text is "Invalid filter:", the filter and the library's reason; the import command words
  // the same failure differently.
  EXPECT_EQ(m.error().text(), "Invalid filter: a(b: missing ): a(b");

  i18n::set_current_lang(i18n::Lang::Chinese);
  m = PatternMode::matcher(PatternMode::Glob, "");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().text(), "請輸入檔名篩選條件");
  i18n::set_current_lang(i18n::Lang::English);
}

// stamp uses the captured text when there is any, else the rightmost run of exactly eight digits
// in the name. The date must exist in the Gregorian calendar and becomes midnight UTC.
TEST(Stamp, DatesFromTheCapturedTextOrTheRightmostEightDigits) {
  struct Case {
    const char* name;
    std::optional<std::string> captured;
    std::optional<std::string> want;
  };
  // In config.yaml.20240105-20240201 the rightmost run, 20240201, wins, and a twelve-digit run is
  // not cut to eight. In x.20240105.20241301 the rightmost run has month 13, giving nullopt
  // without falling back to the earlier run. 1900 is not a leap year, but 2000 is.
  const Case cases[] = {
      {"config.yaml.20240105", std::nullopt, "2024-01-05T00:00:00Z"},
      {"config.20240105.yaml", std::nullopt, "2024-01-05T00:00:00Z"},
      {"config.yaml.20240105-20240201", std::nullopt, "2024-02-01T00:00:00Z"},
      {"config.yaml.bak-20231130", std::nullopt, "2023-11-30T00:00:00Z"},
      {"config.yaml.202401051200", std::nullopt, std::nullopt},  // twelve digits
      {"config.yaml.20241301", std::nullopt, std::nullopt},      // month 13
      {"x.20230229", std::nullopt, std::nullopt},                // not a leap year
      {"x.20240229", std::nullopt, "2024-02-29T00:00:00Z"},
      {"x.19000229", std::nullopt, std::nullopt},                // century, not leap
      {"x.20000229", std::nullopt, "2000-02-29T00:00:00Z"},
      {"x.20240100", std::nullopt, std::nullopt},                // day 0
      {"20240105", std::nullopt, "2024-01-05T00:00:00Z"},
      {"x.20240105.1", std::nullopt, "2024-01-05T00:00:00Z"},    // "1" is not eight digits
      {"x.20241301.20240105x", std::nullopt, "2024-01-05T00:00:00Z"},
      {"x.20240105.20241301", std::nullopt, std::nullopt},       // the rightmost run decides
      {"no digits", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"config.yaml.20240105", "20231231", "2023-12-31T00:00:00Z"},
      {"config.yaml.2024-01-05", "2024-01-05", std::nullopt},  // a captured non-date: the name is not tried
      {"config.yaml.20240105", "", std::nullopt},
      {"x", "202401", std::nullopt},
  };
  for (const Case& c : cases) {
    // When captured is present it alone decides: 2024-01-05, an empty string and 202401 give
    // nullopt though the name holds eight valid digits.
    EXPECT_EQ(stamp(c.name, c.captured), c.want) << c.name << " / " << c.captured.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavrel::import
