#include "decode/input_facts.h"

#include <cstring>
#include <utility>

video_input_facts read_video_input_facts(const AVStream &stream, const AVCodecContext &decoder,
                                         bool autorotate) {
  video_input_facts facts;
  facts.width = facts.stored_width = decoder.width;
  facts.height = facts.stored_height = decoder.height;
  facts.stream_time_base = stream.time_base;
  facts.decoder_rate = decoder.framerate;
  facts.real_base_rate = stream.r_frame_rate;
  facts.average_rate = stream.avg_frame_rate;
  facts.ticks_per_frame = decoder.ticks_per_frame;
  facts.stream_sar = stream.sample_aspect_ratio;
  facts.codec_sar = decoder.sample_aspect_ratio;
  // Copied as the integer it is: a corrupt stream can leave any value there, and
  // loading one outside the enumeration's range as the enumeration is undefined.
  static_assert(sizeof facts.primaries == sizeof decoder.color_primaries);
  std::memcpy(&facts.primaries, &decoder.color_primaries, sizeof facts.primaries);
  if (autorotate) turn_upright(facts, stream_rotation(stream));
  return facts;
}

void turn_upright(video_input_facts &facts, picture_rotation rotation) {
  facts.rotation = rotation;
  if (!swaps_sides(rotation)) return;
  std::swap(facts.width, facts.height);
  // An unknown ratio (0/1, 0/0) stays unknown.
  for (AVRational *sar : {&facts.stream_sar, &facts.codec_sar})
    if (sar->num && sar->den) *sar = AVRational{sar->den, sar->num};
}

