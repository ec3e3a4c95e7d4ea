// Every option writes what it should where it should: the command line parsed
// into a fresh job, multiplexer state and run settings, one table row per case.

#include <getopt.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "job/conversion_options.h"
#include "run/options.h"
#include "run/run_settings.h"
#include "oggmux/oggmux.h"
#include "run_test_names.h"

namespace {

// One parse of a command line, run in the constructor, with everything it wrote kept for the
// checks.
struct parsed {
  conversion_options job;
  oggmux_state mux;
  run_settings settings;
  std::vector<std::string> rest;  // the arguments left for the names

  explicit parsed(std::vector<std::string> args) {
    // getopt_long starts at argv[1], so a program name has to fill the first place.
    args.insert(args.begin(), "brindlecaster");
    argv_text = std::move(args);
    // These pointers lead into the strings of argv_text, so that vector must have its final
    // contents before this loop and must not change after it.
    for (std::string &a : argv_text) argv.push_back(a.data());
    // argv ends in a null pointer as main's does; it is not counted in the argument count, which
    // comes from argv_text.
    argv.push_back(nullptr);
    optind = 0;  // a full restart of getopt_long for every parse
    parse_options(static_cast<int>(argv_text.size()), argv.data(), job, mux, settings);
    // Read from argv and not from argv_text: getopt_long may reorder the pointers so that the
    // names come last, and optind then marks the first of them.
    for (int i = optind; i < static_cast<int>(argv_text.size()); ++i) rest.emplace_back(argv[i]);
  }
  // A copy's argv would still point into the strings of the object it was copied from.
  parsed(const parsed &) = delete;
  parsed &operator=(const parsed &) = delete;

 private:
  std::vector<std::string> argv_text;
  std::vector<char *> argv;
};

// A command line without the program name, and the expectations on the state it leaves.
struct option_case {
  std::vector<std::string> args;
  std::function<void(const parsed &)> check;
};

class OptionTable : public ::testing::TestWithParam<option_case> {};

// An ASSERT in a row's check returns from that lambda only, which is enough here because nothing
// follows the call.
TEST_P(OptionTable, WritesItsField) {
  parsed p(GetParam().args);
  GetParam().check(p);
}

using P = const parsed &;

// Each row gets a fresh parse, so rows don't depend on their order, while the order of options
// inside a row often is what is tested. Worked values: -v 6 gives 6 x 6.3 = 37.8, stored as 38,
// and -V 0.4 gives 400. The audio bit rate drops its fraction instead of rounding: 64.9999 gives
// 64999.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptionTable,
    ::testing::Values(
        // Video quality and bit rate: the user's scale times 6.3 and kbit/s times 1000, rounded.
        option_case{{"-v", "6"}, [](P p) { EXPECT_EQ(p.job.video_quality, 38); }},
        option_case{{"--videoquality", "10"}, [](P p) { EXPECT_EQ(p.job.video_quality, 63); }},
        option_case{{"-V", "0.4"}, [](P p) { EXPECT_EQ(p.job.video_bitrate, 400); }},
        option_case{{"--videobitrate", "1.0005"}, [](P p) { EXPECT_EQ(p.job.video_bitrate, 1000); }},
        // Audio quality and bit rate: the later one decides the mode.
        option_case{{"-a", "2", "-A", "64"},
                    [](P p) {
                      // -A comes last, so its 64 x 1000 stands and the quality of 2 from -a is
                      // overwritten with -990.
                      EXPECT_EQ(p.job.audio_bitrate, 64000);
                      EXPECT_FLOAT_EQ(p.job.audio_quality, -990.0f);
                    }},
        option_case{{"-A", "64", "-a", "2"},
                    [](P p) {
                      // The reverse order: -a puts the bit rate back to 0 and its own quality
                      // stands.
                      EXPECT_EQ(p.job.audio_bitrate, 0);
                      EXPECT_FLOAT_EQ(p.job.audio_quality, 2.0f);
                    }},
        option_case{{"--audiobitrate", "64.9999"}, [](P p) { EXPECT_EQ(p.job.audio_bitrate, 64999); }},
        // A preset and what follows it.
        option_case{{"-p", "pro", "-v", "5"},
                    [](P p) {
                      // An option after the preset replaces the preset's value. In the next row
                      // the preset comes second and overwrites the 32 from -v 5 with its own 50.
                      EXPECT_EQ(p.job.preset, PRESET_PRO);
                      EXPECT_EQ(p.job.video_quality, 32);  // 31.5 rounded to even
                    }},
        option_case{{"-v", "5", "--preset", "pro"}, [](P p) { EXPECT_EQ(p.job.video_quality, 50); }},
        // Integers and numbers as read.
        option_case{{"-x", "320", "-y", "240"},
                    [](P p) {
                      EXPECT_EQ(p.job.picture_width, 320);
                      EXPECT_EQ(p.job.picture_height, 240);
                    }},
        option_case{{"-K", "12", "-d", "7", "-H", "22050", "-c", "2"},
                    [](P p) {
                      EXPECT_EQ(p.job.keyint, 12);
                      EXPECT_EQ(p.job.buf_delay, 7);
                      EXPECT_EQ(p.job.sample_rate, 22050);
                      EXPECT_EQ(p.job.channels, 2);
                    }},
        option_case{{"-G", "1.5", "-B", "-0.25", "-C", "2", "-Z", "0.5"},
                    [](P p) {
                      EXPECT_DOUBLE_EQ(p.job.video_gamma, 1.5);
                      // -0.25 begins with a dash but is taken as the argument of -B, because an
                      // option that requires an argument takes the next word whatever it looks
                      // like.
                      EXPECT_DOUBLE_EQ(p.job.video_bright, -0.25);
                      EXPECT_DOUBLE_EQ(p.job.video_contrast, 2.0);
                      EXPECT_DOUBLE_EQ(p.job.video_saturation, 0.5);
                    }},
        option_case{{"-s", "1.5", "-e", "9.25"},
                    [](P p) {
                      EXPECT_DOUBLE_EQ(p.job.start_time, 1.5);
                      EXPECT_DOUBLE_EQ(p.job.end_time, 9.25);
                    }},
        option_case{{"-F", "25:2", "--inputfps", "30000/1001"},
                    [](P p) {
                      // A rate may be written with a colon or a slash, and its two numbers are
                      // kept as given: 25:2 is 12.5 frames a second.
                      EXPECT_EQ(p.job.framerate.num, 25);
                      EXPECT_EQ(p.job.framerate.den, 2);
                      EXPECT_EQ(p.job.input_fps.num, 30000);
                      EXPECT_EQ(p.job.input_fps.den, 1001);
                    }},
        // Each crop option writes its own side.
        option_case{{"--croptop", "2", "--cropbottom", "4", "--cropleft", "6", "--cropright", "8"},
                    [](P p) {
                      // Four different numbers, so that two sides mixed up would show.
                      EXPECT_EQ(p.job.crop_top, 2);
                      EXPECT_EQ(p.job.crop_bottom, 4);
                      EXPECT_EQ(p.job.crop_left, 6);
                      EXPECT_EQ(p.job.crop_right, 8);
                    }},
        option_case{{"--aspect", "16:9", "--pixel-aspect", "4/3"},
                    [](P p) {
                      // The frame's aspect and the pixel's go to separate fields, and both
                      // separators are read here too.
                      EXPECT_EQ(p.job.frame_aspect.num, 16);
                      EXPECT_EQ(p.job.frame_aspect.den, 9);
                      EXPECT_EQ(p.job.user_pixel_aspect.num, 4);
                      EXPECT_EQ(p.job.user_pixel_aspect.den, 3);
                    }},
        option_case{{"--aspect", "0"}, [](P p) { EXPECT_EQ(p.job.frame_aspect.num, 0); }},
        option_case{{"--max_size", "640"},
                    [](P p) {
                      // A single number is the limit for both width and height.
                      EXPECT_EQ(p.job.max_size_width, 640);
                      EXPECT_EQ(p.job.max_size_height, 640);
                    }},
        option_case{{"--audiostream", "3", "--videostream", "2"},
                    [](P p) {
                      EXPECT_EQ(p.job.audiostream, 3);
                      EXPECT_EQ(p.job.videostream, 2);
                    }},
        // Flags.
        option_case{{"--deinterlace", "--soft-target", "--nosync", "--no-upscaling",
                     "--subtitles-ignore-non-utf8"},
                    [](P p) {
                      EXPECT_EQ(p.job.deinterlace, 1);
                      EXPECT_EQ(p.job.soft_target, 1);
                      // The one flag of this row that clears its field: sync goes to 0 while the
                      // others go to 1.
                      EXPECT_EQ(p.job.sync, 0);
                      EXPECT_EQ(p.job.no_upscaling, 1);
                      EXPECT_EQ(p.job.ignore_non_utf8, 1);
                    }},
        option_case{{"--nosound"},
                    [](P p) {
                      EXPECT_EQ(p.job.disable_audio, 1);
                      // --nosound turns off the audio alone and leaves the video on.
                      EXPECT_EQ(p.job.disable_video, 0);
                    }},
        option_case{{"--noaudio", "--novideo", "--nosubtitles", "--nometadata"},
                    [](P p) {
                      EXPECT_EQ(p.job.disable_audio, 1);
                      EXPECT_EQ(p.job.disable_video, 1);
                      EXPECT_EQ(p.job.disable_subtitles, 1);
                      EXPECT_EQ(p.job.disable_metadata, 1);
                      // --nometadata does not cover the oshash, which has its own option, tested
                      // in the next row.
                      EXPECT_EQ(p.job.disable_oshash, 0);
                    }},
        option_case{{"--no-oshash"},
                    [](P p) {
                      EXPECT_EQ(p.job.disable_oshash, 1);
                      // The option writes the hash field as well as the flag, and does so while
                      // parsing.
                      EXPECT_EQ(p.job.source_hash, "0000000000000000");
                    }},
        // Encoder and multiplexer settings.
        option_case{{"--speedlevel", "2"}, [](P p) { EXPECT_EQ(p.job.speed_level, 2); }},
        option_case{{"--speedlevel", "2", "--optimize"}, [](P p) { EXPECT_EQ(p.job.speed_level, 0); }},
        option_case{{"--no-skeleton", "--seek-index"},
                    [](P p) {
                      // The index flag is set even though the skeleton is turned off: parsing
                      // records both and does not reconcile them.
                      EXPECT_EQ(p.settings.mux.with_skeleton, 0);
                      EXPECT_EQ(p.settings.mux.with_seek_index, 1);
                    }},
        option_case{{"--no-skeleton", "-k", "ignored"},
                    [](P p) {
                      // -k turns the skeleton on again after --no-skeleton, so the later option
                      // wins.
                      EXPECT_EQ(p.settings.mux.with_skeleton, 1);
                      EXPECT_TRUE(p.rest.empty());  // the word after -k is its argument
                    }},
        option_case{{"--no-skeleton", "--skeleton", "clip.avi"},
                    [](P p) {
                      EXPECT_EQ(p.settings.mux.with_skeleton, 1);
                      // Unlike -k, the long --skeleton takes no argument, so the word after it is
                      // left as an input name.
                      EXPECT_EQ(p.rest, std::vector<std::string>{"clip.avi"});
                    }},
        option_case{{"--index-interval", "500", "--theora-index-reserve", "11",
                     "--vorbis-index-reserve", "22", "--kate-index-reserve", "33"},
                    [](P p) {
                      // The reserves share one array indexed by codec. Distinct numbers show that
                      // each option reaches its own codec's slot.
                      EXPECT_EQ(p.settings.mux.index_interval, 500);
                      EXPECT_EQ(p.settings.mux.index_reserve[codec_index(ogg_codec::theora)], 11);
                      EXPECT_EQ(p.settings.mux.index_reserve[codec_index(ogg_codec::vorbis)], 22);
                      EXPECT_EQ(p.settings.mux.index_reserve[codec_index(ogg_codec::kate)], 33);
                    }},
        option_case{{"--opus-index-reserve", "44"},
                    [](P p) { EXPECT_EQ(p.settings.mux.index_reserve[codec_index(ogg_codec::opus)], 44); }},
        option_case{{"--audio-codec", "opus"},
                    [](P p) { EXPECT_EQ(p.job.audio_codec_choice, audio_codec::opus); }},
        option_case{{"--audio-codec", "opus", "--audio-codec", "vorbis"},
                    [](P p) { EXPECT_EQ(p.job.audio_codec_choice, audio_codec::vorbis); }},
        option_case{{"--skeleton", "x", "clip.avi"}, [](P p) { EXPECT_TRUE(p.settings.skeleton_named); }},
        option_case{{"--seek-index", "clip.avi"}, [](P p) { EXPECT_TRUE(p.settings.skeleton_named); }},
        option_case{{"clip.avi"}, [](P p) { EXPECT_FALSE(p.settings.skeleton_named); }},
        option_case{{"--frontend"}, [](P p) { EXPECT_EQ(p.mux.frontend, stdout); }},
        // Files are named here and opened only after the checks.
        option_case{{"--frontend", "--frontendfile", "/no/such/dir/lines"},
                    [](P p) {
                      // The later --frontendfile clears the stdout chosen by --frontend. Its
                      // folder need not exist, since parsing only stores the name.
                      EXPECT_EQ(p.mux.frontend, nullptr);
                      EXPECT_EQ(p.settings.frontend_file, "/no/such/dir/lines");
                    }},
        option_case{{"--frontendfile", "lines", "--frontend"},
                    [](P p) {
                      // In this order --frontend wins, and the file name stored before it is
                      // dropped.
                      EXPECT_EQ(p.mux.frontend, stdout);
                      EXPECT_EQ(p.settings.frontend_file, "");
                    }},
        option_case{{"--two-pass"},
                    [](P p) {
                      EXPECT_EQ(p.settings.two_pass, two_pass_mode::both);
                      EXPECT_TRUE(p.settings.twopass_name.empty());  // a temporary file, once opened
                    }},
        option_case{{"--first-pass", "a.log", "--second-pass", "b.log"},
                    [](P p) {
                      // The second option replaces both the mode and the file name, so nothing of
                      // a.log remains.
                      EXPECT_EQ(p.settings.two_pass, two_pass_mode::second_pass_only);
                      EXPECT_EQ(p.settings.twopass_name, "b.log");
                    }},
        option_case{{"-s", "1:30", "-e", "00:02:00.5"},
                    [](P p) {
                      // Times may be given with colons: 1:30 is 60 + 30 = 90 seconds, and
                      // 00:02:00.5 is 120.5.
                      EXPECT_DOUBLE_EQ(p.job.start_time, 90);
                      EXPECT_DOUBLE_EQ(p.job.end_time, 120.5);
                    }},
        option_case{{"--subtitles", "one.srt", "--subtitles-language", "de"},
                    [](P p) {
                      EXPECT_TRUE(p.job.subtitles_named);
                      // ASSERT and not EXPECT, so that the check stops before indexing an empty
                      // list.
                      ASSERT_EQ(p.job.subtitles.size(), 1u);
                      EXPECT_STREQ(p.job.subtitles[0].filename, "one.srt");
                      // The language option comes after --subtitles and lands on the entry that
                      // option made.
                      EXPECT_EQ(p.job.subtitles[0].language, "de");
                    }},
        // Run settings.
        option_case{{"--info", "--outp", "report.json"},
                    [](P p) {
                      EXPECT_TRUE(p.settings.info_mode);
                      // --outp works because getopt_long accepts a long option cut short as long
                      // as only one option fits.
                      EXPECT_TRUE(p.settings.output_given);
                      EXPECT_EQ(p.settings.output_name, "report.json");
                    }},
        option_case{{"-f", "wav"},
                    [](P p) {
                      // Stops the check on a null format, which the next line would dereference.
                      // An unknown name does leave null, as the following row expects.
                      ASSERT_NE(p.settings.forced_format, nullptr);
                      EXPECT_STREQ(p.settings.forced_format->name, "wav");
                    }},
        option_case{{"-f", "no-such-format"}, [](P p) { EXPECT_EQ(p.settings.forced_format, nullptr); }},
        option_case{{"-P", std::string(300, 'p'), "-o", std::string(1100, 'o'), "--pp",
                     std::string(300, 'm')},
                    [](P p) {
                      // Overlong names are cut, not refused: 300 characters become 254 for the
                      // process id file and the pp mode, and 1100 become 1023 for the output.
                      EXPECT_EQ(p.settings.pid_file, std::string(254, 'p'));
                      EXPECT_EQ(p.settings.output_name, std::string(1023, 'o'));
                      EXPECT_EQ(p.job.pp_mode, std::string(254, 'm'));
                    }},
        option_case{{"-D", "x", "clip.avi"},
                    [](P p) { EXPECT_EQ(p.rest, std::vector<std::string>{"clip.avi"}); }},
        // Metadata options add one tag to the comments per occurrence.
        option_case{{"--title", "One", "--title", "Two", "--source-hash", "h", "--artist", "A"},
                    [](P p) {
                      const std::vector<std::string> expected{"TITLE=One", "TITLE=Two",
                                                              "SOURCE HASH=h", "ARTIST=A"};
                      // Entries keep the order of the command line, and a repeated --title adds a
                      // second entry and does not replace the first. The comment name SOURCE HASH
                      // has a space where the option has a hyphen.
                      EXPECT_EQ(comment_entries(p.job.comments), expected);
                    }}),
    [](const auto &info) { return case_name(info.index, joined(info.param.args)); });

// Parsing --two-pass leaves the file name empty; open_twopass_file is the step that must turn this
// into an open file.
TEST(OptionFiles, TwoPassGetsATemporaryFileOnceOpened) {
  parsed p({"--two-pass"});
  const file_ptr file = open_twopass_file(p.settings);
  EXPECT_NE(file, nullptr);
}

// The starting values the rows above rely on. Many number fields start at -1, but keyint starts at
// 0 and the frame aspect at 0/1, so a test for "not given" has to use the right value for its
// field.
TEST(OptionTable, FreshStateWithoutOptions) {
  parsed p({"clip.avi"});
  EXPECT_EQ(p.rest, std::vector<std::string>{"clip.avi"});
  EXPECT_EQ(p.job.video_quality, -1);
  EXPECT_EQ(p.job.keyint, 0);
  EXPECT_EQ(p.job.buf_delay, -1);
  EXPECT_FLOAT_EQ(p.job.audio_quality, 1.0f);
  EXPECT_EQ(p.job.sample_rate, -1);
  EXPECT_EQ(p.job.channels, -1);
  EXPECT_EQ(p.job.framerate.num, -1);
  EXPECT_EQ(p.job.input_fps.num, -1);
  EXPECT_EQ(p.job.frame_aspect.num, 0);
  EXPECT_EQ(p.job.frame_aspect.den, 1);
  EXPECT_EQ(p.job.max_size_width, -1);
  EXPECT_DOUBLE_EQ(p.job.video_saturation, 1.0);
  EXPECT_EQ(p.settings.mux.with_skeleton, 1);
  EXPECT_EQ(p.job.speed_level, -1);
  EXPECT_EQ(p.settings.two_pass, two_pass_mode::none);
  EXPECT_EQ(p.mux.frontend, nullptr);
  EXPECT_TRUE(p.job.source_hash.empty());
  EXPECT_FALSE(p.settings.output_given);
}

// Run in a child (the niceness of the test process itself must not change).
TEST(NiceOptionDeathTest, RaisesTheNicenessSilently) {
  // The child exits with 0 only if its niceness rose by 5, capped at 19 (from 17 it would reach
  // 19, not 22), and with 3 otherwise. The pattern "^$" requires that nothing was written to
  // standard error.
  EXPECT_EXIT(
      {
        errno = 0;
        int before = getpriority(PRIO_PROCESS, 0);
        parsed p({"-N", "5"});
        std::exit(getpriority(PRIO_PROCESS, 0) == std::min(before + 5, 19) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Lowering the niceness needs a privilege that an ordinary user lacks; as root
// the child gives it up first.
TEST(NiceOptionDeathTest, FailureIsReportedWithoutANewline) {
  // Exit code 2 means that root could not change its user, and 3 that clip.avi was not left over
  // as the one name. A failed change of niceness thus prints its message and parsing continues.
  // The "$" right after the full stop makes a trailing newline fail the match.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::exit(2);
        parsed p({"-N", "-5", "clip.avi"});
        std::exit(p.rest.size() == 1 ? 0 : 3);  // parsing went on
      },
      ::testing::ExitedWithCode(0), "^Error setting `-5' for niceness\\.$");
}

}  // namespace
