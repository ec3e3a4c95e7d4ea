#pragma once
// The audio sample line of a pass: decodes the audio stream, converts each
// block to the output's format, puts it on the output's sample line by its
// timestamp (silence before sound that starts late and in gaps, sound before
// the start cut at the exact sample, jumps taken out, the end time's limit,
// the stop's end) and hands the samples to the sound encoder, whose packets
// go to the multiplexer.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/av_owners.h"
#include "convert/audio_convert.h"
#include "convert/time_line.h"
#include "convert/track_end.h"
#include "decode/decoder.h"
#include "encoders/audio_encoder.h"
#include "job/conversion_plan.h"
#include "oggmux/oggmux.h"

class audio_line {
 public:
  // The converter is set up for the decoder's blocks, the encoder for the
  // plan's format; `stop_requested` tells when a stop ends a long silence.
  audio_line(const conversion_plan &plan, time_line &time, const AVStream &stream, opened_decoder decoder,
             std::unique_ptr<audio_converter> converter, std::unique_ptr<audio_encoder> encoder,
             std::function<bool()> stop_requested);

  audio_encoder &encoder() { return *encoder_; }
  // The multiplexer's track the samples go to, before the first block.
  void use_track(oggmux_state &mux, track_id track);

  // Decodes a packet of the audio stream and places its blocks. False when
  // the audio step ends here (a decoding error drops the rest of the packet;
  // the line reached its end).
  bool decode_packet(const AVPacket &packet, bool &decoded_any);
  // The end of the input: what the decoder and the resampler still hold comes
  // before the end mark. A limit already reached (on a block boundary)
  // discards those samples, and the empty end-marked block follows all the same.
  void drain();
  // The track's end mark, on no samples.
  void end_track() { hand_over(nullptr, 0, true); }

  // After a stop the sound goes no further than the video's end at `sample`,
  // once that is known: the multiplexer cuts what the encoder already took
  // beyond it. Only the first cut counts.
  void cut_at(int64_t sample);
  bool cut() const { return stop_sample_ >= 0; }
  // After the cut: sound that ended already loses only what lies beyond the
  // video; sound that falls short of it is filled with silence up to it, and ends.
  void fill_to_cut();

  int64_t samples_out() const { return samples_out_; }
  // The decoder and the resampler go (before the pass's end of output).
  void close_decoder();

  track_end end;

 private:
  bool hand_over(const int16_t *samples, int frames, bool end_mark);
  bool hand_over_silence(int64_t count, bool interruptible);
  int64_t output_sample_of(double t) const;
  void check_jump(int64_t ts);
  bool place(const audio_block &block, int64_t ts, bool end_mark);
  bool take_blocks(bool end_mark, bool &decoded_any);

  const conversion_plan &plan_;
  time_line &time_;
  const AVStream &stream_;
  opened_decoder decoder_;
  std::unique_ptr<audio_converter> converter_;
  std::unique_ptr<audio_encoder> encoder_;
  std::function<bool()> stop_requested_;
  oggmux_state *mux_ = nullptr;
  track_id track_;
  frame_ptr samples_;  // the decoded block
  // The output's sample line: where the next converted sample goes (negative
  // before the start time), set by the first block; samples_out_ samples are
  // out, so a position beyond them is filled with silence and one before them
  // cut off.
  bool placed_ = false;
  int64_t position_ = 0;
  int64_t samples_out_ = 0;
  int64_t stop_sample_ = -1;  // where a stop ends the sound; -1: no stop
  std::vector<int16_t> silence_;  // one block of silence, for a track that starts late
};
