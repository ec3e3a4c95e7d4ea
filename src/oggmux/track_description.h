#pragma once
// What the multiplexer is told of a track when it is added: its codec, how
// its granules count time, its header packets and how the Skeleton and the
// keyframe index describe it. Made by whoever encodes the track, before the
// headers are written.

#include <string>
#include <utility>
#include <vector>

#include "oggmux/codec_table.h"
#include "skeleton/track_roles.h"

struct track_description {
  ogg_codec codec = ogg_codec::theora;
  granule_clock clock;
  // Every header packet, in order; the first gets a page of its own.
  std::vector<std::vector<unsigned char>> header_packets;
  // Packets before a keypoint needed to decode it (the fisbone's preroll).
  uint32_t preroll = 0;
  // Which keypoint candidate starting on a page becomes its keypoint.
  int keypoint_rank = 1;
  // What a 4.0 bone says of the track beyond its codec: the input's
  // disposition (its Role), its language as an RFC 5646 tag ("fr"; empty
  // when not known) and, for a text track, the input's name for it.
  stream_disposition disposition;
  std::string language;
  std::string title;
};

// A description with what the codec's row says of every track of it: its
// preroll and keypoint rank.
track_description describe_track(ogg_codec codec);
