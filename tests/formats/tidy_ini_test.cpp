// Tidy formatting of INI through format_text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/detail/layouts.h"
#include "formats/pretty/pretty.h"
#include "tidy_fixture.h"

namespace tavrel::formats {
namespace {

TEST_F(Tidy, IniLines) {
  EXPECT_EQ(tidy_twice(Format::Ini, "  key=value  \nk=\n[ s ]\n\n  # note  \n;c\na =  \"q\" ; c\n"),
            "key = value\nk = \n[ s ]\n\n# note\n;c\na = \"q\" ; c\n");
  // Leading white space that the reader keeps in a value is kept too.
  EXPECT_EQ(tidy_twice(Format::Ini, "k=\xC2\xA0v"), "k = \xC2\xA0v");
  EXPECT_EQ(tidy(Format::Ini, "k v\n"), "error: INI line 1: expected key=value");
}

}  // namespace
}  // namespace tavrel::formats
