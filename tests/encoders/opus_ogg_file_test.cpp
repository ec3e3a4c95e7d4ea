// Opus packets in an Ogg file (written here with libogg, as the multiplexer
// will) read by independent readers: ffmpeg, GStreamer's oggdemux ! opusdec
// and oggz-validate, and the pages by the tests' own Ogg reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ogg_reader.h"
#include "opus_test_support.h"
#include "test_env.h"

namespace {

constexpr int SLOT = 12000;  // 250 ms of each channel alone
// Where a slot is measured: away from its edges, where a tone starts or stops.
constexpr int SLOT_MARGIN = 2400;

std::vector<int16_t> as_samples(const std::string &raw) {
  std::vector<int16_t> samples(raw.size() / sizeof(int16_t));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(int16_t));
  return samples;
}

// What one channel layout must look like to every reader.
struct layout_case {
  const char *name;
  int channels;
  const char *ffmpeg_layout;  // as ffprobe names the decoded stream's layout
};

class OpusOggFile : public testing::TestWithParam<layout_case> {
 protected:
  // The channel-slot signal in the program's order for the layout, encoded at
  // the default bit rate and written to a file.
  void SetUp() override {
    const layout_case &c = GetParam();
    opus_settings settings;
    settings.channels = c.channels;
    settings.input_sample_rate = 44100;
    settings.channel_source = program_channel_source(c.channels);
    input_ = channel_slots(c.channels, SLOT);
    const std::vector<std::string> comments = {"ENCODER=brindlecaster test", "TITLE=slots"};
    encoded_ = encode_signal(settings, input_, 1024, comments);
    path_ = test_dir() + "/" + c.name + ".opus";
    write_ogg_opus(path_, encoded_);
  }

  // Each slot's channel, in the media library's order for the layout, is the
  // loud one in the decoded samples.
  void expect_channel_per_slot(const std::vector<int16_t> &decoded, const char *reader) {
    const int channels = GetParam().channels;
    for (int slot = 0; slot < channels; slot++)
      EXPECT_EQ(clearly_loudest_channel(decoded, channels, slot * SLOT + SLOT_MARGIN,
                                        (slot + 1) * SLOT - SLOT_MARGIN, 10.0),
                slot)
          << reader << ", slot of channel " << slot;
  }

  int64_t input_frames() const { return static_cast<int64_t>(input_.size()) / GetParam().channels; }

  std::vector<int16_t> input_;
  encoded_opus encoded_;
  std::string path_;
};

TEST_P(OpusOggFile, PagesFollowTheMapping) {
  const ogg_file file = read_ogg_file(path_);
  ASSERT_TRUE(file.ok) << file.error;
  ASSERT_EQ(file.packets.size(), 1u);
  const std::vector<ogg_packet_view> &packets = file.packets.begin()->second;
  ASSERT_EQ(packets.size(), encoded_.packets.size() + 2);
  // OpusHead alone on the first page, OpusTags ending the second: the audio
  // starts on a page of its own. Header pages have granule position 0.
  EXPECT_TRUE(file.pages[0].bos());
  EXPECT_EQ(packets[0].first_page, 0);
  EXPECT_EQ(packets[0].last_page, 0);
  EXPECT_EQ(packets[1].first_page, 1);
  EXPECT_EQ(packets[1].last_page, 1);
  EXPECT_EQ(packets[2].first_page, 2);
  EXPECT_EQ(file.pages[0].lacing.size(), 1u);
  EXPECT_EQ(file.pages[0].granulepos, 0);
  EXPECT_EQ(file.pages[1].granulepos, 0);
  EXPECT_EQ(std::memcmp(packets[1].data.data(), "OpusTags", 8), 0);
  // The first audio page's granule position is the samples its packets
  // decode to (pre-skip included), unless it is also the last page; they
  // only grow from page to page.
  int64_t completed = 0;
  for (size_t k = 2; k < packets.size() && packets[k].last_page == 2; k++) completed++;
  if (!file.pages[2].eos()) EXPECT_EQ(file.pages[2].granulepos, 960 * completed);
  for (size_t p = 3; p < file.pages.size(); p++)
    if (file.pages[p].granulepos != -1)
      EXPECT_GT(file.pages[p].granulepos, file.pages[p - 1].granulepos) << "page " << p;
  // The last page ends the stream where the input ends.
  EXPECT_TRUE(file.pages.back().eos());
  EXPECT_EQ(file.pages.back().granulepos, encoded_.pre_skip + input_frames());
  std::string report;
  EXPECT_TRUE(oggz_validate(path_, &report)) << report;
}

TEST_P(OpusOggFile, FfmpegDecodesTheInputLengthOnTheRightChannels) {
  const layout_case &c = GetParam();
  const run_result probe =
      run_command({"ffprobe", "-v", "error", "-show_entries",
                   "stream=codec_name,channels,channel_layout,sample_rate", "-of", "csv=p=0", path_});
  EXPECT_EQ(probe.out, std::string("opus,48000,") + std::to_string(c.channels) + "," +
                           c.ffmpeg_layout + "\n");
  const run_result decoded =
      run_command({"ffmpeg", "-v", "error", "-i", path_, "-f", "s16le", "-c:a", "pcm_s16le", "-"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  const std::vector<int16_t> samples = as_samples(decoded.out);
  // Pre-skip and end trimming: exactly the input's length.
  EXPECT_EQ(static_cast<int64_t>(samples.size()), input_frames() * c.channels);
  expect_channel_per_slot(samples, "ffmpeg");
}

TEST_P(OpusOggFile, GstreamerDecodesTheInputLengthOnTheRightChannels) {
  const layout_case &c = GetParam();
  const std::string raw = path_ + ".raw";
  const run_result decoded = run_command(
      {"gst-launch-1.0", "-q", "filesrc", "location=" + path_, "!", "oggdemux", "!", "opusdec", "!",
       "audioconvert", "!", "audio/x-raw,format=S16LE,layout=interleaved", "!", "filesink",
       "location=" + raw});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  const std::vector<int16_t> samples = as_samples(read_file(raw));
  // GStreamer trims the pre-skip and the end as well.
  EXPECT_EQ(static_cast<int64_t>(samples.size()), input_frames() * c.channels);
  expect_channel_per_slot(samples, "GStreamer");
}

INSTANTIATE_TEST_SUITE_P(Layouts, OpusOggFile,
                         testing::Values(layout_case{"mono", 1, "mono"},
                                         layout_case{"stereo", 2, "stereo"},
                                         layout_case{"five_one", 6, "5.1"},
                                         layout_case{"seven_one", 8, "7.1"}),
                         [](const testing::TestParamInfo<layout_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
