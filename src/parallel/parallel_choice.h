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
  // A decoded input picture or an output frame in YUV 4:2:0, the larger (0: unknown).
  int64_t picture_bytes = 0;
  // The pass plans the pictures by decoding them (else by their packets, and
  // its decoder is gone after the first picture).
  bool pass_decodes = true;
};

struct parallel_choice {
  int encoders = 1;            // 1: the one-encoder path
  int64_t segment_frames = 0;  // when encoders > 1
  int decoder_threads = 1;     // of each segment worker's decoder
  // The cores the run may keep busy: --threads when given, else the cores.
  int cores = 1;
  std::string report;          // the line that says why one encoder, or empty
};

// By default one encoder per core, but no more than the memory rule allows:
// the pass and all its segment workers together take at most three times the
// memory a conversion with one encoder takes (reckoned from the picture size
// below): with the pictures planned by their packets 3 encoders at 4K, 5 at
// 1080p, 7 at 720p, 14 at 640x360; planned by decoding 3, 4, 6 and 11.
parallel_choice choose_video_encoders(const parallel_facts &facts);

// The memory reckoned for a conversion with one encoder, for the pass of one
// with segment workers, and for each of its workers with its decoder's threads
// (measured with H.264 inputs of 640x360 to 3840x2160: decoder, filter chain,
// encoder, their pictures and the encoded segments).
int64_t one_encoder_bytes(int64_t picture_bytes);
int64_t parallel_pass_bytes(int64_t picture_bytes, bool decodes = true);
int64_t segment_worker_bytes(int64_t picture_bytes, int decoder_threads);

// The cores the process may run on (its affinity mask, so that taskset counts).
int usable_cores();
