// Placeholder until the import flow lands.
#include "app/detail/actions.h"

namespace tavrel::app::detail {

Result<void> handle_import_preview(App&, const term::Key&) { return Error("not built yet"); }

}  // namespace tavrel::app::detail
