#pragma once

namespace pos {

// A service manager's stop, a logout and Ctrl+C (SIGTERM, SIGINT) only record the stop: the lane
// then ends its loop, closes its database and exits with code 0. Called first in main, so a stop
// at any moment after the first log line is taken this way rather than ending the process at once.
void catch_stop_signals();

// Asks the same stop from inside the lane (the display it draws on has gone); safe in a signal
// handler and on any thread.
void ask_stop();

// Whether a stop was asked.
bool stop_requested();

// Becomes readable once a stop was asked and stays so; -1 before catch_stop_signals.
int stop_descriptor();

}  // namespace pos
