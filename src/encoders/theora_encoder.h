#pragma once
// The Theora encoder: takes pictures in YCbCr, hands back Ogg packets, and
// carries the two-pass statistics between the encoder and their file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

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
  explicit theora_encoder(const th_info &info);
  // Whether libtheora made the encoder (it refuses settings it cannot take, and
  // fails when memory runs out).
  bool usable() const { return context_ != nullptr; }
  // Whether libtheora takes these stream parameters (its own checks): an
  // encoder it did not make for them was refused memory.
  static bool takes(const th_info &info);

  // The raw request interface, for the tuning done at set-up.
  int control(int request, void *buffer, size_t size);
  // The statistics traffic of this pass, with `file` (owned by the caller) as
  // the other end; set once the file is positioned for the pass.
  void use_statistics(theora_statistics direction, FILE *file);

  // Of `pictures_left` showings of the next picture, how many after it ride
  // on it as repeats (empty packets), told to the encoder: up to a keyframe
  // interval less one (it refuses more), none when it refuses. The rest of a
  // long run follows as further parts, each an encoded picture again.
  int announce_repeats(int64_t pictures_left, int keyint);
  // Submits a picture (with the statistics it needs or makes); a refused
  // picture ends the run.
  void encode(th_ycbcr_buffer picture);
  // The next packet of the pictures submitted so far; false when none is left.
  bool next_packet(bool last, ogg_packet &packet);
  // After the last picture of the analysis pass: the summary replaces the
  // placeholder at the start of the statistics file.
  void finish_statistics();

  // The next header packet: positive while one came out, 0 after the last, negative on error.
  int next_header(th_comment &comment, ogg_packet &packet);
  // The header packets given out so far, in order (identification, comment, setup).
  const std::vector<std::vector<unsigned char>> &headers_given() const { return headers_given_; }
  double granule_time(int64_t granulepos) const;
  int64_t granule_frame(int64_t granulepos) const;

 private:
  struct context_freer {
    void operator()(th_enc_ctx *context) const { th_encode_free(context); }
  };
  void feed_second_pass_statistics();
  void append_first_pass_statistics();
  void write_statistics_bytes(const unsigned char *bytes, int count);

  std::unique_ptr<th_enc_ctx, context_freer> context_;
  theora_statistics statistics_ = theora_statistics::none;
  FILE *statistics_file_ = nullptr;
  // Second-pass statistics on their way from the file to the encoder. Bytes the
  // encoder did not take stay at the front and are offered again first.
  static constexpr int STAGING_SIZE = 80;
  unsigned char staging_[STAGING_SIZE] = {};
  int staging_fill_ = 0;
  std::vector<std::vector<unsigned char>> headers_given_;
};
