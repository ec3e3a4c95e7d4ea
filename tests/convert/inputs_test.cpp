// Whole conversions of various inputs: containers and codecs, timing, start and
// end times, standard input and output, image sequences.

#include <filesystem>

#include "convert_fixtures.h"

namespace {

TEST(ConvertInputs, Mpeg4AndPcmInAvi) {
  converted c = convert_ok({mpeg4_pcm_avi()});
  ASSERT_TRUE(c.out.has_theora);
  ASSERT_TRUE(c.out.has_vorbis);
  EXPECT_EQ(c.out.theora_data_packets, 50);
  EXPECT_EQ(c.out.theora.pic_width, 64u);
  EXPECT_EQ(c.out.theora.pic_height, 48u);
  EXPECT_EQ(c.out.theora.fps_numerator, 25u);
  EXPECT_EQ(c.out.theora.fps_denominator, 1u);
  EXPECT_EQ(c.out.theora.keyframe_granule_shift, 6);
  EXPECT_EQ(c.out.vorbis_channels, 2);
  EXPECT_EQ(c.out.vorbis_rate, 44100);
  EXPECT_EQ(c.out.vorbis_samples, 88200);
  EXPECT_EQ(ffprobe_count_audio_samples(c.path), 88200);
  // No resampler for 44100 Hz stereo signed 16-bit: no report lines.
  EXPECT_EQ(c.run.err.find("  Resample:"), std::string::npos);
  EXPECT_EQ(c.run.err.find("  Channels:"), std::string::npos);
}

TEST(ConvertInputs, H264WithBFramesAndAacInMp4) {
  std::string input = make_fixture(
      "convert_h264_aac.mp4",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-bf", "3",
       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  run_result probe = run_command({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "stream=has_b_frames", "-of", "csv=p=0", input});
  ASSERT_NE(probe.out.find_first_of("123"), std::string::npos) << "fixture without B-frames";
  converted c = convert_ok({input});
  // Every picture, the delayed ones included, is encoded; only the last carries the end mark.
  EXPECT_EQ(c.out.theora_data_packets, 50);
  EXPECT_EQ(ffprobe_count_frames(c.path), ffprobe_count_frames(input));
  EXPECT_EQ(c.out.theora_eos_pages, 1);
  EXPECT_TRUE(c.out.theora_eos_on_last_page);
  EXPECT_TRUE(c.out.vorbis_eos_on_last_page);
  EXPECT_EQ(c.out.vorbis_rate, 48000);
  EXPECT_GT(c.out.vorbis_samples, 90000);
}

TEST(ConvertInputs, Vp8AndVorbisInMatroska) {
  std::string input = make_fixture(
      "convert_vp8_vorbis.mkv",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libvpx", "-c:a", "libvorbis",
       "-shortest"});
  converted c = convert_ok({input});
  EXPECT_EQ(c.out.theora_data_packets, 50);
  EXPECT_EQ(c.out.theora.fps_numerator / c.out.theora.fps_denominator, 25u);
  EXPECT_TRUE(c.out.has_vorbis);
  EXPECT_GT(c.out.vorbis_samples, 80000);
}

TEST(ConvertSync, HalfRateInputRepeatsEveryPictureOnce) {
  std::string input = video_fixture("convert_12_5fps.avi", "12.5", "2");
  converted c = convert_ok({"-F", "25", input});
  EXPECT_NE(c.run.err.find("  Resample Framerate: 12.500 => 25.000\n"), std::string::npos);
  EXPECT_EQ(c.out.theora.fps_numerator, 25u);
  EXPECT_EQ(c.out.theora.fps_denominator, 1u);
  // 25 pictures, each followed by one repeat: the last one lasts until the
  // input's end, as the others do.
  EXPECT_EQ(c.out.theora_data_packets, 50);
}

TEST(ConvertSync, DoubleRateInputKeepsThePicturesOnTheFrames) {
  std::string input = video_fixture("convert_50fps.avi", "50", "1");
  converted c = convert_ok({"-F", "25", input});
  // Of pictures 0..49, the odd ones (halfway between two frames) are dropped.
  EXPECT_EQ(c.out.theora_data_packets, 25);
}

TEST(ConvertSync, RepeatsOfAKeyframeIntervalOrMoreAreWrittenInParts) {
  // 1 picture per second at 100: 99 repeats each, more than the encoder takes
  // at once; the last picture, too, lasts its second.
  std::string input = video_fixture("convert_1fps.avi", "1", "3");
  converted c = convert_ok({"-F", "100", input});
  EXPECT_EQ(c.out.theora_data_packets, 3 * 100);
  EXPECT_EQ(c.out.theora.fps_numerator, 100u);
}

TEST(ConvertSync, NosyncEncodesEveryPictureOnce) {
  std::string input = video_fixture("convert_50fps.avi", "50", "1");
  converted c = convert_ok({"--nosync", "-F", "25", input});
  EXPECT_EQ(c.out.theora_data_packets, 50);
  std::string slow = video_fixture("convert_12_5fps.avi", "12.5", "2");
  converted d = convert_ok({"--nosync", "-F", "25", slow});
  EXPECT_EQ(d.out.theora_data_packets, 25);
}

TEST(ConvertTimes, StartAndEndTimeWithVideo) {
  converted c = convert_ok({"-s", "0.5", "-e", "1.5", mpeg4_pcm_avi()});
  // frames_needed = 1.0 s x 25 - 1 = 24; the buffered picture follows as the last.
  EXPECT_EQ(c.out.theora_data_packets, 25);
  EXPECT_TRUE(c.out.theora_eos_on_last_page);
  EXPECT_TRUE(c.out.has_vorbis);
}

TEST(ConvertTimes, EndTimeOnAudioOnlyGivesExactSampleCount) {
  std::string input = audio_fixture("convert_tone_44k.wav", {"-ac", "2", "-c:a", "pcm_s16le"});
  converted c = convert_ok({"-e", "0.5", input});
  EXPECT_FALSE(c.out.has_theora);
  EXPECT_EQ(c.out.vorbis_samples, 22050);
  converted start = convert_ok({"-s", "0.25", "-e", "0.75", input});
  EXPECT_EQ(start.out.vorbis_samples, 22050);
}

TEST(ConvertTimes, AudioLimitOnABlockBoundaryWhileTheResamplerHoldsSamples) {
  // At 22050 Hz this input arrives in blocks of 502, then 512 sample frames, so
  // 10742 ends exactly on a block; the samples the resampler still holds at the
  // end of the input are discarded and an empty block carries the end mark.
  std::string input = audio_fixture("convert_tone_44k.wav", {"-ac", "2", "-c:a", "pcm_s16le"});
  converted c = convert_ok({"-H", "22050", "-e", "0.48718", input});
  EXPECT_EQ(c.out.vorbis_samples, 10742);
  EXPECT_TRUE(c.out.vorbis_eos_on_last_page);
}

TEST(ConvertTimes, StartTimeDropsEveryPictureBeforeIt) {
  // One keyframe at the start: the seek lands on picture 0, and pictures 0 to 24
  // are decoded and thrown away, also those the decoder's worker threads hand
  // out only after the start was reached.
  std::string input = make_fixture(
      "convert_one_keyframe.avi",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", "-c:v", "mpeg4", "-g", "50",
       "-c:a", "pcm_s16le", "-shortest", "-f", "avi"});
  converted c = convert_ok({"-s", "1", input});
  EXPECT_EQ(c.out.theora_data_packets, 25);
  converted later = convert_ok({"-s", "1.5", input});
  // Pictures 37 to 49: 37, at 1.48 s, is what the source shows at 1.5 s, and as
  // near to it as 38 (half a frame): the earlier picture shows at frame 0.
  EXPECT_EQ(later.out.theora_data_packets, 13);
}

TEST(ConvertTimes, StartTimeOnAnInputThatCannotSeek) {
  // Through a pipe the input is read from its beginning: every picture before
  // 1 s is decoded and thrown away, every audio packet before it skipped.
  std::string input = make_fixture(
      "convert_one_keyframe.nut",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", "-c:v", "mpeg4", "-g", "50",
       "-c:a", "pcm_s16le", "-shortest", "-f", "nut"});
  std::string path = test_dir() + "/out.ogv";
  run_result r = run_program({"-s", "1", "-", "-o", path}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(oggz_validate(path));
  conversion_output out = read_conversion_output(path);
  EXPECT_EQ(out.theora_data_packets, 25);
  EXPECT_GT(out.vorbis_samples, 40000);
  EXPECT_LE(out.vorbis_samples, 44100);
}

// One second of MPEG-2 video and MP2 sound in a transport stream, which tells
// no duration when it is read through a pipe.
std::string mpeg2_mp2_ts() {
  return make_fixture(
      "convert_stdin.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v", "mpeg2video",
                           "-c:a", "mp2", "-shortest", "-f", "mpegts"});
}

TEST(ConvertTimes, FarEndAndStartTimes) {
  // An end time beyond any input converts it whole.
  converted c = convert_ok({"-e", "1e12", mpeg4_pcm_avi()});
  EXPECT_EQ(c.out.theora_data_packets, 50);
  EXPECT_EQ(c.out.vorbis_samples, 88200);
  // A start time beyond it, as the container's duration shows, encodes
  // nothing, which is no success: refused before any file is written.
  std::string path = test_dir() + "/late.ogv";
  run_result late = run_program({"-s", "1e14", mpeg4_pcm_avi(), "-o", path});
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("\nNothing converted: the start time (1000000000:00:00.00) lies past the "
                          "end of the input (0:00:02.00).\n"),
            std::string::npos)
      << late.err;
  EXPECT_FALSE(std::filesystem::exists(path));
  // Read through a pipe the input tells no duration: the run finds out at the
  // end. The video track, which never got a picture, still ends (one empty
  // end-of-stream packet), so what went to standard output is a valid file.
  late = run_program({"-s", "1e14", "-o", "-", "-"}, mpeg2_mp2_ts());
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("\nNothing converted: the input has no picture or sample after the start "
                          "time.\n"),
            std::string::npos)
      << late.err;
  write_file(path, late.out);
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  conversion_output out = read_conversion_output(path);
  EXPECT_TRUE(out.file.ok) << out.file.error;
  EXPECT_EQ(out.vorbis_samples, 0);
  uint32_t theora = 0;
  for (const auto &[serial, packets] : out.file.packets)
    if (ogg_stream_kind(out.file, serial) == "theora") theora = serial;
  ASSERT_NE(theora, 0u);
  const auto &video = out.file.packets.at(theora);
  ASSERT_EQ(video.size(), 4u);  // three headers and the empty end packet
  EXPECT_TRUE(video.back().data.empty());
  EXPECT_TRUE(out.file.pages[video.back().last_page].eos());
}

TEST(ConvertTimes, EndTooCloseToStartIsRefused) {
  std::string dir = test_dir();
  run_result r = run_program({"-s", "0.5", "-e", "0.54", mpeg4_pcm_avi(), "-o", dir + "/out.ogv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("End time has to be bigger than start time.\n"), std::string::npos);
}

TEST(ConvertStreams, NoUsableStream) {
  std::string dir = test_dir();
  run_result r = run_program({"--novideo", "--noaudio", mpeg4_pcm_avi(), "-o", dir + "/out.ogv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No video or audio stream found.\n"), std::string::npos);
  // Nothing was written: the empty file is removed.
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.ogv"));
}

TEST(ConvertStreams, SelectedStreamOfWrongTypeFallsBack) {
  converted c = convert_ok({"--videostream", "1", mpeg4_pcm_avi()});
  EXPECT_NE(c.run.err.find("  The selected stream is not video, falling back to automatic selection\n"),
            std::string::npos);
  EXPECT_TRUE(c.out.has_theora);
  converted d = convert_ok({"--noaudio", "--audiostream", "1", mpeg4_pcm_avi()});
  EXPECT_NE(d.run.err.find("  Using stream #0.1 as audio input\n"), std::string::npos);
  EXPECT_TRUE(d.out.has_vorbis);
}

// One second of a sine with a picture attached as cover art (stream 1).
std::string with_cover_art(const std::string &name, const std::string &audio_codec,
                           const std::string &picture_codec, const std::string &format) {
  return make_fixture(name, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-f",
                             "lavfi", "-i", "color=c=red:size=32x32", "-t", "1", "-map", "0:a",
                             "-map", "1:v", "-frames:v", "1", "-c:a", audio_codec, "-c:v",
                             picture_codec, "-disposition:v", "attached_pic", "-f", format});
}

TEST(ConvertStreams, CoverArtIsNotAVideoTrack) {
  for (const std::string &input : {with_cover_art("convert_cover.mp3", "libmp3lame", "png", "mp3"),
                                   with_cover_art("convert_cover.m4a", "aac", "mjpeg", "ipod")}) {
    converted c = convert_ok({input});
    EXPECT_FALSE(c.out.has_theora) << input;
    EXPECT_TRUE(c.out.has_vorbis) << input;
    run_result probe = run_command({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                                    "-of", "csv=p=0", c.path});
    EXPECT_EQ(count_occurrences(probe.out, "video"), 0) << probe.out;
    EXPECT_EQ(count_occurrences(probe.out, "audio"), 1) << probe.out;
    long long samples = ffprobe_count_audio_samples(c.path);
    EXPECT_GT(samples, 44100 * 9 / 10) << input;
    EXPECT_LT(samples, 44100 * 11 / 10) << input;
    // Asked for by number, the picture is not taken either.
    converted asked = convert_ok({"--videostream", "1", input});
    EXPECT_NE(asked.run.err.find("  The selected stream is not video, falling back to automatic selection\n"),
              std::string::npos);
    EXPECT_FALSE(asked.out.has_theora);
  }
}

TEST(ConvertIo, StandardInputToStandardOutput) {
  run_result r = run_program({"-", "-o", "-"}, mpeg2_mp2_ts());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string path = test_dir() + "/stdout.ogv";
  write_file(path, r.out);
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  conversion_output out = read_conversion_bytes(r.out);
  EXPECT_TRUE(out.file.ok) << out.file.error;
  EXPECT_EQ(out.theora_data_packets, 25);
  EXPECT_TRUE(out.has_vorbis);
}

TEST(ConvertIo, ImageSequence) {
  std::string dir = test_dir();
  run_result made = run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=64x48:rate=25", "-frames:v", "10",
                                 dir + "/convert_img%03d.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  converted c = convert_ok({dir + "/convert_img%03d.png"}, 0, dir);
  EXPECT_EQ(c.out.theora_data_packets, 10);
  EXPECT_EQ(c.out.theora.pic_width, 64u);
  EXPECT_FALSE(c.out.has_vorbis);
}

}  // namespace
