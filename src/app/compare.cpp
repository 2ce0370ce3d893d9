// Placeholder until the comparison actions land.
#include "app/detail/actions.h"

namespace tavrel::app::detail {

Result<void> compare_with(App&, const std::optional<std::string>&) { return Error("not built yet"); }
void refresh_compare(App&) {}
void select_hunk(CompareView&, size_t) {}
Result<void> open_version_picker(App&) { return Error("not built yet"); }
Result<void> step_version(App&, bool) { return Error("not built yet"); }
Result<void> apply_selected_hunk(App&) { return Error("not built yet"); }
Result<bool> handle_compare_key(App&, const term::Key&) { return false; }
Result<void> handle_version_picker(App&, const term::Key&) { return Error("not built yet"); }

}  // namespace tavrel::app::detail
