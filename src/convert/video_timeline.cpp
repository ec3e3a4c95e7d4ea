#include "convert/video_timeline.h"

#include <algorithm>
#include <utility>

namespace {

// Pictures less than this before the start time are taken as at it (timestamps
// in milliseconds or 90 kHz ticks rarely give a whole second exactly).
constexpr double START_TOLERANCE = 0.5e-6;

}  // namespace

video_timeline::video_timeline(const conversion_plan &plan, time_line &time, picture_sink &sink,
                               const AVStream &stream, opened_decoder decoder,
                               std::function<void(const char *line)> tell)
    : plan_(plan), time_(time), sink_(sink), stream_(stream), decoder_(std::move(decoder)),
      picture_(new_frame()), tell_(std::move(tell)) {}

void video_timeline::time_pictures_only() {
  decoder_.context->skip_loop_filter = AVDISCARD_ALL;
  decoder_.context->skip_idct = AVDISCARD_ALL;
}

// The picture's time on the output's time line, or NaN without a timestamp.
// After a jump the picture follows the one before it.
double video_timeline::picture_time(const AVFrame &picture) {
  int64_t ts = picture.best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) return NAN;
  const double unshifted = time_.unshifted_time(stream_, ts);
  double t = unshifted - time_.video_shift;
  if (!have_picture_time_) {
    time_.video_shift = time_.jump_before_first_timestamp(stream_, t);
    t -= time_.video_shift;
  } else if (is_timestamp_jump(last_picture_time_, t)) {
    time_.video_shift += time_line::wrapped_seconds(stream_, t - last_picture_time_);
    t = unshifted - time_.video_shift;
    if (is_timestamp_jump(last_picture_time_, t)) {
      time_.shift_pictures_at_jump(t - last_picture_time_, 1.0 / av_q2d(plan_.video.input_rate));
      t = unshifted - time_.video_shift;
    }
  }
  have_picture_time_ = true;
  last_picture_time_ = t;
  return t;
}

// How long the picture shows: its own duration, else one frame of the input rate.
double video_timeline::picture_duration(const AVFrame &picture) const {
  double duration = picture.pkt_duration > 0
                        ? av_q2d(stream_.time_base) * static_cast<double>(picture.pkt_duration)
                        : 1.0 / av_q2d(plan_.video.input_rate);
  return std::min(duration, TIMESTAMP_JUMP_SECONDS);
}

// A picture without a timestamp from a packet before the start is thrown away,
// however late the decoder hands it out: packet positions tell (they rise in
// decoding order). When the input ends before the start, nothing is encoded.
bool video_timeline::decoded_before_start(const AVFrame &picture) const {
  if (!time_.start_reached) return true;
  if (!discarded_video_) return false;
  return discarded_positions_known_ && picture.pkt_pos >= 0 && picture.pkt_pos <= last_discarded_pos_;
}

// With sync a picture within half a frame of output frame 0 may show there;
// without, only pictures from the start time on are kept.
bool video_timeline::before_start(double t, double rate) const {
  return plan_.options.sync ? before_first_frame(t, rate) : t < -START_TOLERANCE;
}

// Where a decoded picture goes on the output's frame line: each output frame
// shows the picture nearest to its instant, and a picture repeats until the
// next one's frame. The buffered picture holds frame frames_placed_; the first
// picture is held from frame 0 until its own time. Returns false when the
// picture is dropped (before the start, or not the nearest to any frame).
bool video_timeline::place_decoded_picture(const AVFrame &picture, picture_decision &decision,
                                           double &distance, double &end) {
  const double t = picture_time(picture);
  const bool timed = !std::isnan(t);
  const double rate = av_q2d(plan_.video.output_rate);
  if (timed ? before_start(t, rate) : decoded_before_start(picture)) return false;
  if (!timed && untimed_pictures_to_drop_ > 0) {
    --untimed_pictures_to_drop_;
    return false;
  }
  decision = picture_decision{};
  distance = 0.0;
  end = NAN;
  // Without sync, or without a timestamp, every picture is kept once.
  if (!plan_.options.sync || !timed) return true;
  end = t + picture_duration(picture);
  if (!picture_buffered_) {
    distance = frame_distance(t, rate, frames_placed_);
    return true;
  }
  const int64_t placed = frames_placed_;
  decision = place_picture(t, rate, placed, buffered_distance_);
  if (decision.place == picture_place::drop) return false;
  int64_t frame = decision.place == picture_place::replace_buffered ? placed : placed + decision.dups + 1;
  distance = frame_distance(t, rate, frame);
  return true;
}

// Pictures marked interlaced are deinterlaced (all of them with --deinterlace,
// which the set-up has told): said once, at the first, ending the progress line
// it may interrupt.
void video_timeline::tell_of_deinterlacing(const AVFrame &picture) {
  if (deinterlacing_told_ || plan_.options.deinterlace || !picture.interlaced_frame) return;
  deinterlacing_told_ = true;
  tell_("  Deinterlace: on, the input's pictures are interlaced\n");
}

// The buffered picture's repeats, never past the frame limit of the end time.
int64_t video_timeline::repeats_of_buffered_picture(int64_t dups) const {
  int64_t repeats = dups;
  if (plan_.limits.frames_needed > 0)
    repeats = std::min(repeats, std::max<int64_t>(0, plan_.limits.frames_needed - frames_placed_));
  return repeats;
}

// Repeats of the last picture so that the track lasts as long as the input's
// pictures do (when no frame limit ended it).
int64_t video_timeline::repeats_at_the_end() const {
  if (!plan_.options.sync || std::isnan(buffered_end_) || frame_limit_reached()) return 0;
  return repeats_until(buffered_end_, av_q2d(plan_.video.output_rate), frames_placed_);
}

// The buffered picture and its repeats go to the sink.
void video_timeline::show_buffered_picture(int64_t dups, bool last) {
  const int64_t frames = repeats_of_buffered_picture(dups) + 1;
  frames_placed_ += sink_.show_buffered(frames_placed_, frames, last);
  if (last) end.done = true;
}

void video_timeline::buffer_decoded(double distance, double end_time) {
  sink_.buffer_taken();
  buffered_distance_ = distance;
  buffered_end_ = end_time;
}

void video_timeline::time_pictures_by_packets() {
  packets_.emplace(stream_);
}

void video_timeline::send_to_decoder(const AVPacket *packet, bool input_ended) {
  AVCodecContext *decoder = decoder_.context.get();
  const memory_failure_flag *memory_failed = decoder_.memory_failed.get();
  if (packet) {
    // After a decoding error the rest of the packet is not decoded; pictures the
    // decoder already holds are still taken.
    unless_out_of_memory(avcodec_send_packet(decoder, packet), "decoding the video", memory_failed);
  } else if (end.eos && input_ended && !end.drain_sent) {
    unless_out_of_memory(avcodec_send_packet(decoder, nullptr), "decoding the video", memory_failed);
    end.drain_sent = true;
  }
}

// The decoder's first picture says that the stream decodes (and whether it is
// interlaced); then the decoder and its memory go.
void video_timeline::decode_first_picture(const AVPacket *packet, bool input_ended) {
  AVCodecContext *decoder = decoder_.context.get();
  if (!decoder) return;
  const memory_failure_flag *memory_failed = decoder_.memory_failed.get();
  if (packet) {
    unless_out_of_memory(avcodec_send_packet(decoder, packet), "decoding the video", memory_failed);
  } else if (input_ended) {
    unless_out_of_memory(avcodec_send_packet(decoder, nullptr), "decoding the video", memory_failed);
  }
  if (unless_out_of_memory(avcodec_receive_frame(decoder, picture_.get()), "decoding the video",
                           memory_failed) < 0) {
    if (input_ended) close_decoder();
    return;
  }
  pictures_decoded_ = 1;
  if (time_.start_reached) tell_of_deinterlacing(*picture_);
  av_frame_unref(picture_.get());
  close_decoder();
}

void video_timeline::send_to_packet_timing(const AVPacket *packet, bool input_ended) {
  decode_first_picture(packet, input_ended);
  if (packet) {
    packets_->send(*packet);
  } else if (end.eos && input_ended && !end.drain_sent) {
    packets_->send_end();
    end.drain_sent = true;
  }
}

// The next picture in the order shown, with its ordinal among the decoder's
// pictures (-1: timed by its packet).
bool video_timeline::next_picture(int64_t &ordinal) {
  if (packets_) {
    ordinal = -1;
    return packets_->receive(*picture_);
  }
  const bool got = unless_out_of_memory(avcodec_receive_frame(decoder_.context.get(), picture_.get()),
                                        "decoding the video", decoder_.memory_failed.get()) >= 0;
  if (got) ordinal = pictures_decoded_++;
  return got;
}

void video_timeline::step(const AVPacket *packet, bool input_ended) {
  if (packets_) send_to_packet_timing(packet, input_ended);
  else send_to_decoder(packet, input_ended);
  while (!end.done) {
    int64_t dups = 0;
    picture_decision decision;
    double distance = 0.0, end_time = NAN;
    int64_t ordinal = -1;
    const bool got = next_picture(ordinal);
    if (got) {
      const bool kept = place_decoded_picture(*picture_, decision, distance, end_time);
      if (kept) {
        if (!packets_) tell_of_deinterlacing(*picture_);
        sink_.take(*picture_, ordinal);
      }
      if (!packets_) av_frame_unref(picture_.get());
      if (!kept) continue;  // dropped; the decoder may hold further pictures
      if (decision.place == picture_place::replace_buffered) {
        buffer_decoded(distance, end_time);
        continue;
      }
      dups = decision.dups;
    }
    if (picture_buffered_ && (got || end.eos)) {
      const bool last = end.eos && (frame_limit_reached() || !got);
      if (!got) dups = repeats_at_the_end();
      show_buffered_picture(dups, last);
    }
    if (!got) break;
    buffer_decoded(distance, end_time);
    picture_buffered_ = true;
  }
}

void video_timeline::note_packet_before_start(const AVPacket &packet) {
  discarded_video_ = true;
  if (packet.pos < 0) discarded_positions_known_ = false;
  last_discarded_pos_ = packet.pos;
}
