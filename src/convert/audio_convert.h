#pragma once
// Audio conversion of a pass: the output sample rate, channel count and speaker
// layout, and the resampler that turns decoded blocks into interleaved signed
// 16-bit samples in that format.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/av_owners.h"

struct convert_job;

// Output rate and channel count from the options and the input (job.sample_rate,
// job.channels).
void plan_audio_format(convert_job &job, int in_rate, int in_channels);

// The layout a Vorbis stream of that many channels stands for, in the media
// library's native order: mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1; the
// library's default layout of the count beyond eight channels.
AVChannelLayout vorbis_layout(int channels);

// For each channel of the Vorbis stream, in Vorbis order, the index of the
// channel of `layout` that goes there. Identity for one, two and more than eight
// channels, and for a layout whose speakers Vorbis does not describe.
std::vector<int> vorbis_channel_order(const AVChannelLayout &layout);

// One block ready for the multiplexer.
struct audio_block {
  const int16_t *samples = nullptr;  // interleaved, job.channels per sample frame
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
  // needed, and creates it (job.audio_resample_ctx). Returns the report lines
  // (empty when frontend is set). Warnings later in the stream go to frontend as
  // JSON objects, or to standard error when it is null.
  // Returns false when the samples can neither be converted nor passed on.
  bool setup(convert_job &job, const AVCodecContext &decoder, FILE *frontend, std::string &report);

  // The speaker layout of the blocks convert() returns, fixed at set-up.
  const AVChannelLayout &output_layout() const { return out_layout_; }

  // One decoded block at the output rate, channel count and layout. The samples
  // stay valid until the next call or until the frame changes. A block in a
  // format the resampler cannot take becomes silence of the same duration.
  audio_block convert(convert_job &job, const AVFrame &frame);

  // What the resampler still holds at the end of the stream.
  audio_block drain(convert_job &job);

  // The resampler is created or re-created only when the decoded blocks' format
  // changes; these count it (for tests and the benchmark).
  int resampler_setups() const { return setups_; }

 private:
  enum class mode { passthrough, resample, silence };

  bool configure(convert_job &job, const AVChannelLayout &layout, int rate, AVSampleFormat format);
  void record_input(const AVChannelLayout &layout, int rate, AVSampleFormat format);
  bool input_matches(const AVFrame &frame) const;
  void switch_to(convert_job &job, const AVFrame &frame);
  audio_block resample(convert_job &job, const uint8_t *const *data, int frames);
  audio_block silence(const convert_job &job, int frames);

  mode mode_ = mode::passthrough;
  AVChannelLayout in_layout_{};
  int in_rate_ = 0;
  AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout out_layout_{};
  FILE *frontend_ = nullptr;
  bool warned_ = false;  // about blocks that became silence
  std::vector<int16_t> resampled_;  // grows only
  int setups_ = 0;
};
