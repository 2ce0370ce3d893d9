// The fixture of the tidy tests: format_text in English, and a check that
// formatting twice changes nothing more.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/pretty/pretty.h"
#include "i18n/lang.h"

namespace tavrel::formats {

class Tidy : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  // The tidied text, or "error: {message}".
  static std::string tidy(Format format, std::string_view text) {
    Result<std::string> out = format_text(format, text);
    return out ? *out : "error: " + out.error().text();
  }
  // Formats, then checks that formatting the result again changes nothing.
  static std::string tidy_twice(Format format, std::string_view text) {
    const std::string once = tidy(format, text);
    if (!once.starts_with("error: ")) {
      EXPECT_EQ(tidy(format, once), once) << "not idempotent for:\n" << text;
    }
    return once;
  }
};

}  // namespace tavrel::formats
