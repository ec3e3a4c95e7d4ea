#include "convert/audio_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "convert/sync_rule.h"

namespace {

// Sample frames of the silence block.
constexpr int SILENCE_BLOCK_FRAMES = 4096;

}  // namespace

audio_line::audio_line(const conversion_plan &plan, time_line &time, const AVStream &stream,
                       opened_decoder decoder, std::unique_ptr<audio_converter> converter,
                       std::unique_ptr<audio_encoder> encoder, std::function<bool()> stop_requested)
    : plan_(plan), time_(time), stream_(stream), decoder_(std::move(decoder)),
      converter_(std::move(converter)), encoder_(std::move(encoder)),
      stop_requested_(std::move(stop_requested)), samples_(new_frame()) {
  if (!plan.analysis())
    silence_.assign(static_cast<size_t>(plan.audio.channels) * SILENCE_BLOCK_FRAMES, 0);
}

void audio_line::use_track(oggmux_state &mux, track_id track) {
  mux_ = &mux;
  track_ = track;
}

void audio_line::close_decoder() {
  converter_.reset();
  decoder_.context.reset();
}

// Applies the sample limit and hands the block over. Returns false when the
// audio step ends here.
bool audio_line::hand_over(const int16_t *samples, int frames, bool end_mark) {
  const int samples_needed = plan_.limits.samples_needed;
  if (samples_needed > 0 && samples_out_ + frames > samples_needed) {
    end.eos = true;
    end_mark = true;
    frames = static_cast<int>(samples_needed - samples_out_);
    if (frames <= 0) return false;
  }
  // After a stop the sound goes no further than the video.
  const bool at_stop = stop_sample_ >= 0 && samples_out_ + frames >= stop_sample_;
  if (at_stop) {
    end_mark = true;
    frames = static_cast<int>(std::max<int64_t>(stop_sample_ - samples_out_, 0));
  }
  encoder_->encode(samples, frames, end_mark);
  media_packet packet;
  while (encoder_->next_packet(packet)) oggmux_add_packet(*mux_, track_, packet);
  samples_out_ += frames;
  // What the encoder took beyond the stop is cut off in the multiplexer.
  if (at_stop) samples_out_ = stop_sample_;
  if (end_mark) {
    end.done = true;
    return false;
  }
  return true;
}

// Hands over count sample frames of silence; false when the limit (or, where
// `interruptible`, a stop) ended it.
bool audio_line::hand_over_silence(int64_t count, bool interruptible) {
  const int block = static_cast<int>(silence_.size() / static_cast<size_t>(plan_.audio.channels));
  while (count > 0) {
    if (interruptible && stop_requested_()) return false;
    int frames = static_cast<int>(std::min<int64_t>(count, block));
    if (!hand_over(silence_.data(), frames, false)) return false;
    count -= frames;
  }
  return true;
}

// The output sample at output time t.
int64_t audio_line::output_sample_of(double t) const {
  return static_cast<int64_t>(std::llround(t * plan_.audio.sample_rate));
}

// Sound goes on without gaps; a block whose timestamp lies far from where it
// goes is a jump of the timestamps. The sound after it goes where the shift of
// the jump puts it.
void audio_line::check_jump(int64_t ts) {
  if (ts == AV_NOPTS_VALUE) return;
  const double unshifted = time_.unshifted_time(stream_, ts);
  const double expected = static_cast<double>(position_) / plan_.audio.sample_rate;
  if (!is_timestamp_jump(expected, unshifted - time_.audio_shift)) return;
  time_.audio_shift += time_line::wrapped_seconds(stream_, unshifted - time_.audio_shift - expected);
  const double t = unshifted - time_.audio_shift;
  if (!is_timestamp_jump(expected, t)) return;
  time_.shift_sound_at_jump(t - expected);
  position_ = output_sample_of(unshifted - time_.audio_shift);
}

// Puts a converted block on the output's sample line. The first block with a
// timestamp decides where the sound begins: silence comes before sound that
// starts after output time 0, and sound before it is cut at the exact sample;
// the blocks after it follow without gaps. Returns false when the audio step ends.
bool audio_line::place(const audio_block &block, int64_t ts, bool end_mark) {
  if (!placed_) {
    if (ts == AV_NOPTS_VALUE && !time_.start_reached) return true;  // before the start, time unknown
    placed_ = true;
    double t = ts == AV_NOPTS_VALUE ? 0.0 : time_.unshifted_time(stream_, ts);
    if (ts != AV_NOPTS_VALUE) {
      time_.audio_shift = time_.jump_before_first_timestamp(stream_, t);
      t -= time_.audio_shift;
    }
    // Without sync the sound is only cut at the start time, never delayed.
    if (!plan_.options.sync) t = std::min(t, 0.0);
    position_ = output_sample_of(t);
  } else {
    // The pictures may have moved the sound still to come to their shift.
    position_ += time_.take_sound_move();
    check_jump(ts);
  }
  if (position_ - samples_out_ > output_sample_of(MAX_FILLED_GAP_SECONDS)) {
    // Longer than any pause of a real input: a discontinuity.
    const double gap = static_cast<double>(position_ - samples_out_) / plan_.audio.sample_rate;
    time_.warn_of_jump(gap);
    time_.audio_shift += gap - PAUSE_AT_JUMP;
    position_ = samples_out_ + output_sample_of(PAUSE_AT_JUMP);
  }
  if (position_ > samples_out_ && !hand_over_silence(position_ - samples_out_, true)) return false;
  int64_t skip = std::clamp<int64_t>(samples_out_ - position_, 0, block.frames);
  position_ += block.frames;
  int frames = block.frames - static_cast<int>(skip);
  if (frames == 0 && !end_mark) return true;
  return hand_over(block.samples + skip * plan_.audio.channels, frames, end_mark);
}

// Takes every block the decoder has. Returns false when the audio step ends;
// the blocks left of the packet are then decoded and discarded, so that the
// decoder takes the next packet.
bool audio_line::take_blocks(bool end_mark, bool &decoded_any) {
  AVCodecContext *decoder = decoder_.context.get();
  bool going_on = true;
  while (unless_out_of_memory(avcodec_receive_frame(decoder, samples_.get()), "decoding the sound",
                              decoder_.memory_failed.get()) >= 0) {
    if (going_on) {
      audio_block block = converter_->convert(*samples_);
      if (block.frames > 0) {
        decoded_any = true;
        going_on = place(block, samples_->best_effort_timestamp, end_mark);
      }
    }
    av_frame_unref(samples_.get());
  }
  return going_on;
}

bool audio_line::decode_packet(const AVPacket &packet, bool &decoded_any) {
  if (packet.size <= 0) return true;
  // A decoding error drops the rest of the packet.
  if (unless_out_of_memory(avcodec_send_packet(decoder_.context.get(), &packet), "decoding the sound",
                           decoder_.memory_failed.get()) < 0)
    return false;
  return take_blocks(end.eos, decoded_any);
}

void audio_line::drain() {
  end.drain_sent = true;
  unless_out_of_memory(avcodec_send_packet(decoder_.context.get(), nullptr), "decoding the sound",
                       decoder_.memory_failed.get());
  bool decoded_any = false;
  if (take_blocks(false, decoded_any)) {
    audio_block rest = converter_->drain();
    if (rest.frames > 0) place(rest, AV_NOPTS_VALUE, false);
  }
}

void audio_line::cut_at(int64_t sample) {
  if (stop_sample_ >= 0) return;
  stop_sample_ = sample;
  oggmux_end_track_at(*mux_, track_, encoder_->granule_after(stop_sample_));
}

void audio_line::fill_to_cut() {
  if (end.done) return;
  if (samples_out_ < stop_sample_) hand_over_silence(stop_sample_ - samples_out_, false);
  if (!end.done) hand_over(nullptr, 0, true);
}
