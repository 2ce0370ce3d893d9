// Placeholder until the main loop lands.
#include "tui/tui.h"
namespace tavrel::tui {
base::Result<void> run(app::App) { return base::Error("not built yet"); }
}  // namespace tavrel::tui
