#include "json/strict.h"

namespace tavrel::json {

// Placeholder: accepts everything until the strict reader lands.
std::optional<std::string> check_strict(std::string_view) { return std::nullopt; }

}  // namespace tavrel::json
