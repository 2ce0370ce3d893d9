/*
 * Checks the XML reader through parse. It covers which fields the reader yields and in what order:
 * element paths numbered per name, "@" attributes, and "#text" and "#cdata" pieces. It also checks
 * their kinds, decoded values, byte spans over the source, and editable and sensitive flags, along
 * with the depth limit and the shift a byte-order mark causes. The fixture sets English before
 * each test so messages compare as written. read records a failed expectation and returns no
 * fields when parsing fails, failure returns the message, and paths and span reduce fields to what
 * the tests compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/format.h"
#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

using Path = std::vector<std::string>;

class XmlFields : public ::testing::Test {
 protected:
  // DepthLimit switches to Chinese partway through; SetUp restores English for the next test.
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  static std::vector<Field> read(std::string_view text) {
    Result<FieldList> fields = parse(Format::Xml, text);
    EXPECT_TRUE(fields) << (fields ? "" : fields.error().text());
    // An empty vector on failure lets the size assertions stop the test instead of indexing fields
    // that are not there.
    return fields ? fields->copy_all() : std::vector<Field>{};
  }
  static std::string failure(std::string_view text) {
    Result<FieldList> fields = parse(Format::Xml, text);
    return fields ? "(parsed)" : fields.error().text();
  }
  static std::vector<Path> paths(const std::vector<Field>& fields) {
    std::vector<Path> out;
    for (const Field& f : fields) out.push_back(f.path);
    return out;
  }
  // start and end are byte offsets with end exclusive: in "<a x='a&amp;b'>" the attribute runs
  // from 6 to 13, giving "a&amp;b".
  static std::string_view span(std::string_view text, const Field& f) { return text.substr(f.start, f.end - f.start); }
};

TEST_F(XmlFields, ElementsAndAttributesInDocumentOrder) {
  const std::string text = "<config>\n  <server port='80'/>\n  <server port=\"81\"></server>\n</config>\n";
  const std::vector<Field> fields = read(text);
  // Repeated names are numbered from 1, the root gets no number, attributes follow their element,
  // and the whitespace between elements yields no field.
  EXPECT_EQ(paths(fields), (std::vector<Path>{{"config"},
                                              {"config", "server[1]"},
                                              {"config", "server[1]", "@port"},
                                              {"config", "server[2]"},
                                              {"config", "server[2]", "@port"}}));
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].kind, Kind::Element);
  EXPECT_TRUE(fields[0].container);
  EXPECT_FALSE(fields[0].editable);
  EXPECT_EQ(fields[0].value, "");
  // The root's span runs from its start tag to its end tag, leaving out the final line feed.
  EXPECT_EQ(span(text, fields[0]), text.substr(0, text.size() - 1));
  EXPECT_EQ(span(text, fields[1]), "<server port='80'/>");
  EXPECT_EQ(span(text, fields[3]), "<server port=\"81\"></server>");
  EXPECT_EQ(fields[2].value, "80");
  EXPECT_EQ(fields[2].label, "@port");
  EXPECT_EQ(fields[2].kind, Kind::String);
  EXPECT_TRUE(fields[2].editable);
  EXPECT_FALSE(fields[2].container);
  // An attribute's span is its value without the quotes.
  EXPECT_EQ(span(text, fields[2]), "80");
  EXPECT_EQ(fields[4].value, "81");
}

TEST_F(XmlFields, ValuesAreDecodedWhileSpansCoverTheSource) {
  const std::string text = "<a x='a&amp;b'>  x &lt; y  </a>";
  const std::vector<Field> fields = read(text);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].value, "a&b");
  EXPECT_EQ(span(text, fields[1]), "a&amp;b");
  EXPECT_EQ(fields[2].path, (Path{"a", "#text[1]"}));
  EXPECT_EQ(fields[2].value, "  x < y  ");
  // The value keeps the surrounding spaces, and the span shows the source bytes, entity included.
  EXPECT_EQ(span(text, fields[2]), "  x &lt; y  ");
  EXPECT_EQ(fields[2].kind, Kind::String);
  EXPECT_TRUE(fields[2].editable);
}

TEST_F(XmlFields, CdataAndMergedText) {
  struct Case {
    std::string text;
    std::string label;
    std::string kind;
    std::string value;
    std::string span;
    bool editable;
  };
  // Text next to CDATA merges into one field whose kind follows the first piece. The span is
  // narrowed inside the CDATA markers only when the piece both starts and ends as CDATA. Only the
  // plain "ok" section is editable.
  const std::vector<Case> cases = {
      {"<a><![CDATA[1 < 2]]></a>", "#cdata[1]", "cdata", "1 < 2", "1 < 2", false},
      {"<a><![CDATA[ok]]></a>", "#cdata[1]", "cdata", "ok", "ok", true},
      {"<a>pre<![CDATA[ & ]]>post</a>", "#text[1]", "string", "pre & post", "pre<![CDATA[ & ]]>post", false},
      // Starts as CDATA but does not end as one: the span is not narrowed.
      {"<a><![CDATA[x]]>y</a>", "#cdata[1]", "cdata", "xy", "<![CDATA[x]]>y", false},
      {"<a><![CDATA[x]]><![CDATA[y]]></a>", "#cdata[1]", "cdata", "xy", "x]]><![CDATA[y", false},
  };
  for (const Case& c : cases) {
    const std::vector<Field> fields = read(c.text);
    ASSERT_EQ(fields.size(), 2u) << c.text;
    const Field& f = fields[1];
    EXPECT_EQ(f.label, c.label) << c.text;
    EXPECT_EQ(kind_name(f.kind), c.kind) << c.text;
    EXPECT_EQ(f.value, c.value) << c.text;
    EXPECT_EQ(span(c.text, f), c.span) << c.text;
    EXPECT_EQ(f.editable, c.editable) << c.text;
  }
}

TEST_F(XmlFields, CountersSkipBlankTextCommentsAndPrefixes) {
  const std::string text =
      "<r xmlns:x='urn:x' xmlns:y='urn:y'>\n"
      "  t1 <!-- c --> t2 <?pi?>\n"
      "  <x:item/><![CDATA[c2]]><y:item a='1'/>\n"
      "  <other/> \u00A0 <item/><![CDATA[]]>t3\n"
      "</r>";
  const std::vector<Field> fields = read(text);
  // Text and CDATA pieces share one counter, blank text takes no number, and elements count by
  // local name, so x:item, y:item and item are item[1] to item[3]; the xmlns attributes yield no
  // fields.
  EXPECT_EQ(paths(fields), (std::vector<Path>{{"r"},
                                              {"r", "#text[1]"},
                                              {"r", "#text[2]"},
                                              {"r", "item[1]"},
                                              {"r", "#cdata[3]"},
                                              {"r", "item[2]"},
                                              {"r", "item[2]", "@a"},
                                              {"r", "other[1]"},
                                              {"r", "item[3]"},
                                              {"r", "#cdata[4]"}}));
  // The comment splits the text in two; the no-break space counts as blank.
  EXPECT_EQ(fields[1].value, "\n  t1 ");
  EXPECT_EQ(fields[2].value, " t2 ");
  // An empty CDATA section merged with the text after it makes the piece "cdata".
  EXPECT_EQ(fields[9].value, "t3\n");
  EXPECT_EQ(fields[9].kind, Kind::Cdata);
  EXPECT_FALSE(fields[9].editable);
}

TEST_F(XmlFields, DepthLimit) {
  const auto nested = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "<e>";
    text += "<leaf k='v'>x</leaf>";
    for (size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  // 127 wrappers: the leaf's path has 128 segments, its attribute and text 129.
  const std::vector<Field> fields = read(nested(127));
  // 127 e fields, the leaf, its attribute and its text make 130; fields[127] is the leaf.
  ASSERT_EQ(fields.size(), 130u);
  EXPECT_EQ(fields[127].path.size(), 128u);
  EXPECT_EQ(fields[128].path.back(), "@k");
  EXPECT_EQ(fields[129].path.size(), 129u);

  EXPECT_EQ(failure(nested(128)), "XML structure is deeper than 128 levels");
  // A hundred thousand levels give the same message as 128.
  EXPECT_EQ(failure(nested(100'000)), "XML structure is deeper than 128 levels");
  i18n::set_current_lang(i18n::Lang::Chinese);
  EXPECT_EQ(failure(nested(128)), "XML 結構超過 128 層");
  // The reader's own messages pass through untranslated.
  EXPECT_EQ(failure("<!DOCTYPE a><a/>"), "XML with DTD detected");
  // Column 4 is the ampersand.
  EXPECT_EQ(failure("<a>&x;</a>"), "unknown entity reference 'x' at 1:4");
}

TEST_F(XmlFields, SensitiveNames) {
  const std::string text =
      "<config><Secrets><a>1</a></Secrets><password>x</password><x api_key='1' apiToken='2'/></config>";
  std::vector<std::pair<std::string, bool>> seen;
  // A sensitive name marks its element and everything under it; of the two attributes only
  // apiToken is sensitive.
  for (const Field& f : read(text)) seen.emplace_back(f.id(), f.sensitive);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"[\"config\"]", false},
                      {"[\"config\",\"Secrets[1]\"]", true},
                      {"[\"config\",\"Secrets[1]\",\"a[1]\"]", true},
                      {"[\"config\",\"Secrets[1]\",\"a[1]\",\"#text[1]\"]", true},
                      {"[\"config\",\"password[1]\"]", true},
                      {"[\"config\",\"password[1]\",\"#text[1]\"]", true},
                      {"[\"config\",\"x[1]\"]", false},
                      {"[\"config\",\"x[1]\",\"@api_key\"]", false},
                      {"[\"config\",\"x[1]\",\"@apiToken\"]", true},
                  }));
}

TEST_F(XmlFields, ByteOrderMarkShiftsSpans) {
  const std::string text = "<?xml version='1.0'?>\r\n<a x='1'>\r\n  v\r\n</a>";
  const std::vector<Field> plain = read(text);
  const std::vector<Field> marked = read("\xEF\xBB\xBF" + text);
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(marked.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(marked[i].path, plain[i].path);
    EXPECT_EQ(marked[i].value, plain[i].value);
    // The three mark bytes shift every offset while paths and values stay the same; the XML
    // declaration yields no field, hence three fields.
    EXPECT_EQ(marked[i].start, plain[i].start + 3);
    EXPECT_EQ(marked[i].end, plain[i].end + 3);
  }
  EXPECT_EQ(plain[2].value, "\n  v\n");
  // Values hold line feeds where the source has CRLF, while the span keeps the CRLF.
  EXPECT_EQ(span(text, plain[2]), "\r\n  v\r\n");
}

}  // namespace
}  // namespace tavrel::formats
