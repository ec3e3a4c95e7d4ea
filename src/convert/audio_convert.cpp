#include "convert/audio_convert.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/warning.h"
#include "encoders/opus_encoder.h"
#include "job/conversion_plan.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace {

// The speakers of an Ogg audio stream of `channels` channels, in the stream's
// order (Vorbis I's, which Opus's channel mapping family 1 takes over). Where
// the order names one surround pair, a side pair stands for it as well as a
// rear pair (the decoders of 5.1 material give either).
struct ogg_speakers {
  int channels;
  std::array<AVChannel, 8> order;
};

constexpr AVChannel FL = AV_CHAN_FRONT_LEFT, FR = AV_CHAN_FRONT_RIGHT, FC = AV_CHAN_FRONT_CENTER,
                    LFE = AV_CHAN_LOW_FREQUENCY, BL = AV_CHAN_BACK_LEFT, BR = AV_CHAN_BACK_RIGHT,
                    BC = AV_CHAN_BACK_CENTER, SL = AV_CHAN_SIDE_LEFT, SR = AV_CHAN_SIDE_RIGHT;

// The first entry of each channel count is the layout the resampler converts to
// when the input's speakers are not one of the entries of that count.
constexpr ogg_speakers OGG_SPEAKERS[] = {
    {3, {FL, FC, FR}},
    {4, {FL, FR, BL, BR}},
    {4, {FL, FR, SL, SR}},
    {5, {FL, FC, FR, BL, BR}},
    {5, {FL, FC, FR, SL, SR}},
    {6, {FL, FC, FR, BL, BR, LFE}},
    {6, {FL, FC, FR, SL, SR, LFE}},
    {7, {FL, FC, FR, SL, SR, BC, LFE}},
    {7, {FL, FC, FR, BL, BR, BC, LFE}},
    {8, {FL, FC, FR, SL, SR, BL, BR, LFE}},
};

constexpr int MIN_ORDERED_CHANNELS = 3;  // mono and stereo need no reordering
constexpr int MAX_ORDERED_CHANNELS = 8;  // the order of more is left to the application

bool has_ogg_order(int channels) {
  return channels >= MIN_ORDERED_CHANNELS && channels <= MAX_ORDERED_CHANNELS;
}

// The entry whose speakers are exactly those of layout, or null.
const ogg_speakers *matching_speakers(const AVChannelLayout &layout) {
  if (!has_ogg_order(layout.nb_channels) || layout.order == AV_CHANNEL_ORDER_UNSPEC)
    return nullptr;
  for (const auto &speakers : OGG_SPEAKERS) {
    if (speakers.channels != layout.nb_channels) continue;
    unsigned used = 0;
    for (int c = 0; c < speakers.channels; c++) {
      const int index = av_channel_layout_index_from_channel(&layout, speakers.order[c]);
      if (index < 0 || (used & (1u << index))) break;
      used |= 1u << index;
    }
    if (used == (1u << speakers.channels) - 1) return &speakers;
  }
  return nullptr;
}

// A layout the resampler can use: an input that only gives a channel count is
// taken as the Ogg layout of that count.
AVChannelLayout usable_layout(const AVChannelLayout &layout) {
  AVChannelLayout out{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
    out = ogg_audio_layout(layout.nb_channels > 0 ? layout.nb_channels : 2);
  else
    av_channel_layout_copy(&out, &layout);
  return out;
}

// The input's own layout when the Ogg order describes it with the output's
// channel count (so that a matching input needs no resampler), else the Ogg layout.
AVChannelLayout choose_output_layout(const AVChannelLayout &input, int channels) {
  AVChannelLayout usable = usable_layout(input);
  AVChannelLayout out{};
  if (usable.nb_channels == channels && matching_speakers(usable))
    av_channel_layout_copy(&out, &usable);
  else
    out = ogg_audio_layout(channels);
  av_channel_layout_uninit(&usable);
  return out;
}

// Whether samples in `input` must be remixed to come out in `output`: beyond the
// channel count, only the layouts the Ogg order knows have speakers to match.
bool needs_remix(const AVChannelLayout &input, const AVChannelLayout &output) {
  if (input.nb_channels != output.nb_channels) return true;
  if (!has_ogg_order(output.nb_channels)) return false;
  AVChannelLayout usable = usable_layout(input);
  const bool differs = av_channel_layout_compare(&usable, &output) != 0;
  av_channel_layout_uninit(&usable);
  return differs;
}

// Room for a typical decoded block, so that the buffer rarely has to grow.
constexpr size_t INITIAL_RESAMPLE_VALUES = 192000 / sizeof(int16_t);

// A block that stands for more than this is corrupt; its silence is cut here.
constexpr int MAX_SILENCE_SECONDS = 1;

}  // namespace

AVChannelLayout ogg_audio_layout(int channels) {
  AVChannelLayout out{};
  if (!has_ogg_order(channels)) {
    av_channel_layout_default(&out, channels);
    return out;
  }
  uint64_t mask = 0;
  for (const auto &speakers : OGG_SPEAKERS)
    if (speakers.channels == channels) {
      for (int c = 0; c < channels; c++) mask |= 1ull << speakers.order[c];
      break;
    }
  av_channel_layout_from_mask(&out, mask);
  return out;
}

std::vector<int> ogg_channel_order(const AVChannelLayout &layout) {
  std::vector<int> order(static_cast<size_t>(std::max(layout.nb_channels, 0)));
  for (size_t c = 0; c < order.size(); c++) order[c] = static_cast<int>(c);
  if (const ogg_speakers *speakers = matching_speakers(layout))
    for (int c = 0; c < speakers->channels; c++)
      order[c] = av_channel_layout_index_from_channel(&layout, speakers->order[c]);
  return order;
}

audio_plan plan_audio_format(const conversion_options &options, int in_rate, int in_channels) {
  audio_plan audio{options.sample_rate, options.channels};
  if (audio.channels <= 0) audio.channels = in_channels;
  if (audio.sample_rate == -1) audio.sample_rate = in_rate;
  if (options.no_upscaling) {
    audio.sample_rate = std::min(audio.sample_rate, in_rate);
    audio.channels = std::min(audio.channels, in_channels);
  }
  if (options.audio_codec_choice == audio_codec::opus) {
    // Opus streams run at 48 kHz whatever the input's rate, and channel
    // mapping family 1 describes up to 7.1: more channels are mixed down.
    audio.sample_rate = OPUS_SAMPLE_RATE;
    audio.channels = std::min(audio.channels, OPUS_MAX_CHANNELS);
  }
  return audio;
}

void audio_converter::record_input(const AVChannelLayout &layout, int rate, AVSampleFormat format) {
  av_channel_layout_uninit(&in_layout_);
  av_channel_layout_copy(&in_layout_, &layout);
  in_rate_ = rate;
  in_format_ = format;
}

namespace {

// The resampler's filter: 16 taps and 2^10 phases with a cutoff at 0.8 of the
// lower Nyquist rate, a short filter that is cheap per sample and still keeps
// the audible band; the output depends on these, so they are fixed here.
constexpr int RESAMPLER_FILTER_SIZE = 16;
constexpr int RESAMPLER_PHASE_SHIFT = 10;
constexpr double RESAMPLER_CUTOFF = 0.8;

}  // namespace

bool audio_converter::configure(const AVChannelLayout &layout, int rate, AVSampleFormat format) {
  AVChannelLayout in = usable_layout(layout);
  SwrContext *raw = nullptr;
  int result = swr_alloc_set_opts2(&raw, &out_layout_, AV_SAMPLE_FMT_S16, output_.sample_rate, &in,
                                   format, rate, 0, nullptr);
  swr_context_ptr context(raw);
  if (result >= 0) {
    av_opt_set_int(raw, "filter_size", RESAMPLER_FILTER_SIZE, 0);
    av_opt_set_int(raw, "phase_shift", RESAMPLER_PHASE_SHIFT, 0);
    av_opt_set_int(raw, "linear_interp", 0, 0);
    av_opt_set_double(raw, "cutoff", RESAMPLER_CUTOFF, 0);
    result = swr_init(raw);
  }
  av_channel_layout_uninit(&in);
  setups_++;
  if (result < 0) {
    resampler_.reset();
    return false;
  }
  resampler_ = std::move(context);
  return true;
}

bool audio_converter::setup(audio_plan &audio, const AVCodecContext &decoder, FILE *frontend,
                            std::string &report) {
  const int in_rate = decoder.sample_rate;
  const int in_channels = decoder.ch_layout.nb_channels;
  frontend_ = frontend;
  resampled_.assign(INITIAL_RESAMPLE_VALUES, 0);
  record_input(decoder.ch_layout, in_rate, decoder.sample_fmt);
  av_channel_layout_uninit(&out_layout_);
  output_ = audio;
  out_layout_ = choose_output_layout(decoder.ch_layout, output_.channels);
  mode_ = mode::passthrough;
  resampler_.reset();
  if (output_.sample_rate == in_rate && !needs_remix(decoder.ch_layout, out_layout_) &&
      decoder.sample_fmt == AV_SAMPLE_FMT_S16)
    return true;
  mode_ = mode::resample;
  if (!configure(decoder.ch_layout, in_rate, decoder.sample_fmt)) {
    // The input's own rate and channel count, then; samples that are not already
    // interleaved signed 16-bit still need the format conversion.
    output_.channels = in_channels;
    output_.sample_rate = in_rate;
    audio = output_;
    av_channel_layout_uninit(&out_layout_);
    out_layout_ = choose_output_layout(decoder.ch_layout, output_.channels);
    if (decoder.sample_fmt == AV_SAMPLE_FMT_S16) {
      mode_ = mode::passthrough;
    } else if (!configure(decoder.ch_layout, in_rate, decoder.sample_fmt)) {
      return false;
    }
  }
  if (!frontend) {
    char line[96];
    if (in_rate != output_.sample_rate) {
      std::snprintf(line, sizeof line, "  Resample: %dHz => %dHz\n", in_rate, output_.sample_rate);
      report += line;
    }
    if (in_channels != output_.channels) {
      std::snprintf(line, sizeof line, "  Channels: %d => %d\n", in_channels, output_.channels);
      report += line;
    }
  }
  return true;
}

bool audio_converter::input_matches(const AVFrame &frame) const {
  return frame.sample_rate == in_rate_ && frame.format == in_format_ &&
         av_channel_layout_compare(&frame.ch_layout, &in_layout_) == 0;
}

// The stream changed its sample format, rate or layout: convert from what the
// blocks are now to the output format settled at set-up, or, when the resampler
// cannot take them, put silence in their place (said once per run).
void audio_converter::switch_to(const AVFrame &frame) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  record_input(frame.ch_layout, frame.sample_rate, format);
  // A block without channels or rate is never taken as some default layout: the
  // resampler would read planes the block does not have.
  const bool describable = frame.ch_layout.nb_channels > 0 && frame.sample_rate > 0 &&
                           av_channel_layout_check(&frame.ch_layout);
  if (describable && configure(frame.ch_layout, frame.sample_rate, format)) {
    mode_ = mode::resample;
    return;
  }
  mode_ = mode::silence;
  if (warned_) return;
  warned_ = true;
  char layout[64] = "unknown layout";
  av_channel_layout_describe(&frame.ch_layout, layout, sizeof layout);
  char message[256];
  std::snprintf(message, sizeof message,
                "audio changed to a format that can't be converted to the output's %d channels "
                "(%s, %d Hz); silence in its place.",
                output_.channels, layout, frame.sample_rate);
  emit_warning(frontend_, WARNING_COLON, message);
}

audio_block audio_converter::resample(const uint8_t *const *data, int frames) {
  SwrContext *swr = resampler_.get();
  int bound = swr_get_out_samples(swr, frames);
  if (bound <= 0) return {};
  size_t needed = static_cast<size_t>(bound) * output_.channels;
  if (resampled_.size() < needed) resampled_.resize(needed);
  uint8_t *out = reinterpret_cast<uint8_t *>(resampled_.data());
  int converted = swr_convert(swr, &out, bound, const_cast<const uint8_t **>(data), frames);
  if (converted < 0) return {};
  return audio_block{resampled_.data(), converted};
}

audio_block audio_converter::silence(int frames) {
  if (in_rate_ <= 0) return {};
  const int64_t duration = av_rescale_rnd(frames, output_.sample_rate, in_rate_, AV_ROUND_NEAR_INF);
  const int out_frames = static_cast<int>(
      std::clamp<int64_t>(duration, 0, int64_t{output_.sample_rate} * MAX_SILENCE_SECONDS));
  const size_t needed = static_cast<size_t>(out_frames) * output_.channels;
  if (resampled_.size() < needed) resampled_.resize(needed);
  std::fill_n(resampled_.begin(), needed, int16_t{0});
  return audio_block{resampled_.data(), out_frames};
}

audio_block audio_converter::convert(const AVFrame &frame) {
  if (frame.nb_samples <= 0) return {};
  if (!input_matches(frame)) switch_to(frame);
  switch (mode_) {
    case mode::passthrough:
      return audio_block{reinterpret_cast<const int16_t *>(frame.extended_data[0]),
                         frame.nb_samples};
    case mode::resample:
      return resample(frame.extended_data, frame.nb_samples);
    case mode::silence:
      return silence(frame.nb_samples);
  }
  return {};
}

audio_block audio_converter::drain() {
  if (mode_ != mode::resample || !resampler_) return {};
  return resample(nullptr, 0);
}
