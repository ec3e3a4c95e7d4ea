// The Skeleton bone: its binary fields, its message header lines, and the
// same bytes as the bones the program writes today.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata_fixture.h"
#include "ogg_reader.h"
#include "skeleton/skeleton_bone.h"
#include "skeleton_reader.h"
#include "test_env.h"

namespace {

TEST(Fisbone, FieldsThenHeaderLines) {
  fisbone_fields fields;
  fields.serial = 0xA1B2C3D4;
  fields.header_packets = 3;
  fields.granule_rate_numerator = 30000;
  fields.granule_rate_denominator = 1001;
  fields.base_granule = 7;
  fields.preroll = 2;
  fields.granule_shift = 6;
  const std::vector<message_header> headers{{"Content-Type", "video/theora"},
                                            {"Role", "video/main"}, {"Name", "video_1"}};
  const std::vector<unsigned char> packet = fisbone_packet(fields, headers);
  const std::string text = "Content-Type: video/theora\r\nRole: video/main\r\nName: video_1\r\n";
  ASSERT_EQ(packet.size(), 52 + text.size());
  const std::vector<uint8_t> d(packet.begin(), packet.end());
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), std::string("fisbone\0", 8));
  EXPECT_EQ(read_le32(d, 8), 44u);
  EXPECT_EQ(read_le32(d, 12), 0xA1B2C3D4u);
  EXPECT_EQ(read_le32(d, 16), 3u);
  EXPECT_EQ(read_le64(d, 20), 30000u);
  EXPECT_EQ(read_le64(d, 28), 1001u);
  EXPECT_EQ(read_le64(d, 36), 7u);
  EXPECT_EQ(read_le32(d, 44), 2u);
  EXPECT_EQ(d[48], 6);
  EXPECT_EQ(d[49] | d[50] | d[51], 0);
  EXPECT_EQ(std::string(d.begin() + 52, d.end()), text);
}

TEST(Fisbone, ControlCharactersCannotStartAHeaderOfTheirOwn) {
  // A title from the input with a line break in it must stay one line.
  const std::vector<message_header> headers{
      {"Title", "Two\r\nRole: video/sign"}, {"Language", "fr\n"}, {"Name", "tab\there\x7f"}};
  EXPECT_EQ(message_header_line(headers[0]), "Title: Two  Role: video/sign\r\n");
  const std::vector<unsigned char> packet = fisbone_packet({}, headers);
  EXPECT_EQ(std::string(packet.begin() + 52, packet.end()),
            "Title: Two  Role: video/sign\r\nLanguage: fr \r\nName: tab here \r\n");
}

TEST(Fisbone, TextOutsideAsciiIsKeptAsItIs) {
  EXPECT_EQ(message_header_line({"Title", "Générique ✓"}), "Title: Générique ✓\r\n");
}

// The program's own bones (Skeleton 3.0, Content-Type only) come out of the
// builder byte for byte from their fields: the multiplexer can take it over
// for every Skeleton version.
TEST(Fisbone, SameBytesAsTheBonesOfTodaysFiles) {
  const std::string input = make_metadata_mkv();
  const std::string out = test_dir() + "/today.ogv";
  const run_result r =
      run_program({"--skeleton-version", "3", "--serial", "1234", "-o", out, input});
  ASSERT_EQ(r.status, 0) << r.err;
  const ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  const std::vector<fisbone_view> bones = skeleton_fisbones_of(file);
  ASSERT_EQ(bones.size(), 3u);  // Theora, Vorbis, Kate
  for (const fisbone_view &bone : bones) {
    ASSERT_TRUE(bone.lines_ok);
    ASSERT_EQ(bone.headers.size(), 1u);
    EXPECT_EQ(bone.headers[0].first, "Content-Type");
    fisbone_fields fields;
    fields.serial = bone.serial;
    fields.header_packets = bone.header_packets;
    fields.granule_rate_numerator = bone.rate_numerator;
    fields.granule_rate_denominator = bone.rate_denominator;
    fields.base_granule = bone.base_granule;
    fields.preroll = bone.preroll;
    fields.granule_shift = bone.granule_shift;
    const std::vector<message_header> headers{{bone.headers[0].first, bone.headers[0].second}};
    const std::vector<unsigned char> rebuilt = fisbone_packet(fields, headers);
    EXPECT_EQ(std::vector<uint8_t>(rebuilt.begin(), rebuilt.end()), bone.packet)
        << header_value(bone, "Content-Type");
  }
}

}  // namespace
