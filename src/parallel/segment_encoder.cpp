#include "parallel/segment_encoder.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "common/fatal.h"
#include "decode/input_facts.h"

namespace {

// Seeks tried (each further back) before the segment is read as the pass read
// the input, which always finds its pictures but decodes from the pass's start.
constexpr int FAST_ATTEMPTS = 4;

// The picture and its repeats, as the one-encoder path hands them over: long
// runs of repeats in parts, each one encoded picture with its empty repeats.
void encode_picture(theora_encoder &encoder, th_ycbcr_buffer picture, const planned_picture &planned,
                    int keyint, encoded_segment &out) {
  int64_t pictures_left = planned.frames;
  while (pictures_left > 0) {
    pictures_left -= encoder.announce_repeats(pictures_left, keyint) + 1;
    encoder.encode(picture);
    media_packet packet;
    while (encoder.next_packet(planned.last && pictures_left == 0, packet)) out.add(packet);
  }
}

// Stops a decoding thread when the attempt ends, also by an exception.
struct stopping_at_exit {
  decode_ahead &ahead;
  ~stopping_at_exit() { ahead.stop(); }
};

}  // namespace

std::vector<std::vector<unsigned char>> all_header_packets(theora_encoder &encoder) {
  return encoder.draw_headers(stream_comments{});
}

theora_encoder tuned_segment_encoder(const conversion_plan &plan) {
  theora_encoder encoder(plan.theora);
  // libtheora refuses only for memory: the stream's encoder took the same settings.
  if (!encoder.usable()) throw std::bad_alloc();
  tune_theora_encoder(encoder, plan.tuning);
  return encoder;
}

segment_encoder::segment_encoder(const pass_reading &reading,
                                 const std::vector<std::vector<unsigned char>> &reference_headers,
                                 const decoding_control &control)
    : reference_headers_(reference_headers), control_(control), source_(reading) {}

void segment_encoder::set_up_filters(const conversion_plan &plan) {
  if (filters_ || !source_.decoder()) return;
  const video_input_facts facts =
      read_video_input_facts(*source_.stream(), *source_.decoder(), !plan.options.no_autorotate);
  video_filter_chain &chain = filters_.emplace();
  chain.setup_postprocessing(plan, facts.stored_width, facts.stored_height, true);
  chain.setup_pictures(plan, facts.stored_width, facts.stored_height, source_.decoder()->pix_fmt,
                       facts.rotation);
}

segment_encoder::outcome segment_encoder::failed_reading() const {
  return source_.out_of_memory() ? outcome::out_of_memory : outcome::pictures_lost;
}

bool segment_encoder::start_reading(const conversion_plan &plan, const picture_identity &first,
                                    int attempt, bool exact) {
  const bool started = exact ? source_.start_as_pass() : source_.start_near(first, attempt);
  if (started) set_up_filters(plan);
  return started && filters_;
}

// Once the coordinator finds a core spare, the decoding thread takes the
// reading over from the next picture on, to the segment's end.
next_picture segment_encoder::next(const segment_plan_reader &pictures, size_t i, planned_picture &planned,
                                   AVFrame *&frame) {
  if (!ahead_.running() && decoding_thread_possible_ && control_.decode_ahead.load(std::memory_order_relaxed)) {
    try {
      ahead_.start(source_, pictures, i);
    } catch (const std::system_error &) {
      decoding_thread_possible_ = false;  // decoding stays on this thread
    }
  }
  if (ahead_.running()) {
    const next_picture result = ahead_.next(planned, frame);
    // A stop asked for since the picture was decoded ends the segment where
    // it is, as on one thread: its plan has no picture i any more.
    planned_picture still_planned;
    if (result == next_picture::found && !pictures(i, still_planned)) return next_picture::plan_ended;
    return result;
  }
  // Picture 0 was read to start the reading.
  if (i > 0 && !pictures(i, planned)) return next_picture::plan_ended;
  frame = source_.find(planned.picture);
  return frame ? next_picture::found : next_picture::lost;
}

segment_encoder::outcome segment_encoder::encode_attempt(const conversion_plan &plan,
                                                         const segment_plan_reader &pictures,
                                                         encoded_segment &out, int attempt,
                                                         bool exact, bool &found_any,
                                                         const progress_counter &count) {
  out.clear();
  found_any = false;
  theora_encoder encoder = tuned_segment_encoder(plan);
  if (all_header_packets(encoder) != reference_headers_)
    fatal("\nParallel video encoding failed: the encoders of two segments disagree.\n");
  planned_picture planned;
  if (!pictures(0, planned)) return outcome::encoded;
  if (!start_reading(plan, planned.picture, attempt, exact)) return failed_reading();
  // The reading is this thread's again whichever way the attempt ends.
  const stopping_at_exit stop_decoding_ahead{ahead_};
  int64_t counted = 0;
  for (size_t i = 0;; i++) {
    AVFrame *frame = nullptr;
    const next_picture result = next(pictures, i, planned, frame);
    if (result == next_picture::plan_ended) return outcome::encoded;
    if (result == next_picture::lost) {
      ahead_.stop();
      count(-counted);
      return failed_reading();
    }
    found_any = true;
    filters_->filter_picture(plan, *frame);
    filters_->buffer_picture();
    th_ycbcr_buffer picture;
    filters_->picture_to_ycbcr(plan, picture);
    encode_picture(encoder, picture, planned, plan.tuning.keyint, out);
    count(planned.frames);
    counted += planned.frames;
  }
}

segment_outcome segment_encoder::encode(const work_order &order, const segment_plan_reader &pictures,
                                        encoded_segment &out, const progress_counter &count) {
  const conversion_plan &plan = *order.plan;
  planned_picture first;
  const bool timed = pictures(0, first) && first.picture.best_effort != AV_NOPTS_VALUE;
  bool found_any = false;
  for (int attempt = 0; timed && attempt < FAST_ATTEMPTS; attempt++) {
    const outcome result = encode_attempt(plan, pictures, out, attempt, false, found_any, count);
    if (result != outcome::pictures_lost) return result;
    // Lost after the first picture: seeking further back will not help.
    if (found_any) break;
  }
  return encode_attempt(plan, pictures, out, 0, true, found_any, count);
}
