#include "decode/packet_timing.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Steps between the timestamps of packets in decoding order larger than this
// are jumps (as the time line takes jumps between pictures).
constexpr int64_t JUMP_SECONDS = 5;

}  // namespace

packet_timing::packet_timing(const AVStream &stream)
    : wrap_bits_(stream.pts_wrap_bits),
      jump_ticks_(av_rescale_q(JUMP_SECONDS, AVRational{1, 1}, stream.time_base)) {
  waiting_.reserve(REORDER_WINDOW + 1);
}

// The timestamp moved by whole wrap periods to the one nearest the last packet's.
int64_t packet_timing::unwrapped(int64_t pts) {
  int64_t value = pts;
  if (wrap_bits_ > 0 && wrap_bits_ < 63 && have_last_) {
    const int64_t period = int64_t{1} << wrap_bits_;
    const int64_t base = last_unwrapped_ - (last_unwrapped_ % period + period) % period;
    value = base + ((pts % period) + period) % period;
    if (value - last_unwrapped_ > period / 2) value -= period;
    else if (last_unwrapped_ - value > period / 2) value += period;
  }
  note_jump(value);
  last_unwrapped_ = value;
  have_last_ = true;
  return value;
}

void packet_timing::note_jump(int64_t time) {
  if (have_last_ && jump_ticks_ > 0 && (time - last_unwrapped_ > jump_ticks_ || last_unwrapped_ - time > jump_ticks_))
    run_++;
}

// A picture read soon after the first keyframe but shown before it (the
// leading pictures of an open group of pictures).
bool packet_timing::leads_first_keyframe(const waiting_picture &picture) {
  if (read_since_keyframe_ > REORDER_WINDOW) return false;
  read_since_keyframe_++;
  return picture.run == 0 && picture.unwrapped < keyframe_time_;
}

void packet_timing::send(const AVPacket &packet) {
  const bool keyframe = packet.flags & AV_PKT_FLAG_KEY;
  if (!keyframe_seen_ && !keyframe) return;
  waiting_picture picture;
  picture.pts = packet.pts;
  picture.duration = packet.duration;
  picture.position = packet.pos;
  if (packet.pts != AV_NOPTS_VALUE) picture.unwrapped = unwrapped(packet.pts);
  else picture.unwrapped = have_last_ ? last_unwrapped_ : 0;
  picture.run = run_;
  if (!keyframe_seen_) {
    keyframe_seen_ = true;
    keyframe_time_ = picture.unwrapped;
  } else if (leads_first_keyframe(picture)) {
    return;
  }
  waiting_.push_back(picture);
}

bool packet_timing::receive(AVFrame &picture) {
  if (waiting_.empty() || (!ended_ && waiting_.size() <= REORDER_WINDOW)) return false;
  // The earliest first; of equal times the one read first.
  const auto earliest = std::min_element(waiting_.begin(), waiting_.end(),
                                         [](const waiting_picture &a, const waiting_picture &b) {
                                           return a.run != b.run ? a.run < b.run : a.unwrapped < b.unwrapped;
                                         });
  picture.pts = earliest->pts;
  picture.best_effort_timestamp = earliest->pts;
  picture.pkt_duration = earliest->duration;
  picture.pkt_pos = earliest->position;
  picture.interlaced_frame = 0;
  waiting_.erase(earliest);
  return true;
}

namespace {

bool one_picture_per_packet(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_MJPEG:
      return true;
    default:
      return false;
  }
}

// Containers whose every video packet carries its presentation timestamp.
// MPEG program streams, AVI and raw streams leave pictures without one.
bool times_every_packet(const AVInputFormat &format) {
  constexpr std::array<std::string_view, 3> containers{"mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "mpegts"};
  return std::find(containers.begin(), containers.end(), std::string_view(format.name)) != containers.end();
}

}  // namespace

bool packets_time_pictures(const AVFormatContext &input, const AVStream &stream, bool deinterlace_all) {
  const AVCodecParameters &codec = *stream.codecpar;
  const bool progressive = codec.field_order == AV_FIELD_PROGRESSIVE;
  return input.iformat && times_every_packet(*input.iformat) && one_picture_per_packet(codec.codec_id) &&
         (progressive || deinterlace_all);
}
