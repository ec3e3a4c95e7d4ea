#pragma once
// What the program needs to know about the terminal on standard error.

// Columns of the terminal on standard error; DEFAULT_TERMINAL_WIDTH when it is
// not a terminal or cannot tell.
inline constexpr int DEFAULT_TERMINAL_WIDTH = 80;
int stderr_terminal_width();

// True when standard error is a terminal (progress is redrawn in place).
bool stderr_is_terminal();

// Seconds on a monotonic clock (wall-clock steps do not move it).
double monotonic_seconds();
