#pragma once
// Keeping the pictures in step with the container's timestamps, and the limits
// that the end time sets.

#include <cstdint>

// Truncated towards zero and held within the int range; NaN gives 0. Times
// and rates from the command line or the input can be as large as they like.
int truncated_to_int(double v);

struct sync_decision {
  bool drop = false;
  int dups = 0;  // extra copies of the buffered picture
};

// elapsed: seconds of input since the first synchronised picture; pictures_out:
// pictures handed over since then (the buffered one not counted); rate: the
// output frame rate.
sync_decision apply_sync_rule(double elapsed, int64_t pictures_out, double rate);

struct end_limits {
  int frames_needed = 0;   // <= 0: no limit
  int samples_needed = 0;  // <= 0: no limit
};

end_limits compute_end_limits(double start_time, double end_time, double fps, int sample_rate);
