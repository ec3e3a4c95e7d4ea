// Audio format planning and the per-block conversion.

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "convert/audio_convert.h"
#include "job/conversion_plan.h"

namespace {

// The options of a case and the sound format planned from them.
struct audio_job {
  conversion_options options;
  audio_plan audio;
};

codec_context_ptr decoder_like(int rate, int channels, AVSampleFormat format) {
  codec_context_ptr c(avcodec_alloc_context3(nullptr));
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = format;
  return c;
}

frame_ptr block(int rate, int channels, AVSampleFormat format, int samples, double value) {
  frame_ptr f(av_frame_alloc());
  f->sample_rate = rate;
  f->format = format;
  f->nb_samples = samples;
  av_channel_layout_default(&f->ch_layout, channels);
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  int planes = av_sample_fmt_is_planar(format) ? channels : 1;
  int per_plane = av_sample_fmt_is_planar(format) ? samples : samples * channels;
  for (int p = 0; p < planes; p++)
    for (int i = 0; i < per_plane; i++) {
      if (format == AV_SAMPLE_FMT_S16)
        reinterpret_cast<int16_t *>(f->extended_data[p])[i] = static_cast<int16_t>(value * 32767);
      else if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP)
        reinterpret_cast<float *>(f->extended_data[p])[i] = static_cast<float>(value);
    }
  return f;
}

TEST(AudioFormat, Planning) {
  audio_job job;
  job.audio = plan_audio_format(job.options, 44100, 2);
  EXPECT_EQ(job.audio.sample_rate, 44100);
  EXPECT_EQ(job.audio.channels, 2);
  audio_job limited;
  limited.options.no_upscaling = 1;
  limited.options.sample_rate = 96000;
  limited.options.channels = 6;
  limited.audio = plan_audio_format(limited.options, 44100, 2);
  EXPECT_EQ(limited.audio.sample_rate, 44100);
  EXPECT_EQ(limited.audio.channels, 2);
  audio_job zero;
  zero.options.channels = 0;
  zero.audio = plan_audio_format(zero.options, 48000, 1);
  EXPECT_EQ(zero.audio.channels, 1);
}

// Opus is 48 kHz whatever the input's rate or -H, with at most eight channels.
TEST(AudioFormat, OpusIsAlways48kHzAndAtMostSevenPointOne) {
  audio_job opus;
  opus.options.audio_codec_choice = audio_codec::opus;
  opus.audio = plan_audio_format(opus.options, 44100, 2);
  EXPECT_EQ(opus.audio.sample_rate, 48000);
  EXPECT_EQ(opus.audio.channels, 2);
  opus.options.sample_rate = 22050;
  opus.options.no_upscaling = 1;
  opus.audio = plan_audio_format(opus.options, 8000, 16);
  EXPECT_EQ(opus.audio.sample_rate, 48000);
  EXPECT_EQ(opus.audio.channels, 8);
  opus.options.channels = 1;
  EXPECT_EQ(plan_audio_format(opus.options, 96000, 6).channels, 1);
}

TEST(AudioConvert, MatchingInputPassesWithoutCopy) {
  audio_job job;
  job.audio = plan_audio_format(job.options, 44100, 2);
  auto decoder = decoder_like(44100, 2, AV_SAMPLE_FMT_S16);
  audio_converter converter;
  std::string report;
  ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report));
  EXPECT_EQ(report, "");
  EXPECT_FALSE(converter.resamples());
  frame_ptr f = block(44100, 2, AV_SAMPLE_FMT_S16, 1024, 0.5);
  audio_block out = converter.convert(*f);
  EXPECT_EQ(out.frames, 1024);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(out.samples), f->extended_data[0]);
}

TEST(AudioConvert, ReportLines) {
  struct report_case {
    int out_rate, out_channels, in_channels;
    AVSampleFormat format;
    const char *report;
  } cases[] = {
      {22050, -1, 2, AV_SAMPLE_FMT_S16, "  Resample: 44100Hz => 22050Hz\n"},
      {-1, 1, 2, AV_SAMPLE_FMT_S16, "  Channels: 2 => 1\n"},
      {-1, 2, 6, AV_SAMPLE_FMT_S16, "  Channels: 6 => 2\n"},
      {-1, -1, 2, AV_SAMPLE_FMT_FLTP, ""},
      {22050, -1, 4, AV_SAMPLE_FMT_S16, "  Resample: 44100Hz => 22050Hz\n"},
  };
  for (const auto &c : cases) {
    audio_job job;
    job.options.sample_rate = c.out_rate;
    job.options.channels = c.out_channels;
    job.audio = plan_audio_format(job.options, 44100, c.in_channels);
    auto decoder = decoder_like(44100, c.in_channels, c.format);
    audio_converter converter;
    std::string report;
    ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report));
    EXPECT_EQ(report, c.report);
    EXPECT_TRUE(converter.resamples()) << c.report;
    std::string quiet;
    audio_job again;
    again.options.sample_rate = c.out_rate;
    again.options.channels = c.out_channels;
    again.audio = plan_audio_format(again.options, 44100, c.in_channels);
    audio_converter other;
    FILE *frontend = std::tmpfile();
    ASSERT_NE(frontend, nullptr);
    ASSERT_TRUE(other.setup(again.audio, *decoder, frontend, quiet));
    std::fclose(frontend);
    EXPECT_EQ(quiet, "");  // nothing in front-end mode
  }
}

TEST(AudioConvert, FloatBecomesSigned16) {
  audio_job job;
  job.audio = plan_audio_format(job.options, 44100, 2);
  auto decoder = decoder_like(44100, 2, AV_SAMPLE_FMT_FLTP);
  audio_converter converter;
  std::string report;
  ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report));
  frame_ptr f = block(44100, 2, AV_SAMPLE_FMT_FLTP, 1000, 0.5);
  audio_block out = converter.convert(*f);
  ASSERT_EQ(out.frames, 1000);
  EXPECT_NEAR(out.samples[0], 16384, 2);
  EXPECT_NEAR(out.samples[1999], 16384, 2);
}

TEST(AudioConvert, DownmixSixToTwo) {
  audio_job job;
  job.options.channels = 2;
  job.audio = plan_audio_format(job.options, 48000, 6);
  auto decoder = decoder_like(48000, 6, AV_SAMPLE_FMT_S16);
  audio_converter converter;
  std::string report;
  ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report));
  frame_ptr f = block(48000, 6, AV_SAMPLE_FMT_S16, 960, 0.25);
  audio_block out = converter.convert(*f);
  EXPECT_EQ(out.frames, 960);
  // Front, centre and surround of each side mixed with the library's normalised
  // weights (the LFE left out): an even 0.25 on every channel stays 0.25.
  for (int i : {0, 1, 2 * 959, 2 * 959 + 1}) EXPECT_NEAR(out.samples[i], 8192, 200) << i;
}

TEST(AudioConvert, HugeUpsampledBlockGrowsTheBuffer) {
  audio_job job;
  job.options.sample_rate = 96000;
  job.options.channels = 6;
  job.audio = plan_audio_format(job.options, 8000, 1);
  auto decoder = decoder_like(8000, 1, AV_SAMPLE_FMT_S16);
  audio_converter converter;
  std::string report;
  ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report));
  // 96000 input samples at 8 kHz become about 1.15 million at 96 kHz in six
  // channels: far beyond a fixed 768000-byte buffer.
  frame_ptr f = block(8000, 1, AV_SAMPLE_FMT_S16, 96000, 0.1);
  audio_block out = converter.convert(*f);
  EXPECT_GT(out.frames, 1100000);
  EXPECT_LE(out.frames, 96000 * 12);
  audio_block rest = converter.drain();
  EXPECT_GE(rest.frames, 0);
  EXPECT_NEAR(out.frames + rest.frames, 96000 * 12, 16);
}

TEST(AudioConvert, FormatChangeWithinTheStreamIsConverted) {
  audio_job job;
  job.audio = plan_audio_format(job.options, 44100, 2);
  auto decoder = decoder_like(44100, 2, AV_SAMPLE_FMT_S16);
  audio_converter converter;
  std::string report;
  ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report));
  frame_ptr mono = block(44100, 1, AV_SAMPLE_FMT_FLT, 512, -0.5);
  audio_block out = converter.convert(*mono);
  ASSERT_EQ(out.frames, 512);
  // Mono spread over both channels at -3 dB: -0.5 x 0.7071 x 32768.
  EXPECT_NEAR(out.samples[0], -11585, 200);
  EXPECT_NEAR(out.samples[1], -11585, 200);
  EXPECT_EQ(converter.resampler_setups(), 1);
  converter.convert(*mono);
  EXPECT_EQ(converter.resampler_setups(), 1);  // not rebuilt per block
}


AVChannelLayout layout_named(const char *name) {
  AVChannelLayout layout{};
  EXPECT_EQ(av_channel_layout_from_string(&layout, name), 0) << name;
  return layout;
}

TEST(VorbisOrder, ChannelSourcesPerLayout) {
  struct order_case {
    const char *layout;
    std::vector<int> order;  // for each Vorbis channel, the channel of the layout
  } cases[] = {
      {"mono", {0}},
      {"stereo", {0, 1}},
      {"3.0", {0, 2, 1}},                      // FL FR FC -> L C R
      {"quad", {0, 1, 2, 3}},                  // already in Vorbis order
      {"quad(side)", {0, 1, 2, 3}},
      {"5.0", {0, 2, 1, 3, 4}},                // FL FR FC BL BR
      {"5.0(side)", {0, 2, 1, 3, 4}},
      {"5.1", {0, 2, 1, 4, 5, 3}},             // FL FR FC LFE BL BR
      {"5.1(side)", {0, 2, 1, 4, 5, 3}},
      {"6.1", {0, 2, 1, 5, 6, 4, 3}},          // FL FR FC LFE BC SL SR
      {"6.1(back)", {0, 2, 1, 4, 5, 6, 3}},    // FL FR FC LFE BL BR BC
      {"7.1", {0, 2, 1, 6, 7, 4, 5, 3}},       // FL FR FC LFE BL BR SL SR
      {"2.1", {0, 1, 2}},                      // no Vorbis speakers: as it is
      {"4.0", {0, 1, 2, 3}},
      {"7.1(wide)", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"FR+FL+FC", {1, 2, 0}},                 // a custom order is read by its speakers
  };
  for (const auto &c : cases) {
    AVChannelLayout layout = layout_named(c.layout);
    EXPECT_EQ(ogg_channel_order(layout), c.order) << c.layout;
    av_channel_layout_uninit(&layout);
  }
  AVChannelLayout nine{};
  av_channel_layout_default(&nine, 9);
  EXPECT_EQ(ogg_channel_order(nine), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(VorbisOrder, StandardLayoutPerCount) {
  const char *names[] = {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
  for (int channels = 1; channels <= 8; channels++) {
    AVChannelLayout layout = ogg_audio_layout(channels);
    AVChannelLayout expected = layout_named(names[channels - 1]);
    EXPECT_EQ(av_channel_layout_compare(&layout, &expected), 0) << channels;
    av_channel_layout_uninit(&layout);
    av_channel_layout_uninit(&expected);
  }
  AVChannelLayout ten = ogg_audio_layout(10);
  EXPECT_EQ(ten.nb_channels, 10);
}

codec_context_ptr decoder_with_layout(int rate, const char *layout, AVSampleFormat format) {
  codec_context_ptr c(avcodec_alloc_context3(nullptr));
  c->sample_rate = rate;
  c->ch_layout = layout_named(layout);
  c->sample_fmt = format;
  return c;
}

TEST(AudioConvert, OutputLayoutIsOneVorbisDescribes) {
  struct layout_case {
    const char *input;
    int channels;        // asked output channels (-1: the input's)
    const char *output;  // the layout the blocks come out in
    bool resampled;
  } cases[] = {
      {"5.1(side)", -1, "5.1(side)", false},  // Vorbis takes either surround pair as is
      {"5.1", -1, "5.1", false},
      {"4.0", -1, "quad", true},              // a centre and a back centre: remixed
      {"2.1", -1, "3.0", true},
      {"7.1(wide)", -1, "7.1", true},
      {"5.1", 3, "3.0", true},
      {"5.1", 4, "quad", true},
      {"5.1", 2, "stereo", true},
  };
  for (const auto &c : cases) {
    audio_job job;
    job.options.channels = c.channels;
    auto decoder = decoder_with_layout(48000, c.input, AV_SAMPLE_FMT_S16);
    job.audio = plan_audio_format(job.options, 48000, decoder->ch_layout.nb_channels);
    audio_converter converter;
    std::string report;
    ASSERT_TRUE(converter.setup(job.audio, *decoder, nullptr, report)) << c.input;
    AVChannelLayout expected = layout_named(c.output);
    EXPECT_EQ(av_channel_layout_compare(&converter.output_layout(), &expected), 0) << c.input;
    EXPECT_EQ(converter.resamples(), c.resampled) << c.input;
    av_channel_layout_uninit(&expected);
  }
}

TEST(AudioConvert, UnconvertibleLayoutBecomesSilence) {
  audio_job job;
  job.audio = plan_audio_format(job.options, 44100, 2);
  auto decoder = decoder_like(44100, 2, AV_SAMPLE_FMT_FLTP);
  audio_converter converter;
  std::string report;
  FILE *warnings = std::tmpfile();
  ASSERT_NE(warnings, nullptr);
  ASSERT_TRUE(converter.setup(job.audio, *decoder, warnings, report));
  // Nine channels in no known order cannot be remixed to stereo.
  frame_ptr nine = block(44100, 9, AV_SAMPLE_FMT_FLTP, 1024, 0.5);
  for (int i = 0; i < 3; i++) {
    audio_block out = converter.convert(*nine);
    ASSERT_EQ(out.frames, 1024);
    EXPECT_FALSE(converter.resamples());
    for (int v = 0; v < 2 * out.frames; v++) ASSERT_EQ(out.samples[v], 0) << v;
  }
  EXPECT_EQ(converter.drain().frames, 0);
  // Back to stereo: converted again.
  frame_ptr stereo = block(44100, 2, AV_SAMPLE_FMT_FLTP, 1024, 0.5);
  audio_block out = converter.convert(*stereo);
  ASSERT_GT(out.frames, 0);
  EXPECT_NEAR(out.samples[2 * out.frames - 1], 16384, 2);
  // At half the rate, the silence lasts as long at the output rate.
  frame_ptr slow = block(22050, 9, AV_SAMPLE_FMT_FLTP, 1000, 0.5);
  EXPECT_EQ(converter.convert(*slow).frames, 2000);
  // A block that claims no channels is not read at all.
  frame_ptr empty(av_frame_alloc());
  empty->sample_rate = 44100;
  empty->format = AV_SAMPLE_FMT_FLTP;
  empty->nb_samples = 512;
  audio_block none = converter.convert(*empty);
  EXPECT_EQ(none.frames, 512);
  EXPECT_EQ(none.samples[0], 0);
  // One warning for the run, as one JSON object.
  std::rewind(warnings);
  std::string text;
  for (int ch; (ch = std::fgetc(warnings)) != EOF;) text += static_cast<char>(ch);
  std::fclose(warnings);
  EXPECT_EQ(text,
            "{\"WARNING\": \"audio changed to a format that can't be converted to the output's 2 "
            "channels (9 channels, 44100 Hz); silence in its place.\"}\n");
}

}  // namespace
