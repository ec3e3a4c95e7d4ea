#include "common/interrupt.h"

#include <csignal>

namespace {

// The one piece of process-wide state a signal handler needs: a handler may
// touch nothing but a volatile sig_atomic_t, and the conversion loop reads it.
volatile std::sig_atomic_t interrupt_signal = 0;

constexpr int INTERRUPTING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int signal_number) {
  if (interrupt_signal != 0) {
    // The second signal: the default action (the end of the process) at once.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  interrupt_signal = signal_number;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep a write to a slow output from failing with EINTR; the
  // input's reads give up through the media library's interrupt callback.
  action.sa_flags = SA_RESTART;
  for (int signal_number : INTERRUPTING_SIGNALS) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
}

bool interrupt_requested() { return interrupt_signal != 0; }

int interrupt_callback(void *) { return interrupt_requested() ? 1 : 0; }
