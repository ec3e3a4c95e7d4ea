#pragma once
// The Kate encoder: takes timed subtitle texts, hands back Ogg packets.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <kate/kate.h>
#include <ogg/ogg.h>

class kate_encoder {
 public:
  kate_encoder();  // with a fresh kate_info, to be filled before start()
  ~kate_encoder();
  kate_encoder(kate_encoder &&) noexcept = default;
  kate_encoder &operator=(kate_encoder &&) noexcept = default;

  // Language, category and granule rate of the track; fixed once started.
  kate_info &info() { return parts_->info; }
  const kate_info &info() const { return parts_->info; }

  // Starts the encoder with an ENCODER tag of `encoder_name`; a failure ends the run.
  void start(const char *encoder_name);

  // Each call fills `packet` with a buffer the caller owns and releases with
  // ogg_packet_clear after ogg_stream_packetin. The results are those of the
  // libkate calls: negative on error; for the headers 0 while a header came out
  // and positive once all are out.
  int next_header(ogg_packet &packet);
  int encode_text(float start, float end, const char *text, size_t length, ogg_packet &packet);
  int finish(float time, ogg_packet &packet);

  int64_t packets_out() const { return packetno_; }
  double granule_time(int64_t granulepos) const;

 private:
  // libkate keeps pointers from the state into the info: they stay in one place.
  struct parts {
    kate_state state{};
    kate_info info{};
    kate_comment comment{};
    bool started = false;
    bool commented = false;
  };
  void wrap(struct kate_packet &from, ogg_packet &packet, int64_t granulepos, bool end_of_stream);

  std::unique_ptr<parts> parts_;
  int64_t packetno_ = 0;  // Ogg packet number of the next packet of this track
};

// Releases an ogg_packet filled by the Kate encoder when it leaves scope.
struct owned_ogg_packet {
  ogg_packet packet{};
  owned_ogg_packet() = default;
  owned_ogg_packet(const owned_ogg_packet &) = delete;
  owned_ogg_packet &operator=(const owned_ogg_packet &) = delete;
  ~owned_ogg_packet() { ogg_packet_clear(&packet); }
};
