// The interface language: Chinese (the default) or English, its detection from
// the environment, its codes, and the process-wide current language.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tavrel::i18n {

class Lang {
 public:
  enum Value : uint8_t { Chinese, English };

  constexpr Lang(Value value = Chinese) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // From LC_ALL, LC_MESSAGES, LANG (the first set, valid and non-empty one):
  // Chinese when it begins with "zh" (any case), English otherwise, Chinese
  // when none qualifies. Never fails.
  static Lang detect();
  // The same rule over a caller's environment lookup (null: the variable is unset).
  static Lang detect(const std::function<const char*(const char*)>& getenv);

  // "zh", "tw", "cht", "zh-tw", "zh-cn", "zh-hant", "en", "en-us", "en-gb",
  // after trimming Unicode white space, ASCII lower-casing and "_" to "-";
  // nothing for any other code.
  static std::optional<Lang> from_code(std::string_view code);

  // "zh" or "en", as stored in the settings.
  std::string_view code() const { return value_ == English ? "en" : "zh"; }
  // "English" or "中文", as shown in the interface.
  std::string_view name() const { return value_ == English ? "English" : "中文"; }

 private:
  Value value_;
};

// The current language: one process-wide value, set by the application
// thread; safe to read from any thread (a background check formats its
// messages with it).
Lang current_lang();
void set_current_lang(Lang lang);

}  // namespace tavrel::i18n
