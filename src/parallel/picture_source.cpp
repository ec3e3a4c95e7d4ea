#include "parallel/picture_source.h"

#include <iterator>

#include "decode/decoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// How much earlier than the picture each further attempt seeks, in seconds.
constexpr double EARLIER_BY_ATTEMPT[] = {0.0, 3.0, 12.0, 60.0};

}  // namespace

picture_source::picture_source(const pass_reading &reading) : reading_(reading) {}

const AVStream *picture_source::stream() const {
  return input_ ? input_->streams[reading_.video_index] : nullptr;
}

void picture_source::note_result(int result) {
  if (result == AVERROR(ENOMEM)) out_of_memory_ = true;
}

bool picture_source::open(int decoder_threads) {
  out_of_memory_ = false;
  if (input_ && decoder_ && decoder_threads == decoder_threads_) return true;
  if (!input_) {
    input_ = reading_.open_input();
    // The pass opened the same file: a reader that cannot be made again ran
    // out of memory or descriptors, unless the input changed (told apart later).
    if (!input_ || reading_.video_index >= static_cast<int>(input_->nb_streams)) {
      out_of_memory_ = !input_;
      input_.reset();
      return false;
    }
    // After a seek only the video stream is read. The exact reading demuxes
    // every stream as the pass did: in a damaged file a stream left out can
    // change which packets of the others come back.
    if (!exact_)
      for (unsigned i = 0; i < input_->nb_streams; i++)
        if (static_cast<int>(i) != reading_.video_index) input_->streams[i]->discard = AVDISCARD_ALL;
  }
  decoder_.reset();
  decoder_memory_failed_ = false;
  decoder_ = open_decoder(*input_->streams[reading_.video_index], decoder_threads,
                          &decoder_memory_failed_);
  decoder_threads_ = decoder_threads;
  if (!packet_) packet_.reset(av_packet_alloc());
  if (!frame_) frame_.reset(av_frame_alloc());
  // The pass opened the same decoder: failing now is for memory or threads.
  if (!decoder_ || !packet_ || !frame_) out_of_memory_ = true;
  return decoder_ && packet_ && frame_;
}

void picture_source::reset_reading() {
  frame_waiting_ = false;
  ordinal_ = -1;
  input_ended_ = false;
  drain_sent_ = false;
  keyframe_seen_ = false;
  keyframe_pts_ = AV_NOPTS_VALUE;
}

// Reading on from the last picture found decodes less than a seek when the
// keyframe a seek would land at comes no later than that picture (the input's
// index tells). Decoding on is always right; this only saves time.
bool picture_source::can_read_on_to(int64_t target) const {
  if (exact_ || !decoder_ || last_found_ == AV_NOPTS_VALUE || last_found_ >= target) return false;
  AVStream *stream = input_->streams[reading_.video_index];
  const int entry = av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
  if (entry < 0) return false;
  const AVIndexEntry *keyframe = avformat_index_get_entry(stream, entry);
  return keyframe && keyframe->timestamp <= last_found_;
}

bool picture_source::start_near(const picture_identity &wanted, int attempt) {
  const int64_t target = wanted.presentation_time();
  if (target == AV_NOPTS_VALUE || attempt < 0 || attempt >= static_cast<int>(std::size(EARLIER_BY_ATTEMPT)))
    return false;
  if (attempt == 0 && can_read_on_to(target)) return true;
  if (exact_) {
    // The exact reading demuxes every stream and its decoder has other
    // threads: the input is opened again for seeking.
    input_.reset();
    decoder_.reset();
    exact_ = false;
  }
  if (!open(reading_.decoder_threads)) return false;
  const AVRational time_base = input_->streams[reading_.video_index]->time_base;
  const int64_t earlier = av_rescale_q(static_cast<int64_t>(EARLIER_BY_ATTEMPT[attempt] * 1000),
                                       AVRational{1, 1000}, time_base);
  if (av_seek_frame(input_.get(), reading_.video_index, target - earlier, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  avcodec_flush_buffers(decoder_.get());
  reset_reading();
  last_found_ = AV_NOPTS_VALUE;
  return true;
}

bool picture_source::start_as_pass() {
  // Opened afresh: what the pass read first (the probe's packets included)
  // comes first here too.
  input_.reset();
  decoder_.reset();
  exact_ = true;
  if (!open(DECODER_THREADS)) return false;
  // The pass's own way to its start, probes included: the demuxer ends up
  // where the pass's did.
  if (reading_.start) seek_for_start(*input_, *reading_.start);
  reset_reading();
  keyframe_seen_ = true;
  return true;
}

// Sends the next packet of the video stream to the decoder (the drain request
// at the end of the input). False when nothing is left to send.
bool picture_source::feed_decoder() {
  for (;;) {
    if (input_ended_) {
      if (drain_sent_) return false;
      drain_sent_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      return true;
    }
    if (const int result = av_read_frame(input_.get(), packet_.get()); result < 0) {
      note_result(result);
      input_ended_ = true;
      continue;
    }
    AVPacket &packet = *packet_;
    if (packet.stream_index != reading_.video_index) {
      av_packet_unref(&packet);
      continue;
    }
    if (!keyframe_seen_) {
      // After a seek, decoding starts at a keyframe: before it nothing decodes right.
      if (!(packet.flags & AV_PKT_FLAG_KEY)) {
        av_packet_unref(&packet);
        continue;
      }
      keyframe_seen_ = true;
      keyframe_pts_ = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    }
    // On the way to a picture after a seek, pictures shown before it that no
    // other picture refers to need not be decoded at all.
    const bool before_wanted = !exact_ && packet.pts != AV_NOPTS_VALUE &&
                               wanted_time_ != AV_NOPTS_VALUE && packet.pts < wanted_time_;
    decoder_->skip_frame = before_wanted ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // A decoding error drops the packet's pictures, as in the pass.
    note_result(avcodec_send_packet(decoder_.get(), &packet));
    av_packet_unref(&packet);
    return true;
  }
}

bool picture_source::decode_next() {
  for (;;) {
    const int result = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (result >= 0) {
      ordinal_++;
      return true;
    }
    note_result(result);
    if (result != AVERROR(EAGAIN) || !feed_decoder()) return false;
  }
}

AVFrame *picture_source::find_exact(const picture_identity &wanted) {
  while (frame_waiting_ || decode_next()) {
    frame_waiting_ = true;
    // A picture timed by its packet is found by its packet: what the decoder
    // gives out before it is decoded only on the way.
    if (wanted.timed_by_packet()) {
      frame_waiting_ = false;
      if (wanted.same_picture(*frame_)) return frame_.get();
      continue;
    }
    if (ordinal_ < wanted.ordinal) {
      frame_waiting_ = false;
      continue;
    }
    if (ordinal_ != wanted.ordinal || !wanted.same_picture(*frame_)) return nullptr;
    frame_waiting_ = false;
    return frame_.get();
  }
  return nullptr;
}

AVFrame *picture_source::find_after_seek(const picture_identity &wanted) {
  const int64_t wanted_time = wanted.presentation_time();
  wanted_time_ = wanted_time;
  while (frame_waiting_ || decode_next()) {
    frame_waiting_ = true;
    const AVFrame &frame = *frame_;
    const bool untimed = (wanted.timed_by_packet() ? frame.pts : frame.best_effort_timestamp) == AV_NOPTS_VALUE;
    if (untimed || wanted.shown_after(frame)) {
      frame_waiting_ = false;  // before the picture: decoded only to get to it
      continue;
    }
    // A picture shown before the keyframe the reading started at may depend on
    // pictures before it, which were not decoded.
    const bool after_keyframe = keyframe_pts_ != AV_NOPTS_VALUE && wanted_time >= keyframe_pts_;
    if (!after_keyframe || !wanted.same_picture(frame) || decoded_with_errors(frame)) return nullptr;
    frame_waiting_ = false;
    last_found_ = wanted_time;
    return frame_.get();
  }
  return nullptr;
}

AVFrame *picture_source::find(const picture_identity &wanted) {
  if (!decoder_) return nullptr;
  return exact_ ? find_exact(wanted) : find_after_seek(wanted);
}
