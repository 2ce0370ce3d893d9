/*
 * Resolves the interface language from the environment or from a settings code, and holds the
 * process-wide current language in an atomic that any thread may read while the application thread
 * switches it.
 */
#include "i18n/lang.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/unicode.h"

namespace tavrel::i18n {

namespace {

// Atomic: the editor's background structure check builds its messages on
// another thread while the application thread may switch the language.
std::atomic<Lang> g_current{Lang::Chinese};

}  // namespace

Lang Lang::detect() { return detect([](const char* name) { return std::getenv(name); }); }

Lang Lang::detect(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view text(value);
    // A value that is not valid UTF-8 is skipped like an unset one, so the next variable in the
    // list decides.
    if (base::find_invalid_utf8(text)) continue;
    return base::ascii_lower(text).starts_with("zh") ? Lang::Chinese : Lang::English;
  }
  return Lang::Chinese;
}

std::optional<Lang> Lang::from_code(std::string_view code) {
  const std::string_view trimmed = base::trim_white_space(code);
  if (trimmed.empty()) return std::nullopt;
  std::string key = base::ascii_lower(trimmed);
  // Underscores become hyphens, so "ZH_TW" matches "zh-tw".
  for (char& c : key) {
    if (c == '_') c = '-';
  }
  for (std::string_view zh : {"zh", "tw", "cht", "zh-tw", "zh-cn", "zh-hant"}) {
    if (key == zh) return Lang::Chinese;
  }
  for (std::string_view en : {"en", "en-us", "en-gb"}) {
    if (key == en) return Lang::English;
  }
  return std::nullopt;
}

// Relaxed order: a reader gets a whole value, but with no ordering against other writes.
Lang current_lang() { return g_current.load(std::memory_order_relaxed); }

void set_current_lang(Lang lang) { g_current.store(lang, std::memory_order_relaxed); }

}  // namespace tavrel::i18n
