#pragma once
// Audio conversion of a pass: the output sample rate, channel count and speaker
// layout, and the resampler that turns decoded blocks into interleaved signed
// 16-bit samples in that format.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/av_owners.h"
#include "job/conversion_plan.h"

// Output rate and channel count from the options and the input; Opus is
// always 48 kHz with at most eight channels.
audio_plan plan_audio_format(const conversion_options &options, int in_rate, int in_channels);

// The layout an Ogg audio stream of that many channels stands for (the order
// of Vorbis I, and of Opus's channel mapping family 1), in the media library's
// native order: mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1; the library's
// default layout of the count beyond eight channels.
AVChannelLayout ogg_audio_layout(int channels);

// For each channel of the Ogg audio stream, in its order, the index of the
// channel of `layout` that goes there. Identity for one, two and more than eight
// channels, and for a layout whose speakers the order does not describe.
std::vector<int> ogg_channel_order(const AVChannelLayout &layout);

// One block ready for the sound encoder.
struct audio_block {
  const int16_t *samples = nullptr;  // interleaved, the output's channels per sample frame
  int frames = 0;
};

class audio_converter {
 public:
  audio_converter() = default;
  audio_converter(const audio_converter &) = delete;
  audio_converter &operator=(const audio_converter &) = delete;
  ~audio_converter() {
    av_channel_layout_uninit(&in_layout_);
    av_channel_layout_uninit(&out_layout_);
  }

  // After plan_audio_format: decides the output layout and whether a resampler is
  // needed, and creates it; a resampler that cannot be made falls back to the
  // input's rate and channels (written into `audio`). Returns the report lines
  // (empty when frontend is set). Warnings later in the stream go to frontend as
  // JSON objects, or to standard error when it is null.
  // Returns false when the samples can neither be converted nor passed on.
  [[nodiscard]] bool setup(audio_plan &audio, const AVCodecContext &decoder, FILE *frontend, std::string &report);

  // The speaker layout of the blocks convert() returns, fixed at set-up.
  const AVChannelLayout &output_layout() const { return out_layout_; }

  // One decoded block at the output rate, channel count and layout. The samples
  // stay valid until the next call or until the frame changes. A block in a
  // format the resampler cannot take becomes silence of the same duration.
  audio_block convert(const AVFrame &frame);

  // What the resampler still holds at the end of the stream.
  audio_block drain();

  // The resampler is created or re-created only when the decoded blocks' format
  // changes; these count it (for tests and the benchmark).
  int resampler_setups() const { return setups_; }
  // Whether blocks go through the resampler now.
  bool resamples() const { return resampler_ != nullptr; }

 private:
  enum class mode { passthrough, resample, silence };

  [[nodiscard]] bool configure(const AVChannelLayout &layout, int rate, AVSampleFormat format);
  void record_input(const AVChannelLayout &layout, int rate, AVSampleFormat format);
  bool input_matches(const AVFrame &frame) const;
  void switch_to(const AVFrame &frame);
  audio_block resample(const uint8_t *const *data, int frames);
  audio_block silence(int frames);

  mode mode_ = mode::passthrough;
  AVChannelLayout in_layout_{};
  int in_rate_ = 0;
  AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout out_layout_{};
  audio_plan output_;  // the output's rate and channels, settled at set-up
  swr_context_ptr resampler_;
  FILE *frontend_ = nullptr;
  bool warned_ = false;  // about blocks that became silence
  std::vector<int16_t> resampled_;  // grows only
  int setups_ = 0;
};
