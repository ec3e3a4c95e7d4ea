/*
 * Asks the system about the terminal on standard error and reads the steady clock.
 */
#include "console/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

int stderr_terminal_width() {
  winsize size{};
  // The call can succeed and still report zero columns, so both cases take the default.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return DEFAULT_TERMINAL_WIDTH;
  return size.ws_col;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
