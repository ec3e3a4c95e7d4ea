#pragma once
// What the multiplexer is told of a track when it is added: its codec, how
// its granules count time, its header packets and how the Skeleton and the
// keyframe index describe it. Made by whoever encodes the track, before the
// headers are written.

#include <string>
#include <utility>
#include <vector>

#include "oggmux/codec_table.h"

// One header line of a fisbone message ("Content-Type", "video/theora").
struct message_header {
  std::string name;
  std::string value;
};

struct track_description {
  ogg_codec codec = ogg_codec::theora;
  granule_clock clock;
  // Every header packet, in order; the first gets a page of its own.
  std::vector<std::vector<unsigned char>> header_packets;
  // Packets before a keypoint needed to decode it (the fisbone's preroll).
  uint32_t preroll = 0;
  // Which keypoint candidate starting on a page becomes its keypoint.
  int keypoint_rank = 1;
  // The fisbone's message header fields, in order.
  std::vector<message_header> message_headers;
};

// A description with what the codec's row says of every track of it: its
// preroll, keypoint rank and Content-Type.
track_description describe_track(ogg_codec codec);
