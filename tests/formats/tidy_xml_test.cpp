// Tidy formatting of XML through format_text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/detail/layouts.h"
#include "formats/pretty/pretty.h"
#include "tidy_fixture.h"

namespace tavrel::formats {
namespace {

TEST_F(Tidy, XmlLayout) {
  EXPECT_EQ(tidy_twice(Format::Xml, "<a><b>1</b><c/></a>"), "<a>\n  <b>1</b>\n  <c/>\n</a>");
  // The declaration, the comment and the processing instruction each get their own line, while the
  // spacing and the line break between attributes inside a start tag are kept.
  EXPECT_EQ(tidy_twice(Format::Xml, "<?xml version=\"1.0\"?>  <!-- c --><r  z='1'\n   y=\"2\"><s><t/></s><!--x--><?p d?></r>\n"),
            "<?xml version=\"1.0\"?>\n<!-- c -->\n<r  z='1'\n   y=\"2\">\n  <s>\n    <t/>\n  </s>\n  <!--x-->\n  <?p d?>\n</r>\n");
  // Mixed content, xml:space="preserve" and anything holding CDATA stay as written.
  const std::string kept = "<a>\n<m>text <b/> more</m>\n<p xml:space='preserve'><q/> <q/></p><e>&#32;</e></a>";
  EXPECT_EQ(tidy_twice(Format::Xml, kept),
            "<a>\n  <m>text <b/> more</m>\n  <p xml:space='preserve'><q/> <q/></p>\n  <e>&#32;</e>\n</a>");
  const std::string cdata = "<a><b><c><![CDATA[ <x> ]]></c></b><d/></a>";
  // Every element from a down to c holds the CDATA section, so none of them is laid out again and
  // the text comes back unchanged.
  EXPECT_EQ(tidy_twice(Format::Xml, cdata), cdata);
  // Column 7 is where "</a>" starts, the first closing tag that does not match the open b.
  EXPECT_EQ(tidy(Format::Xml, "<a><b></a>"), "error: expected 'b' tag, not 'a' at 1:7");
}

}  // namespace
}  // namespace tavrel::formats
