#pragma once
// Ending a run early on SIGINT, SIGTERM or SIGHUP: the first signal asks the
// conversion to stop as at the end of the input (so the file still ends
// properly); a second one ends the process at once, as the signal would.

// Installs the handlers of the three signals.
void install_interrupt_handlers();

// Whether one of the signals has come.
bool interrupt_requested();

// For the media library's interrupt callback: nonzero once a signal has come,
// so that a blocking read gives up.
int interrupt_callback(void *unused);
