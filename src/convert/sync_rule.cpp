#include "convert/sync_rule.h"

sync_decision apply_sync_rule(double elapsed, int64_t pictures_out, double rate) {
  const double d = 1.0 / rate;
  const double clock = static_cast<double>(pictures_out) / rate;
  const double delta = elapsed - clock;
  sync_decision decision;
  if (delta < -0.6 * d) decision.drop = true;
  else if (delta >= 1.5 * d) decision.dups = static_cast<int>(rate * delta + 0.5) - 1;
  return decision;
}

end_limits compute_end_limits(double start_time, double end_time, double fps, int sample_rate) {
  end_limits limits;
  limits.frames_needed = static_cast<int>((end_time - start_time) * fps - 1.0);
  limits.samples_needed = static_cast<int>((end_time - start_time) * sample_rate);
  return limits;
}
