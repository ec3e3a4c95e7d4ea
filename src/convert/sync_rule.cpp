#include "convert/sync_rule.h"

#include <climits>
#include <cmath>

int truncated_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

sync_decision apply_sync_rule(double elapsed, int64_t pictures_out, double rate) {
  const double d = 1.0 / rate;
  const double clock = static_cast<double>(pictures_out) / rate;
  const double delta = elapsed - clock;
  sync_decision decision;
  if (delta < -0.6 * d) decision.drop = true;
  else if (delta >= 1.5 * d) decision.dups = truncated_to_int(rate * delta + 0.5) - 1;
  return decision;
}

end_limits compute_end_limits(double start_time, double end_time, double fps, int sample_rate) {
  end_limits limits;
  limits.frames_needed = truncated_to_int((end_time - start_time) * fps - 1.0);
  limits.samples_needed = truncated_to_int((end_time - start_time) * sample_rate);
  return limits;
}
