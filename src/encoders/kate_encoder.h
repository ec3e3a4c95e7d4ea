#pragma once
// The Kate encoder: takes timed subtitle texts, hands back packets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kate/kate.h>

#include "common/media_packet.h"
#include "common/stream_comments.h"
#include "oggmux/track_description.h"

// What a subtitle track is: its language and category, and its granule rate.
struct kate_track_settings {
  std::string language;
  std::string category;
  uint32_t granule_rate_numerator = 1000;
  uint32_t granule_rate_denominator = 1;
  int granule_shift = 32;
};

class kate_encoder {
 public:
  kate_encoder();  // with the library's own track settings until configure()
  ~kate_encoder();
  kate_encoder(kate_encoder &&) noexcept = default;
  kate_encoder &operator=(kate_encoder &&) noexcept = default;

  // The track's settings; before start().
  void configure(const kate_track_settings &settings);
  // libkate's record of them (read only).
  const kate_info &info() const { return parts_->info; }

  // Starts the encoder with an ENCODER tag of `encoder_name` and the
  // comments given, and draws its header packets: the track for the
  // multiplexer. A failure ends the run.
  track_description start(const char *encoder_name, const stream_comments &comments = {});

  // Each packet is valid until the next call. The results are those of the
  // libkate calls: negative on error.
  [[nodiscard]] int encode_text(float start, float end, const char *text, size_t length, media_packet &packet);
  [[nodiscard]] int finish(float time, media_packet &packet);

 private:
  // libkate keeps pointers from the state into the info: they stay in one place.
  struct parts {
    kate_state state{};
    kate_info info{};
    kate_comment comment{};
    bool started = false;
    bool commented = false;
    kate_packet last{};  // the last packet given out (its buffer is libkate's gift to us)
  };
  void give_out(kate_packet &from, media_packet &packet, int64_t granulepos, bool end_of_stream);
  void release_last();

  std::unique_ptr<parts> parts_;
};
