/*
 * Gives decoding threads the cores left idle, at most one for each live worker.
 */
#include "parallel/spare_cores.h"

#include <algorithm>

int decoding_threads_allowed(int cores, int live_workers, bool pass_planning, int decoder_threads) {
  if (decoder_threads > 1) return 0;
  const int busy = live_workers + (pass_planning ? 1 : 0);
  return std::clamp(cores - busy, 0, live_workers);
}
