#include "parallel/parallel_choice.h"

#include <sched.h>

#include <algorithm>

#include "encoders/theora_segment_join.h"

namespace {

std::string one_encoder_because(const char *reason) {
  return std::string("  Using one video encoder: ") + reason + "\n";
}

// The reason this conversion cannot be cut into segments, or null.
const char *reason_for_one_encoder(const parallel_facts &facts) {
  // The statistics of the first pass describe the whole stream in order.
  if (facts.two_pass) return "two-pass encoding rates the whole video in order.";
  if (facts.image_sequence) return "image sequences are read in one go.";
  if (!facts.input_seeks) return "the input cannot seek.";
  if (!facts.duration_known) return "the input's duration is unknown.";
  if (!facts.sync) return "without sync the pictures have no place on a time line.";
  // A postprocessing filter may carry state from picture to picture.
  if (facts.postprocessing) return "postprocessing filters may depend on earlier pictures.";
  return nullptr;
}

}  // namespace

parallel_choice choose_video_encoders(const parallel_facts &facts) {
  parallel_choice choice;
  const int wanted = facts.threads_option > 0 ? facts.threads_option : facts.cores;
  if (wanted <= 1) return choice;
  if (const char *reason = reason_for_one_encoder(facts)) {
    choice.report = one_encoder_because(reason);
    return choice;
  }
  const int64_t length = segment_length_frames(facts.estimated_frames, facts.keyint);
  const int64_t segments = (std::max<int64_t>(facts.estimated_frames, 1) + length - 1) / length;
  // A video of one segment is the one-encoder path already.
  if (segments <= 1) return choice;
  choice.encoders = static_cast<int>(std::min<int64_t>(wanted, segments));
  choice.segment_frames = length;
  return choice;
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}
