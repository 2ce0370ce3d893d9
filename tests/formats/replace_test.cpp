#include "formats/replace.h"

#include <gtest/gtest.h>

#include "i18n/lang.h"

namespace tavrel::formats {
namespace {

class Replace : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_lang(i18n::Lang::English); }

  static Field field_at(Format format, std::string_view text, const std::vector<std::string>& path) {
    Result<std::vector<Field>> fields = parse(format, text);
    EXPECT_TRUE(fields) << (fields ? "" : fields.error().text());
    if (fields) {
      for (const Field& f : *fields) {
        if (f.path == path) return f;
      }
    }
    ADD_FAILURE() << "no field at the path";
    return Field{};
  }
  // The new text, or "error: {message}".
  static std::string edit(Format format, std::string_view text, const std::vector<std::string>& path,
                          std::string_view value) {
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
  EXPECT_EQ(edit(Format::Ini, marked, {"a"}, "2"), "\xEF\xBB\xBF" "a = \"2\"\n");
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
  EXPECT_EQ(message(replace_value(Format::Ini, "[s]\na\n", a, "x")), "INI line 2: expected key=value");
  const Field section = field_at(Format::Ini, text, {"s"});
  EXPECT_EQ(message(replace_value(Format::Ini, text, section, "x")), "Edit this node in source mode (F5)");
}

}  // namespace
}  // namespace tavrel::formats
