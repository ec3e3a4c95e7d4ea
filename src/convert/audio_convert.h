#pragma once
// Audio conversion of a pass: the output sample rate and channel count, and the
// resampler that turns decoded blocks into interleaved signed 16-bit samples at
// that rate and count.

#include <cstdint>
#include <string>
#include <vector>

#include "common/av_owners.h"

struct convert_job;

// Output rate and channel count from the options and the input (job.sample_rate,
// job.channels).
void plan_audio_format(convert_job &job, int in_rate, int in_channels);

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
  ~audio_converter() { av_channel_layout_uninit(&in_layout_); }

  // After plan_audio_format: decides whether a resampler is needed and creates it
  // (job.audio_resample_ctx). Returns the report lines (empty when frontend).
  // Returns false when the samples can neither be converted nor passed on.
  bool setup(convert_job &job, const AVCodecContext &decoder, bool frontend, std::string &report);

  // One decoded block at the output rate and channel count. The samples stay
  // valid until the next call or until the frame changes.
  audio_block convert(convert_job &job, const AVFrame &frame);

  // What the resampler still holds at the end of the stream.
  audio_block drain(convert_job &job);

  // The resampler is created or re-created only when the decoded blocks' format
  // changes; these count it (for tests and the benchmark).
  int resampler_setups() const { return setups_; }

 private:
  bool configure(convert_job &job, const AVChannelLayout &layout, int rate, AVSampleFormat format);
  bool input_matches(const AVFrame &frame) const;
  audio_block resample(convert_job &job, const uint8_t *const *data, int frames);

  bool passthrough_ = false;
  AVChannelLayout in_layout_{};
  int in_rate_ = 0;
  AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
  std::vector<int16_t> resampled_;  // grows only
  int setups_ = 0;
};
