/*
 * Checks replace_value, which writes a new value for one parsed field back into the source text.
 * It quotes and escapes by format, kind and scalar style, and keeps comments, line endings and the
 * byte-order mark. It refuses fields that no longer match the text, fields that cannot be edited
 * in place, and values that do not fit the field's kind. field_at parses a text and looks a field
 * up by path; edit feeds that field back with the same text and turns the result into a string.
 * The last test uses the overload that takes the current field list and hands back the new fields,
 * and compares them with a full parse of the edited text.
 */
#include "formats/replace.h"

#include <gtest/gtest.h>

#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

// YAML and JSON reading may be missing from a build without the grammars.

class Replace : public ::testing::Test {
 protected:
  // Messages are compared as English text.
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  static Field field_at(Format format, std::string_view text, const std::vector<std::string>& path) {
    Result<FieldList> fields = parse(format, text);
    EXPECT_TRUE(fields) << (fields ? "" : fields.error().text());
    if (fields) {
      const uint32_t index = fields->find(path);
      // The list is local to this function, so a copy of the field is returned.
      if (index != FieldList::kNone) return (*fields)[index].copy();
    }
    // Non-fatal, so the test goes on with an empty Field.
    ADD_FAILURE() << "no field at the path";
    return Field{};
  }
  // The new text, or "error: {message}".
  static std::string edit(Format format, std::string_view text, const std::vector<std::string>& path,
                          std::string_view value) {
    // The field comes from the same text, so the edit here never sees it out of date.
    Result<std::string> out = replace_value(format, text, field_at(format, text, path), value);
    return out ? *out : "error: " + out.error().text();
  }
};

TEST_F(Replace, IniValuesBecomeJsonLiteralsAndKeepTheirComments) {
  struct Case {
    const char* text;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"[s]\nport = 80 ; default\nx = 1\n", "90", "[s]\nport = \"90\" ; default\nx = 1\n"},
      // The empty value ends right before the comment: a blank keeps it a comment.
      {"[s]\nport = #note\n", "x", "[s]\nport = \"x\" #note\n"},
      {"[s]\nport =;note\n", "x", "[s]\nport =\"x\" ;note\n"},
      {"[s]\nport = 'a''b'\r\n", "say \"hi\"\\\t", "[s]\nport = \"say \\\"hi\\\"\\\\\\t\"\r\n"},
      {"[s]\nport = 1\n", "行\n2", "[s]\nport = \"行\\n2\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit(Format::Ini, c.text, {"s", "port"}, c.value), c.expected) << c.text;
}

TEST_F(Replace, ByteOrderMarkCountsInSpans) {
  const std::string plain = "a = 1\n";
  const std::string marked = "\xEF\xBB\xBF" + plain;
  EXPECT_EQ(edit(Format::Ini, marked, {"a"}, "2"),
            "\xEF\xBB\xBF"
            "a = \"2\"\n");
  // Spans count bytes of the whole file, so the 3-byte mark shifts the start by 3.
  EXPECT_EQ(field_at(Format::Ini, marked, {"a"}).start, field_at(Format::Ini, plain, {"a"}).start + 3);
}

TEST_F(Replace, StaleAndUneditableFieldsAreRefused) {
  const std::string text = "[s]\na = 1\nb = 2\n";
  const Field a = field_at(Format::Ini, text, {"s", "a"});
  auto message = [](Result<std::string> r) { return r ? std::string("(replaced)") : r.error().text(); };
  // The value moved: a line was inserted above it.
  EXPECT_EQ(message(replace_value(Format::Ini, "\n" + text, a, "x")), "Node was updated; select it again");
  // Same place, other value.
  EXPECT_EQ(message(replace_value(Format::Ini, "[s]\na = 7\nb = 2\n", a, "x")), "Node was updated; select it again");
  // The key was renamed.
  EXPECT_EQ(message(replace_value(Format::Ini, "[s]\nc = 1\nb = 2\n", a, "x")), "Node changed; select it again");
  // A text that no longer parses gives the reader's error rather than a staleness message.
  EXPECT_EQ(message(replace_value(Format::Ini, "[s]\na\n", a, "x")), "INI line 2: expected key=value");
  const Field section = field_at(Format::Ini, text, {"s"});
  // A section holds no value of its own, so it is sent to source mode.
  EXPECT_EQ(message(replace_value(Format::Ini, text, section, "x")), "Edit this node in source mode (F5)");
}

TEST_F(Replace, YamlQuotingByKindAndStyle) {
  struct Case {
    const char* text;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"# c\nname: John # who\nx: 1\n", "Jane", "# c\nname: \"Jane\" # who\nx: 1\n"},
      {"name: 'Bob'\n", "O'Brien", "name: 'O''Brien'\n"},
      {"name: \"a\"\n", "tab\there \"q\"", "name: \"tab\\there \\\"q\\\"\"\n"},
      // Single quotes would fold the line break; double quotes carry it.
      {"name: 'Bob'\n", "two\nlines", "name: \"two\\nlines\"\n"},
      {"name: ~\n", "null", "name: null\n"},
      {"name: true\n", "false", "name: false\n"},
      {"name: 1\n", "-0.5", "name: -0.5\n"},
      {"name: 1\n", ".5", "name: .5\n"},
      {"name: 1\n", "1e3", "name: 1e3\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit(Format::Yaml, c.text, {"name"}, c.value), c.expected) << c.text;
  }
  // A flow item whose new value holds a comma is quoted, so it stays one item.
  EXPECT_EQ(edit(Format::Yaml, "name: [a, b]\n", {"name", "[0]"}, "x, y"), "name: [\"x, y\", b]\n");
  // A pair alone in a flow sequence: its value is edited, the pair stays.
  EXPECT_EQ(edit(Format::Yaml, "- [ YAML : separate ]\n", {"[0]", "[0]", "YAML"}, "joined"),
            "- [ YAML : \"joined\" ]\n");
}

TEST_F(Replace, KindChecks) {
  struct Case {
    Format format;
    const char* text;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {Format::Yaml, "n: 1\n", "1_000", "Enter a number"},
      {Format::Yaml, "n: 1\n", "0x10", "Enter a number"},
      {Format::Yaml, "n: 1\n", "", "Enter a number"},
      {Format::Yaml, "n: 1\n", "1e", "Enter a number"},
      {Format::Json, "{\"n\": 1}", "nan", "Enter a valid JSON number"},
      {Format::Json, "{\"n\": 1}", "0x10", "Enter a valid JSON number"},
      {Format::Json, "{\"n\": 1}", "01", "Enter a valid JSON number"},
      {Format::Yaml, "n: true\n", "True", "Enter true or false"},
      {Format::Json, "{\"n\": false}", "yes", "Enter true or false"},
      {Format::Json, "{\"n\": null}", "0", "Change the type in source mode"},
      {Format::Yaml, "n: &a 1\n", "2", "Edit this node in source mode (F5)"},
      {Format::Yaml, "n: !!str 1\n", "2", "Edit this node in source mode (F5)"},
      {Format::Yaml, "a: 1\nn: *a\n", "2", "Edit this node in source mode (F5)"},
      {Format::Yaml, "n: |\n  x\n", "2", "Edit this node in source mode (F5)"},
      {Format::Yaml, "n:\n  k: 1\n", "2", "Edit this node in source mode (F5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit(c.format, c.text, {"n"}, c.value), std::string("error: ") + c.message) << c.text << c.value;
  }
  // YAML accepts nan as a number and writes it bare.
  EXPECT_EQ(edit(Format::Yaml, "n: 1\n", {"n"}, "nan"), "n: nan\n");
  // The JSON number is accepted with its surrounding blanks, which are written as given.
  EXPECT_EQ(edit(Format::Json, "{\"n\": 1}", {"n"}, " 1e3 "), "{\"n\":  1e3 }");
}

TEST_F(Replace, JsonStringsAndMark) {
  const std::string text = "\xEF\xBB\xBF{\r\n  \"s\": \"old\",\r\n  \"t\": 1\r\n}\r\n";
  EXPECT_EQ(edit(Format::Json, text, {"s"}, "a\\b\u0001é"),
            "\xEF\xBB\xBF{\r\n  \"s\": \"a\\\\b\\u0001é\",\r\n  \"t\": 1\r\n}\r\n");
}

TEST_F(Replace, XmlEscapingAndCdata) {
  const std::string text = "<a x='1'>text<b><![CDATA[raw]]></b></a>";
  // The attribute keeps its single quotes, yet '"' is escaped too. In text, '>' and the apostrophe
  // are escaped.
  EXPECT_EQ(edit(Format::Xml, text, {"a", "@x"}, "a<b & \"c\""),
            "<a x='a&lt;b &amp; &quot;c&quot;'>text<b><![CDATA[raw]]></b></a>");
  EXPECT_EQ(edit(Format::Xml, text, {"a", "#text[1]"}, "1 > 0 's'"),
            "<a x='1'>1 &gt; 0 &apos;s&apos;<b><![CDATA[raw]]></b></a>");
  // CDATA content is written raw, so only "]]>" has to be refused.
  EXPECT_EQ(edit(Format::Xml, text, {"a", "b[1]", "#cdata[1]"}, "<&>"), "<a x='1'>text<b><![CDATA[<&>]]></b></a>");
  EXPECT_EQ(edit(Format::Xml, text, {"a", "b[1]", "#cdata[1]"}, "x]]>y"), "error: CDATA cannot contain ]]>");
  // The reader turns a raw line break in an attribute into a blank; a
  // character reference keeps it.
  EXPECT_EQ(edit(Format::Xml, text, {"a", "@x"}, "1\n2"), "<a x='1&#10;2'>text<b><![CDATA[raw]]></b></a>");
}

// A large YAML document re-reads only the top-level entry of the edited value;
// the text and the fields it hands back must be exactly those of reading the
// whole edited text, wherever the entry is and whatever surrounds it.
TEST_F(Replace, LargeYamlEditsGiveTheFieldsOfAFullRead) {
  // Builds top-level entries until the text reaches 300 KiB; each has a comment, a quoted name and
  // a flow list.
  auto entries = [](const std::string& prefix) {
    std::string out;
    for (int i = 0; out.size() < 300 * 1024; ++i) {
      out += prefix + std::to_string(i) + ":  # about\n  name: \"n" + std::to_string(i) + "\"\n  list: [1, 2]\n";
    }
    return out;
  };
  const std::string filler = entries("a_");
  const std::string more = entries("b_");
  struct Case {
    std::string text;
    std::vector<std::string> path;
    const char* value;
  };
  // Around the target are an anchored key, a comment in column 0, a literal block with a blank
  // line and an alias, so the single-entry re-read must match a full read despite all of them.
  const std::string middle =
      "target:\n  &anchor deep:\n    port: 8080\n    host: local\n# a comment in column 0\n  note: |\n    kept\n\n"
      "  other: *anchor\n";
  // The target sits first, between fillers, last, after a mark, and inside a directive with "..."
  // end marker. The values "x: y" and a line break must be quoted.
  const Case cases[] = {
      {filler + middle + more, {"target", "deep", "port"}, "9090"},
      {filler + middle, {"target", "deep", "host"}, "x: y"},
      {middle + filler, {"target", "deep", "host"}, "line\nbreak"},
      {"\xEF\xBB\xBF" + middle + filler, {"target", "deep", "port"}, "1"},
      {"%YAML 1.2\n---\n" + middle + filler + "...\n", {"target", "deep", "port"}, "2"},
      {filler + "last: 1", {"last"}, "2"},
      // An entry that cannot be read alone (a root flow mapping) takes the whole-text path.
      {"{" + std::string(300 * 1024, ' ') + "a: 1,\nb: 2}\n", {"b"}, "3"},
  };
  for (const Case& c : cases) {
    Result<FieldList> current = parse(Format::Yaml, c.text);
    ASSERT_TRUE(current) << current.error().text();
    const uint32_t index = current->find(c.path);
    ASSERT_NE(index, FieldList::kNone) << path_id(c.path);
    FieldList fields;
    // Passes the current list and receives the new fields through the last argument.
    Result<std::string> out = replace_value(Format::Yaml, c.text, *current, (*current)[index].copy(), c.value, &fields);
    ASSERT_TRUE(out) << out.error().text();
    Result<FieldList> full = parse(Format::Yaml, *out);
    ASSERT_TRUE(full) << full.error().text();
    // The handed-back fields must equal those of reading the whole edited text.
    EXPECT_TRUE(fields == *full) << path_id(c.path);
    EXPECT_EQ((*full)[full->find(c.path)].value(), c.value);
    // The text grows by exactly as much as the edited field's end moves, so no bytes outside the
    // field change length.
    EXPECT_EQ(out->size() - c.text.size(), (*full)[full->find(c.path)].end() - (*current)[index].end());
  }
}

}  // namespace
}  // namespace tavrel::formats
