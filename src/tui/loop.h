// How the last run of the main loop ended, for start-up to turn into the
// process's exit status.
#pragma once

namespace tavrel::tui {

// The stop signal (SIGHUP, SIGTERM, SIGINT or SIGQUIT) that ended the last
// tui::run, or 0 when it ended otherwise. The draft was written before the
// run returned; start-up exits with 128 plus this number, as if the signal
// had ended the process.
int ending_signal();

}  // namespace tavrel::tui
