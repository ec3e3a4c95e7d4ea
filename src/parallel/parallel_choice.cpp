#include "parallel/parallel_choice.h"

#include <sched.h>

#include <algorithm>
#include <climits>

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

constexpr int64_t MIB = int64_t{1} << 20;
// Peak memory measured on 15 cores with noisy H.264 inputs of 640x360 to
// 3840x2160 (picture: the larger of a decoded input picture and an output
// frame), fitted as a fixed part and a number of pictures.
// One encoder: libraries, demuxer, sound, and the pictures of the decoder's
// threads, the filter chain and the encoder (90 MiB at 720p, 134 at 1080p,
// 314 at 4K).
constexpr int64_t ONE_ENCODER_FIXED_BYTES = 62 * MIB;
constexpr int64_t ONE_ENCODER_PICTURES = 21;
// The pass beside segment workers: the same but its own decoder only, and the
// encoded segments that wait to join (100 MiB at 720p, 141 at 1080p, 330 at 4K).
constexpr int64_t PASS_FIXED_BYTES = 75 * MIB;
constexpr int64_t PASS_PICTURES = 22;
// The same pass planning by packets: no decoder after the first picture
// (55 MiB at 720p, 78 at 1080p with segment workers beside it).
constexpr int64_t PACKET_PASS_FIXED_BYTES = 40 * MIB;
constexpr int64_t PACKET_PASS_PICTURES = 14;
// A segment worker with a decoder of one thread: its decoder, filter chain,
// encoder and the packets of its segment (20 MiB at 720p, 48 at 1080p, 155 at
// 4K), the pictures its decoding thread holds ahead when a core is spare (3:
// 1080p 60 s went from 370 to 432 MB with a sixth worker), and what each
// further decoder thread holds (2.8-3.6 pictures).
constexpr int64_t WORKER_FIXED_BYTES = 6 * MIB;
constexpr int64_t WORKER_PICTURES = 13 + 3;
constexpr int64_t DECODER_THREAD_PICTURES = 3;
// A worker decoder gets no more threads than the pass's decoder has.
constexpr int MAX_WORKER_DECODER_THREADS = 4;
// Above 1080p a worker's encoder is so much slower than its decoder that
// further decoder threads save little beyond the way to a segment's start and
// cost memory and CPU. Measured at 4K on 15 cores: 15 s, 3 workers with 2
// threads against 1, 905 against 813 MiB, 213 against 175 CPU-seconds and
// slower; 5 s (2 workers), 3 threads against 1, 758 against 594 MiB, 51
// against 49 CPU-seconds, 20.4 against 22.7 s.
constexpr int64_t MOST_PICTURE_BYTES_FOR_DECODER_THREADS = int64_t{1920} * 1088 * 3 / 2;

// What the workers may take together: the run (the pass and its workers)
// stays within about three times a conversion with one encoder.
int64_t memory_budget(int64_t picture_bytes, bool pass_decodes) {
  return 3 * one_encoder_bytes(picture_bytes) - parallel_pass_bytes(picture_bytes, pass_decodes);
}

int64_t workers_bytes(int64_t picture_bytes, int workers, int decoder_threads) {
  return workers * segment_worker_bytes(picture_bytes, decoder_threads);
}

// The most workers the memory rule allows (at least two: the budget always
// holds two workers with one decoder thread each).
int64_t workers_within_memory(int64_t picture_bytes, bool pass_decodes) {
  if (picture_bytes <= 0) return INT64_MAX;
  return std::max<int64_t>(2, memory_budget(picture_bytes, pass_decodes) / segment_worker_bytes(picture_bytes, 1));
}

// The cores beside the workers, shared out among their decoders, as far as
// the memory rule allows when the count was not asked for.
int worker_decoder_threads(const parallel_facts &facts, int workers) {
  int threads = std::clamp(facts.cores / std::max(workers, 1), 1, MAX_WORKER_DECODER_THREADS);
  if (facts.threads_option > 0 || facts.picture_bytes <= 0) return threads;
  if (facts.picture_bytes > MOST_PICTURE_BYTES_FOR_DECODER_THREADS) return 1;
  while (threads > 1 &&
         workers_bytes(facts.picture_bytes, workers, threads) >
             memory_budget(facts.picture_bytes, facts.pass_decodes))
    threads--;
  return threads;
}

}  // namespace

int64_t one_encoder_bytes(int64_t picture_bytes) {
  return ONE_ENCODER_FIXED_BYTES + ONE_ENCODER_PICTURES * picture_bytes;
}

int64_t parallel_pass_bytes(int64_t picture_bytes, bool decodes) {
  if (!decodes) return PACKET_PASS_FIXED_BYTES + PACKET_PASS_PICTURES * picture_bytes;
  return PASS_FIXED_BYTES + PASS_PICTURES * picture_bytes;
}

int64_t segment_worker_bytes(int64_t picture_bytes, int decoder_threads) {
  return WORKER_FIXED_BYTES +
         (WORKER_PICTURES + DECODER_THREAD_PICTURES * (decoder_threads - 1)) * picture_bytes;
}

parallel_choice choose_video_encoders(const parallel_facts &facts) {
  parallel_choice choice;
  const int wanted = facts.threads_option > 0 ? facts.threads_option : facts.cores;
  choice.cores = std::max(wanted, 1);
  if (wanted <= 1) return choice;
  if (const char *reason = reason_for_one_encoder(facts)) {
    choice.report = one_encoder_because(reason);
    return choice;
  }
  const int64_t length = segment_length_frames(facts.estimated_frames, facts.keyint);
  const int64_t segments = (std::max<int64_t>(facts.estimated_frames, 1) + length - 1) / length;
  // A video of one segment is the one-encoder path already.
  if (segments <= 1) return choice;
  int64_t encoders = std::min<int64_t>(wanted, segments);
  // A count asked for is kept; the default is one per core within the memory rule.
  if (facts.threads_option <= 0) encoders = std::min(encoders, workers_within_memory(facts.picture_bytes, facts.pass_decodes));
  choice.encoders = static_cast<int>(encoders);
  choice.segment_frames = length;
  choice.decoder_threads = worker_decoder_threads(facts, choice.encoders);
  return choice;
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}
