// The encoder settings checked by their effect on the Theora stream: keyframe
// distances read back (by the project's own Ogg reader and by ffprobe), and
// the encoded pictures compared with and without each setting.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "convert_fixtures.h"

namespace {

// 160x120 moving test pattern, 2 seconds at 25 pictures per second.
std::string moving_pattern() {
  return make_fixture("convert_effects_160x120.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v",
                       "mpeg4", "-q:v", "2", "-f", "avi"});
}

// A heavily quantised (blocky) version, which postprocessing visibly changes.
std::string blocky_pattern() {
  return make_fixture("convert_effects_blocky.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "0.4", "-c:v",
                       "mpeg4", "-q:v", "31", "-f", "avi"});
}

// The Theora packets after the three headers, as encoded.
std::vector<std::vector<uint8_t>> theora_pictures(const conversion_output &out) {
  std::vector<std::vector<uint8_t>> pictures;
  for (const auto &[serial, packets] : out.file.packets) {
    if (ogg_stream_kind(out.file, serial) != "theora") continue;
    for (size_t i = 3; i < packets.size(); i++) pictures.push_back(packets[i].data);
  }
  return pictures;
}

// A Theora data packet is a keyframe when its first byte has bit 7 (header)
// and bit 6 (inter frame) clear; an empty packet repeats the previous picture.
bool is_keyframe(const std::vector<uint8_t> &packet) {
  return !packet.empty() && (packet[0] & 0x80) == 0 && (packet[0] & 0x40) == 0;
}

// Distances in pictures between successive keyframes.
std::vector<int> keyframe_distances(const std::vector<bool> &key) {
  std::vector<int> distances;
  int last = -1;
  for (int i = 0; i < static_cast<int>(key.size()); i++)
    if (key[i]) {
      if (last >= 0) distances.push_back(i - last);
      last = i;
    }
  return distances;
}

TEST(EncoderEffects, KeyframeIntervalIsTheLargestKeyframeDistance) {
  converted c = convert_ok({"-K", "12", moving_pattern()});
  EXPECT_EQ(c.out.theora.keyframe_granule_shift, 4);
  std::vector<bool> own;
  for (const auto &packet : theora_pictures(c.out)) own.push_back(is_keyframe(packet));
  ASSERT_EQ(own.size(), 50u);
  EXPECT_TRUE(own[0]);
  // ffprobe's decoder tells the keyframes apart on its own.
  run_result probe = run_command({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "frame=key_frame", "-of", "csv=p=0", c.path});
  ASSERT_EQ(probe.status, 0) << probe.err;
  std::vector<bool> theirs;
  for (char ch : probe.out)
    if (ch == '0' || ch == '1') theirs.push_back(ch == '1');
  EXPECT_EQ(theirs, own);
  std::vector<int> distances = keyframe_distances(own);
  ASSERT_GE(distances.size(), 4u);  // 50 pictures: keyframes at least at 0, 12, 24, 36, 48
  for (int d : distances) EXPECT_LE(d, 12);
  EXPECT_EQ(*std::max_element(distances.begin(), distances.end()), 12);
  // The default interval of 64 puts no second keyframe into 50 pictures of
  // this pattern.
  converted plain = convert_ok({moving_pattern()});
  std::vector<bool> plain_key;
  for (const auto &packet : theora_pictures(plain.out)) plain_key.push_back(is_keyframe(packet));
  EXPECT_TRUE(keyframe_distances(plain_key).empty());
}

// The settings that change the encoded pictures and nothing else the tests see.
struct effect_case {
  const char *name;
  std::vector<std::string> base;  // options of both runs
  std::vector<std::string> with;  // the setting under test
  bool blocky;
};

void PrintTo(const effect_case &c, std::ostream *os) { *os << c.name; }

class EncoderSettingEffects : public testing::TestWithParam<effect_case> {};

TEST_P(EncoderSettingEffects, ChangeTheEncodedPictures) {
  const effect_case &e = GetParam();
  const std::string input = e.blocky ? blocky_pattern() : moving_pattern();
  std::vector<std::string> without = e.base, with = e.base;
  without.push_back(input);
  with.insert(with.end(), e.with.begin(), e.with.end());
  with.push_back(input);
  converted first = convert_ok(without);
  converted again = convert_ok(without);
  converted changed = convert_ok(with);
  auto pictures = theora_pictures(first.out);
  ASSERT_FALSE(pictures.empty());
  // The encoder is deterministic, so a difference is the setting's doing.
  EXPECT_EQ(theora_pictures(again.out), pictures);
  auto changed_pictures = theora_pictures(changed.out);
  EXPECT_EQ(changed_pictures.size(), pictures.size());
  EXPECT_NE(changed_pictures, pictures);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EncoderSettingEffects,
    testing::Values(effect_case{"speedlevel2", {}, {"--speedlevel", "2"}, false},
                    effect_case{"speedlevel0", {}, {"--speedlevel", "0"}, false},
                    effect_case{"soft_target", {"-V", "100"}, {"--soft-target"}, false},
                    effect_case{"postprocessing", {}, {"--pp", "de"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EncoderEffects, PostprocessingChangesTheDecodedPictures) {
  // Deblocking smooths the block edges of the blocky input: the pictures
  // decoded by libtheora differ from those without it.
  converted plain = convert_ok({blocky_pattern()}, 3);
  converted filtered = convert_ok({"--pp", "de", blocky_pattern()}, 3);
  ASSERT_EQ(plain.out.pictures.size(), 3u);
  ASSERT_EQ(filtered.out.pictures.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_NE(filtered.out.pictures[i].y, plain.out.pictures[i].y) << i;
  // A description the library rejects is no postprocessing at all.
  converted rejected = convert_ok({"--pp", "nosuchfilter", blocky_pattern()});
  EXPECT_EQ(theora_pictures(rejected.out), theora_pictures(plain.out));
}

}  // namespace
