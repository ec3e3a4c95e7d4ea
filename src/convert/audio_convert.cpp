#include "convert/audio_convert.h"

#include <algorithm>
#include <cstdio>

#include "run/convert_job.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// A layout the resampler can use: an input that only gives a channel count is
// taken in the default order for that count.
AVChannelLayout usable_layout(const AVChannelLayout &layout) {
  AVChannelLayout out{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
    av_channel_layout_default(&out, layout.nb_channels > 0 ? layout.nb_channels : 2);
  else
    av_channel_layout_copy(&out, &layout);
  return out;
}

// Room for a typical decoded block, so that the buffer rarely has to grow.
constexpr size_t INITIAL_RESAMPLE_VALUES = 192000 / sizeof(int16_t);

}  // namespace

void plan_audio_format(convert_job &job, int in_rate, int in_channels) {
  if (job.channels <= 0) job.channels = in_channels;
  if (job.sample_rate == -1) job.sample_rate = in_rate;
  if (job.no_upscaling) {
    job.sample_rate = std::min(job.sample_rate, in_rate);
    job.channels = std::min(job.channels, in_channels);
  }
}

bool audio_converter::configure(convert_job &job, const AVChannelLayout &layout, int rate,
                                AVSampleFormat format) {
  AVChannelLayout in = usable_layout(layout);
  AVChannelLayout out{};
  av_channel_layout_default(&out, job.channels);
  SwrContext *raw = nullptr;
  int result = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, job.sample_rate, &in, format,
                                   rate, 0, nullptr);
  swr_context_ptr context(raw);
  if (result >= 0) {
    av_opt_set_int(raw, "filter_size", 16, 0);
    av_opt_set_int(raw, "phase_shift", 10, 0);
    av_opt_set_int(raw, "linear_interp", 0, 0);
    av_opt_set_double(raw, "cutoff", 0.8, 0);
    result = swr_init(raw);
  }
  av_channel_layout_uninit(&in_layout_);
  av_channel_layout_copy(&in_layout_, &layout);
  in_rate_ = rate;
  in_format_ = format;
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  setups_++;
  if (result < 0) {
    job.audio_resample_ctx.reset();
    return false;
  }
  job.audio_resample_ctx = std::move(context);
  return true;
}

bool audio_converter::setup(convert_job &job, const AVCodecContext &decoder, bool frontend,
                            std::string &report) {
  const int in_rate = decoder.sample_rate;
  const int in_channels = decoder.ch_layout.nb_channels;
  resampled_.assign(INITIAL_RESAMPLE_VALUES, 0);
  if (job.sample_rate == in_rate && job.channels == in_channels &&
      decoder.sample_fmt == AV_SAMPLE_FMT_S16) {
    passthrough_ = true;
    job.audio_resample_ctx.reset();
    av_channel_layout_uninit(&in_layout_);
    av_channel_layout_copy(&in_layout_, &decoder.ch_layout);
    in_rate_ = in_rate;
    in_format_ = decoder.sample_fmt;
    return true;
  }
  passthrough_ = false;
  if (!configure(job, decoder.ch_layout, in_rate, decoder.sample_fmt)) {
    // The input's own rate and channel count, then; samples that are not already
    // interleaved signed 16-bit still need the format conversion.
    job.channels = in_channels;
    job.sample_rate = in_rate;
    if (decoder.sample_fmt == AV_SAMPLE_FMT_S16) {
      passthrough_ = true;
    } else if (!configure(job, decoder.ch_layout, in_rate, decoder.sample_fmt)) {
      return false;
    }
  }
  if (!frontend) {
    char line[96];
    if (in_rate != job.sample_rate) {
      std::snprintf(line, sizeof line, "  Resample: %dHz => %dHz\n", in_rate, job.sample_rate);
      report += line;
    }
    if (in_channels != job.channels) {
      std::snprintf(line, sizeof line, "  Channels: %d => %d\n", in_channels, job.channels);
      report += line;
    }
  }
  return true;
}

bool audio_converter::input_matches(const AVFrame &frame) const {
  return frame.sample_rate == in_rate_ && frame.format == in_format_ &&
         av_channel_layout_compare(&frame.ch_layout, &in_layout_) == 0;
}

audio_block audio_converter::resample(convert_job &job, const uint8_t *const *data, int frames) {
  SwrContext *swr = job.audio_resample_ctx.get();
  int bound = swr_get_out_samples(swr, frames);
  if (bound <= 0) return {};
  size_t needed = static_cast<size_t>(bound) * job.channels;
  if (resampled_.size() < needed) resampled_.resize(needed);
  uint8_t *out = reinterpret_cast<uint8_t *>(resampled_.data());
  int converted = swr_convert(swr, &out, bound, const_cast<const uint8_t **>(data), frames);
  if (converted < 0) return {};
  return audio_block{resampled_.data(), converted};
}

audio_block audio_converter::convert(convert_job &job, const AVFrame &frame) {
  if (frame.nb_samples <= 0) return {};
  if (!input_matches(frame)) {
    // The stream changed its sample format, rate or layout: convert from what the
    // blocks are now to the output format settled at set-up.
    passthrough_ = false;
    if (!configure(job, frame.ch_layout, frame.sample_rate,
                   static_cast<AVSampleFormat>(frame.format)))
      return {};
  }
  if (passthrough_)
    return audio_block{reinterpret_cast<const int16_t *>(frame.extended_data[0]), frame.nb_samples};
  return resample(job, frame.extended_data, frame.nb_samples);
}

audio_block audio_converter::drain(convert_job &job) {
  if (passthrough_ || !job.audio_resample_ctx) return {};
  return resample(job, nullptr, 0);
}
