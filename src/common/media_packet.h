#pragma once
// One coded packet on its way from an encoder to the multiplexer: what an
// encoder produces and the one thing the multiplexer takes. The bytes belong
// to whoever made the packet and stay valid until its next packet (the
// multiplexer copies what it keeps).

#include <cstdint>
#include <optional>
#include <span>

// Milliseconds of media a packet covers, as the keyframe index records them.
struct media_span_ms {
  int64_t start = 0;
  int64_t end = 0;
};

struct media_packet {
  std::span<const unsigned char> bytes;
  int64_t granulepos = -1;  // -1: none (the packet ends no unit)
  bool end_of_stream = false;
  // The first granule of the data the packet completes, where its granule
  // position tells only its end (sound); -1 when the granule position says it all.
  int64_t start_granule = -1;
  // Times the packet carries itself, not to be read from granules (a subtitle
  // event's own start and end).
  std::optional<media_span_ms> own_span;
};
