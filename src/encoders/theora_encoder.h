#pragma once
// The Theora encoder: takes pictures in YCbCr, hands back Ogg packets, and
// carries the two-pass statistics between the encoder and their file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include "common/media_packet.h"
#include "common/stream_comments.h"
#include "job/theora_parameters.h"
#include "oggmux/track_description.h"

// Which way the rate statistics of a two-pass encode travel in this pass.
enum class theora_statistics {
  none,     // one-pass encode
  written,  // analysis pass: the encoder's statistics go to the file
  read,     // final pass of a two-pass encode: the file's statistics go to the encoder
};

class theora_encoder {
 public:
  // An encoder that libtheora refuses to create stays empty: every request to
  // it then fails as libtheora's own calls do without a context.
  explicit theora_encoder(const theora_stream_parameters &parameters);
  // Whether libtheora made the encoder (it refuses settings it cannot take, and
  // fails when memory runs out).
  bool usable() const { return context_ != nullptr; }
  // Whether libtheora takes these stream parameters (its own checks): an
  // encoder it did not make for them was refused memory.
  static bool takes(const theora_stream_parameters &parameters);

  // The raw request interface, for the tuning done at set-up.
  int control(int request, void *buffer, size_t size);
  // The statistics traffic of this pass, with `file` (owned by the caller) as
  // the other end; set once the file is positioned for the pass.
  void use_statistics(theora_statistics direction, FILE *file);

  // Of `pictures_left` showings of the next picture, how many after it ride
  // on it as repeats (empty packets), told to the encoder: up to a keyframe
  // interval less one (it refuses more), none when it refuses. The rest of a
  // long run follows as further parts, each an encoded picture again.
  [[nodiscard]] int announce_repeats(int64_t pictures_left, int keyint);
  // Submits a picture (with the statistics it needs or makes); a refused
  // picture ends the run.
  void encode(th_ycbcr_buffer picture);
  // The next packet of the pictures submitted so far (valid until the next
  // call); false when none is left.
  [[nodiscard]] bool next_packet(bool last, media_packet &packet);
  // After the last picture of the analysis pass: the summary replaces the
  // placeholder at the start of the statistics file.
  void finish_statistics();

  // Draws every header packet (identification, comment with these comments,
  // setup), once, before the first picture; a failure of libtheora ends the run.
  const std::vector<std::vector<unsigned char>> &draw_headers(const stream_comments &comments);
  // The header packets drawn, in order.
  const std::vector<std::vector<unsigned char>> &headers_given() const { return headers_given_; }
  // The stream's track for the multiplexer, with the headers drawn.
  track_description describe_track() const;

 private:
  struct context_freer {
    void operator()(th_enc_ctx *context) const { th_encode_free(context); }
  };
  void feed_second_pass_statistics();
  void append_first_pass_statistics();
  void write_statistics_bytes(const unsigned char *bytes, int count);

  theora_stream_parameters parameters_;
  std::unique_ptr<th_enc_ctx, context_freer> context_;
  ogg_packet packet_{};  // the last packet given out
  theora_statistics statistics_ = theora_statistics::none;
  FILE *statistics_file_ = nullptr;
  // Second-pass statistics on their way from the file to the encoder. Bytes the
  // encoder did not take stay at the front and are offered again first.
  static constexpr int STAGING_SIZE = 80;
  unsigned char staging_[STAGING_SIZE] = {};
  int staging_fill_ = 0;
  std::vector<std::vector<unsigned char>> headers_given_;
};

// The tuning requests of the stream's encoder as every segment encoder gets
// them, silently (the stream's own encoder has said what it could not set).
void tune_theora_encoder(theora_encoder &encoder, const theora_tuning &tuning);
