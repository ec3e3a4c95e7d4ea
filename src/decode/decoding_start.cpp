#include "decode/decoding_start.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/av_owners.h"
#include "decode/decoder.h"

namespace {

// The first step back when a seek landed after the keyframe the start needs;
// each further step goes twice as far, until the beginning of the input.
constexpr double FIRST_STEP_BACK = 1.0;
// Beyond this a step back reads from the beginning (a stream of unknown start).
constexpr double LONGEST_STEP_BACK = 65536.0;

// Held within the timestamp range however far the time lies.
int64_t stream_timestamp(double seconds, AVRational time_base) {
  constexpr double LIMIT = 9.2e18;
  if (std::isnan(seconds)) return 0;
  return static_cast<int64_t>(std::clamp(std::floor(seconds / av_q2d(time_base)), -LIMIT, LIMIT));
}

// Seeks that read packets and then seek again need an input that seeks both
// ways; anything else gets the one seek the demuxer offers.
bool seeks_both_ways(const AVFormatContext &input) {
  return !(input.iformat->flags & AVFMT_NOFILE) && input.pb && (input.pb->seekable & AVIO_SEEKABLE_NORMAL);
}

// The stream's first timestamp (the container's start when the stream does not say).
std::optional<int64_t> first_timestamp(const AVFormatContext &input, const AVStream &stream) {
  if (stream.start_time != AV_NOPTS_VALUE) return stream.start_time;
  if (input.start_time != AV_NOPTS_VALUE)
    return av_rescale_q(input.start_time, AVRational{1, AV_TIME_BASE}, stream.time_base);
  return std::nullopt;
}

// A seek to a time before every packet (decoding times come before the first
// picture's time) lands at the beginning; an index that begins at the first
// picture takes the first picture's time.
bool seek_to_beginning(AVFormatContext &input, int video_index, int64_t first) {
  const int64_t before = first - stream_timestamp(FIRST_STEP_BACK, input.streams[video_index]->time_base);
  return av_seek_frame(&input, video_index, before, AVSEEK_FLAG_BACKWARD) >= 0 ||
         av_seek_frame(&input, video_index, first, AVSEEK_FLAG_BACKWARD) >= 0 ||
         avformat_seek_file(&input, video_index, INT64_MIN, first, first, 0) >= 0;
}

// A seek that failed may have read on to the end looking for its time (the
// generic index of raw streams, whose packets carry no timestamps until they
// are parsed): back to the first byte, so that the input is read from its
// beginning as if no seek had been tried.
void read_from_beginning_again(AVFormatContext &input) {
  if (input.iformat->flags & AVFMT_GENERIC_INDEX) av_seek_frame(&input, -1, 0, AVSEEK_FLAG_BYTE);
}

enum class probe_result { decodes, too_late };

// What the decoder gives out for the packets sent so far: the first picture
// without errors decides, at or before `needed` (or without a time); any
// picture after it says that the pictures before it did not decode.
std::optional<probe_result> first_clean_picture(AVCodecContext &decoder, AVFrame &frame, int64_t needed) {
  while (avcodec_receive_frame(&decoder, &frame) >= 0) {
    const int64_t time = frame.best_effort_timestamp;
    const bool clean = !decoded_with_errors(frame);
    av_frame_unref(&frame);
    if (time != AV_NOPTS_VALUE && time > needed) return probe_result::too_late;
    if (clean) return probe_result::decodes;
  }
  return std::nullopt;
}

// Reads on from where a seek landed until it is clear whether the pictures
// from `needed` on decode: decoding from the first keyframe gives a clean
// picture at or before it. A keyframe (or, before one, any packet) decoded
// after it comes too late: its pictures, and those of the packets after it,
// are shown after `needed` (a packet is never shown before it is decoded).
probe_result probe_landing(AVFormatContext &input, int video_index, AVCodecContext &decoder,
                           int64_t needed) {
  packet_ptr packet(av_packet_alloc());
  frame_ptr frame(av_frame_alloc());
  if (!packet || !frame) return probe_result::decodes;
  bool keyframe_seen = false;
  for (;;) {
    if (av_read_frame(&input, packet.get()) < 0) {
      if (!keyframe_seen) return probe_result::too_late;
      avcodec_send_packet(&decoder, nullptr);
      return first_clean_picture(decoder, *frame, needed).value_or(probe_result::too_late);
    }
    if (packet->stream_index != video_index) {
      av_packet_unref(packet.get());
      continue;
    }
    const int64_t decoded_at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (!keyframe_seen) {
      const bool late = decoded_at != AV_NOPTS_VALUE && decoded_at > needed;
      keyframe_seen = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      if (late) return probe_result::too_late;
      if (!keyframe_seen) {
        av_packet_unref(packet.get());
        continue;
      }
    }
    avcodec_send_packet(&decoder, packet.get());
    av_packet_unref(packet.get());
    if (std::optional<probe_result> result = first_clean_picture(decoder, *frame, needed)) return *result;
  }
}

}  // namespace

bool decoded_with_errors(const AVFrame &frame) {
  return (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0;
}

bool seek_for_start(AVFormatContext &input, const start_point &point) {
  const int video_index = point.video_index;
  if (video_index < 0 || !seeks_both_ways(input))
    return av_seek_frame(&input, -1, stream_timestamp(point.time, AVRational{1, AV_TIME_BASE}),
                         AVSEEK_FLAG_BACKWARD) >= 0;
  const AVStream &stream = *input.streams[video_index];
  const int64_t needed = stream_timestamp(point.time - point.lead, stream.time_base);
  const std::optional<int64_t> first = first_timestamp(input, stream);
  // Decodes the way to the first picture only: timestamps and damage flags.
  codec_context_ptr decoder = open_decoder(stream, 1);
  if (decoder) {
    decoder->skip_loop_filter = AVDISCARD_ALL;
    decoder->skip_idct = AVDISCARD_ALL;
  }
  for (double back = 0.0; back <= LONGEST_STEP_BACK; back = back > 0 ? 2 * back : FIRST_STEP_BACK) {
    const int64_t target = stream_timestamp(point.time - point.lead - back, stream.time_base);
    if (first && target <= *first) break;
    if (av_seek_frame(&input, video_index, target, AVSEEK_FLAG_BACKWARD) < 0) {
      if (back == 0.0) {
        read_from_beginning_again(input);
        return false;
      }
      break;
    }
    if (!decoder) return true;
    avcodec_flush_buffers(decoder.get());
    // The same seek again lands where the probe began.
    if (probe_landing(input, video_index, *decoder, needed) == probe_result::decodes)
      return av_seek_frame(&input, video_index, target, AVSEEK_FLAG_BACKWARD) >= 0;
  }
  return seek_to_beginning(input, video_index, first.value_or(0));
}
