#include "convert/one_encoder_sink.h"

#include <utility>

one_encoder_sink::one_encoder_sink(const conversion_plan &plan, video_filter_chain &filters,
                                   theora_encoder &encoder, oggmux_state &mux, track_id track,
                                   std::function<bool()> stop_requested)
    : plan_(plan), filters_(filters), encoder_(encoder), mux_(mux), track_(track),
      stop_requested_(std::move(stop_requested)) {}

void one_encoder_sink::take(AVFrame &picture, int64_t) { filters_.filter_picture(plan_, picture); }

void one_encoder_sink::buffer_taken() { filters_.buffer_picture(); }

// A picture through the stream's encoder; its packets go to the multiplexer.
void one_encoder_sink::encode(th_ycbcr_buffer picture, bool last) {
  encoder_.encode(picture);
  media_packet packet;
  while (encoder_.next_packet(last, packet)) oggmux_add_packet(mux_, track_, packet);
  if (last) encoder_.finish_statistics();
}

// Long runs of repeats are written in parts, each one encoded picture with its
// empty repeats, and pages and progress keep going between them.
int64_t one_encoder_sink::show_buffered(int64_t, int64_t frames, bool last) {
  th_ycbcr_buffer ycbcr;
  filters_.picture_to_ycbcr(plan_, ycbcr);
  const int64_t repeats = frames - 1;
  const int64_t before = frames_out_;
  int64_t pictures_left = frames;
  while (pictures_left > 0) {
    // A stop cuts a long run of repeats short; the stream's last picture still
    // goes out, once, with the end mark.
    if (pictures_left < repeats + 1 && stop_requested_()) {
      if (!last) break;
      pictures_left = 1;
    }
    if (pictures_left < repeats + 1) oggmux_flush(mux_, false);
    const int dups = encoder_.announce_repeats(pictures_left, plan_.tuning.keyint);
    pictures_left -= dups + 1;
    encode(ycbcr, last && pictures_left == 0);
    frames_out_ += dups + 1;
    // The analysis pass writes no page: the track's time is the pictures'.
    if (plan_.analysis())
      oggmux_set_track_time(mux_, track_, static_cast<double>(frames_out_) / av_q2d(plan_.video.output_rate));
  }
  return frames_out_ - before;
}
