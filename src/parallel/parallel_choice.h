#pragma once
// How many Theora encoders a conversion uses, and why only one when the
// input or the options do not allow segments.

#include <cstdint>
#include <string>

struct parallel_facts {
  int threads_option = 0;  // --threads: 0 = one per core
  int cores = 1;           // the cores this process may run on
  bool two_pass = false;
  bool image_sequence = false;
  bool input_seeks = true;
  bool duration_known = true;
  bool sync = true;
  bool postprocessing = false;
  int64_t estimated_frames = 0;  // output frames the input's duration gives
  int keyint = 64;
};

struct parallel_choice {
  int encoders = 1;            // 1: the one-encoder path
  int64_t segment_frames = 0;  // when encoders > 1
  std::string report;          // the line that says why one encoder, or empty
};

parallel_choice choose_video_encoders(const parallel_facts &facts);

// The cores the process may run on (its affinity mask, so that taskset counts).
int usable_cores();
