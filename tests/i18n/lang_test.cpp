/*
 * Tests how the interface language is chosen from environment variables, how language codes are
 * parsed, and how tr picks its English or Chinese template from the language current when it is
 * called.
 */
#include "i18n/lang.h"

#include <gtest/gtest.h>

#include <map>

#include "i18n/text.h"

namespace tavrel::i18n {
namespace {

// Adapts a map to the getenv-style lookup that Lang::detect takes: an absent variable gives
// nullptr, an empty one an empty string.
Lang detect_with(const std::map<std::string, std::string>& env) {
  return Lang::detect([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(LangDetect, FirstUsableVariableDecides) {
  struct Case {
    std::map<std::string, std::string> env;
    Lang expected;
  };
  // The cases show the order LC_ALL, LC_MESSAGES, then LANG. Empty or invalid values are passed
  // over, and any other value decides, with non-Chinese values such as C, ja_JP or z giving
  // English. With nothing usable, the result is Chinese.
  const Case cases[] = {
      {{}, Lang::Chinese},
      {{{"LANG", ""}}, Lang::Chinese},
      {{{"LC_ALL", "C"}, {"LANG", "zh_TW.UTF-8"}}, Lang::English},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, Lang::Chinese},
      {{{"LANG", "ZH_tw"}}, Lang::Chinese},
      {{{"LANG", "en_US.UTF-8"}}, Lang::English},
      {{{"LANG", "ja_JP.UTF-8"}}, Lang::English},
      {{{"LANG", "z"}}, Lang::English},
      {{{"LC_ALL", "\xFF"}, {"LANG", "en_GB"}}, Lang::English},  // invalid text is skipped
      {{{"LC_ALL", "POSIX"}}, Lang::English},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_with(c.env), c.expected);
}

TEST(LangFromCode, RecognisesTheTableOnly) {
  // Surrounding white space is trimmed and case ignored, but only listed codes count: ZH_tw and
  // CHT give Chinese, zh-hk and english give nullopt.
  const std::pair<const char*, std::optional<Lang>> cases[] = {
      {"zh", Lang::Chinese},      {"ZH_tw", Lang::Chinese},    {"Zh-Hant", Lang::Chinese},
      {"CHT", Lang::Chinese},     {"tw", Lang::Chinese},       {"zh_CN", Lang::Chinese},
      {" en ", Lang::English},    {"\u3000en-US\t", Lang::English}, {"en_gb", Lang::English},
      {"zh-hk", std::nullopt},    {"english", std::nullopt},   {"e", std::nullopt},
      {"   ", std::nullopt},      {"", std::nullopt},          {"xx", std::nullopt},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(Lang::from_code(code), expected) << code;
}

TEST(Messages, FollowTheCurrentLanguageWhenMade) {
  // The language is process-wide state; restoring it keeps later tests from inheriting Chinese.
  const Lang saved = current_lang();
  set_current_lang(Lang::English);
  const std::string en = tr("Unknown language {}", "無法辨識的語言 {}", "xx");
  set_current_lang(Lang::Chinese);
  const std::string zh = tr("Unknown language {}", "無法辨識的語言 {}", "xx");
  set_current_lang(saved);
  EXPECT_EQ(en, "Unknown language xx");
  EXPECT_EQ(zh, "無法辨識的語言 xx");
  EXPECT_EQ(Lang(Lang::English).code(), "en");
  EXPECT_EQ(Lang(Lang::Chinese).name(), "中文");
}

}  // namespace
}  // namespace tavrel::i18n
