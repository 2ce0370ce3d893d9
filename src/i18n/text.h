// Message pairs: every user-visible text is an English/Chinese pair with the
// same placeholders, chosen in the current language at the moment it is made.
#pragma once

#include <fmt/format.h>

#include <string>

#include "i18n/lang.h"

namespace tavrel::i18n {

// Picks the English or the Chinese text by the current language and fills in
// its {} placeholders. Both format strings are checked at compile time.
template <typename... Args>
std::string tr(fmt::format_string<Args...> en, fmt::format_string<Args...> zh, Args&&... args) {
  const fmt::string_view chosen = current_lang() == Lang::English ? fmt::string_view(en) : fmt::string_view(zh);
  return fmt::vformat(chosen, fmt::make_format_args(args...));
}

}  // namespace tavrel::i18n
