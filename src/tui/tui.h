// The interactive mode's terminal side: drawing one frame of the application
// and the main loop that owns the terminal while the editor runs.
#pragma once

#include "app/app.h"
#include "base/result.h"
#include "ui/buffer.h"

namespace tavrel::tui {

// Paints the whole frame from the application. Stores back what drawing
// decides (clamped selections, scroll positions); cannot fail.
void draw(ui::Buffer& frame, app::App& app);

// Runs the editor on the process's terminal until the user quits: raw mode,
// the alternate screen and bracketed paste on, keys to App::handle, pastes,
// the once-a-second draft autosave. Returns the first fatal error (set-up,
// output, input, the final draft write); the terminal is restored either way.
// The application is left as it was at the end, for the caller to keep or drop.
base::Result<void> run(app::App& app);

}  // namespace tavrel::tui
