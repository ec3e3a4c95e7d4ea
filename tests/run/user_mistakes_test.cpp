// The commonest mistakes of a new user, and what a run does to the file it
// writes: a mistake stops the run with status 1 and its message before
// anything is written; an existing output keeps its bytes unless a run
// succeeds; -n keeps it always; outputs are named by what they hold.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json_validate.h"
#include "ogg_reader.h"
#include "piped_run.h"
#include "run_test_names.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Three seconds of 64x48 pictures at 10 fps and a tone.
std::string av_clip() {
  return make_fixture("mistakes_av.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050", "-t", "3", "-c:v", "mpeg4", "-c:a",
                       "pcm_s16le"});
}

// One second of a tone.
std::string song() {
  return make_fixture("mistakes_song.wav",
                      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1"});
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_contents(const std::string &dir) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::directory_iterator(dir))
    files[entry.path().filename()] = entry.is_regular_file() ? read_file(entry.path()) : "";
  return files;
}

// A folder as a user has it: the input av.avi, its earlier output av.ogv and
// another output keep.ogv, each a valid file.
class UserFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(av_clip(), dir + "/av.avi");
    const run_result earlier = run_program({"-o", dir + "/av.ogv", dir + "/av.avi"});
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    fs::copy_file(dir + "/av.ogv", dir + "/keep.ogv");
    write_file(dir + "/en.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n");
    before = folder_contents(dir);
  }
  // The run's arguments with the names of the folder: IN, KEEP, SRT.
  std::vector<std::string> in_folder(const std::vector<std::string> &args) const {
    std::vector<std::string> out;
    for (const std::string &a : args)
      out.push_back(a == "IN" ? dir + "/av.avi" : a == "KEEP" ? dir + "/keep.ogv" : a == "SRT" ? dir + "/en.srt" : a);
    return out;
  }
  void expect_folder_untouched() const { EXPECT_EQ(folder_contents(dir), before); }

  std::string dir = test_dir();
  std::map<std::string, std::string> before;
};

struct mistake {
  std::vector<std::string> args;  // IN, KEEP and SRT stand for the folder's files
  std::string message;            // the end of standard error
  bool whole = true;              // the whole of standard error, not only its end
};

void PrintTo(const mistake &m, std::ostream *os) { *os << joined(m.args); }

class Mistake : public UserFolder, public ::testing::WithParamInterface<mistake> {};

// Status 1 and the message; no file written, created, replaced or removed.
TEST_P(Mistake, StopsTheRunAndWritesNothing) {
  const mistake &m = GetParam();
  const run_result r = run_program(in_folder(m.args));
  EXPECT_EQ(r.status, 1);
  if (m.whole) {
    EXPECT_EQ(r.err, m.message);
  } else {
    ASSERT_GE(r.err.size(), m.message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - m.message.size()), m.message) << r.err;
  }
  expect_folder_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Commonest, Mistake,
    ::testing::Values(
        // A misspelt option, before and after the input.
        mistake{{"--videoqualty", "5", "IN"},
                "brindlecaster: unrecognized option '--videoqualty'\nSee --help.\n"},
        mistake{{"IN", "--videoqualty", "5"},
                "brindlecaster: unrecognized option '--videoqualty'\nSee --help.\n"},
        // A prefix of no option.
        mistake{{"--qual", "5", "IN"}, "brindlecaster: unrecognized option '--qual'\nSee --help.\n"},
        // A value missing at the end, short and long.
        mistake{{"IN", "-o"}, "brindlecaster: option requires an argument -- 'o'\nSee --help.\n"},
        mistake{{"IN", "--output"}, "brindlecaster: option '--output' requires an argument\nSee --help.\n"},
        // An ambiguous prefix, which took the subtitles as the input before.
        mistake{{"IN", "--sub", "SRT"},
                "brindlecaster: option '--sub' is ambiguous; possibilities: '--subtitles' "
                "'--subtitles-encoding' '--subtitles-language' '--subtitles-category' "
                "'--subtitles-ignore-non-utf8' '--subtitles-strict'\nSee --help.\n"},
        mistake{{"-q", "IN"}, "brindlecaster: invalid option -- 'q'\nSee --help.\n"},
        mistake{{"--info=yes", "IN"},
                "brindlecaster: option '--info' doesn't allow an argument\nSee --help.\n"},
        // Values that do not parse, or out of range.
        mistake{{"--aspect", "16x9", "IN"},
                "Invalid value `16x9' for --aspect: use W:H, W/H or a number, such as 16:9 or 1.78.\n"},
        mistake{{"--max_size", "64y48", "IN"},
                "Invalid value `64y48' for --max_size: use WxH, such as 640x480, or one number for "
                "both sides.\n"},
        mistake{{"-F", "abc", "IN"},
                "Invalid value `abc' for -F/--framerate: use a rate such as 25, 29.97 or 30000:1001 "
                "(0: the input's own).\n"},
        mistake{{"--inputfps", "-25", "IN"},
                "Invalid value `-25' for --inputfps: use a rate such as 25, 29.97 or 30000:1001 "
                "(0: the input's own).\n"},
        mistake{{"-x", "-5", "-o", "KEEP", "IN"},
                "Invalid value `-5' for -x/--width: use a width in pixels from 1 to 1048560, or 0 "
                "for the input's.\n"},
        mistake{{"-v", "5x", "IN"}, "Invalid value `5x' for -v/--videoquality: use a number from 0 to 10.\n"},
        mistake{{"-c", "300", "IN"},
                "Invalid value `300' for -c/--channels: use a whole number of channels from 1 to 255.\n"},
        mistake{{"-H", "0", "IN"},
                "Invalid value `0' for -H/--samplerate: use a sample rate in Hz from 1 to 1000000.\n"},
        mistake{{"-G", "0", "IN"}, "Invalid value `0' for -G/--gamma: use a number from 0.01 to 100.\n"},
        mistake{{"--speedlevel", "fast", "IN"},
                "Invalid value `fast' for --speedlevel: use a whole number, 0 or more.\n"},
        mistake{{"--theora-index-reserve", "-1", "IN"},
                "Invalid value `-1' for --theora-index-reserve: use a whole number of bytes, 0 or more.\n"},
        mistake{{"--subtitles-language", "english", "--subtitles", "SRT", "IN"},
                "Invalid value `english' for --subtitles-language: use an ISO 639 code or a language "
                "tag such as en, fra or en-US.\n"},
        mistake{{"-p", "fast", "IN"}, "\nUnknown preset.\n\n"},
        // JSON lines and Ogg data would share standard output.
        mistake{{"--frontend", "-o", "-", "IN"},
                "--frontend writes its lines on standard output, where -o - writes the Ogg data: "
                "use --frontendfile <file> with -o -.\n"},
        // Checked once the input is open, before the output is.
        mistake{{"--audiostream", "5", "IN"},
                "Invalid value `5' for --audiostream: the input has no stream 5; its audio streams "
                "are 1.\n",
                false},
        mistake{{"--videostream", "7", "-o", "KEEP", "IN"},
                "Invalid value `7' for --videostream: the input has no stream 7; its video streams "
                "are 0.\n",
                false},
        mistake{{"-s", "999", "-o", "KEEP", "IN"},
                "\nNothing converted: the start time (0:16:39.00) lies past the end of the input "
                "(0:00:03.00).\n",
                false},
        mistake{{"-s", "1:30", "IN"},
                "\nNothing converted: the start time (0:01:30.00) lies past the end of the input "
                "(0:00:03.00).\n",
                false},
        mistake{{"--croptop", "48", "-o", "KEEP", "IN"}, "Cropping leaves no picture (64x0).\n", false},
        mistake{{"-s", "0.01", "-e", "0.04", "-o", "KEEP", "IN"},
                "End time has to be bigger than start time.\n", false},
        mistake{{"--subtitles-strict", "--subtitles", "missing.srt", "-o", "KEEP", "IN"},
                "\nSubtitles file `missing.srt' gave no subtitles; not converting without them "
                "(--subtitles-strict).\n",
                false},
        mistake{{"-o", "KEEP", "/no/such/clip.avi"}, "\nFile `/no/such/clip.avi' does not exist.\n"}),
    [](const auto &info) { return case_name(info.index, joined(info.param.args)); });

// A failure after the output was opened leaves the file that was there: an
// input read through a pipe tells no duration, so a start past its end shows
// only at the end of the run.
TEST_F(UserFolder, FailureAfterTheOutputWasOpenedKeepsTheOldFile) {
  const run_result r = run_program({"-s", "999", "-o", dir + "/keep.ogv", "-"}, dir + "/av.avi");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Nothing converted"), std::string::npos) << r.err;
  expect_folder_untouched();
  // A successful run replaces it, and leaves nothing else behind.
  const run_result ok = run_program({"-V", "50", "-o", dir + "/keep.ogv", dir + "/av.avi"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(read_file(dir + "/keep.ogv"), before["keep.ogv"]);
  EXPECT_TRUE(oggz_validate(dir + "/keep.ogv"));
  EXPECT_EQ(folder_contents(dir).size(), before.size());
}

// -n: an existing output stays, nothing is converted, and that is no failure.
TEST_F(UserFolder, NoOverwriteKeepsAnExistingOutput) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-n", "-o", dir + "/keep.ogv", dir + "/av.avi"},
        std::vector<std::string>{"--no-overwrite", dir + "/av.avi"}}) {
    const run_result r = run_program(args);
    EXPECT_EQ(r.status, 0) << joined(args);
    const std::string name = args.size() == 4 ? dir + "/keep.ogv" : dir + "/av.ogv";
    EXPECT_NE(r.err.find("Output `" + name + "' exists; not converting.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Done:"), std::string::npos) << r.err;
    expect_folder_untouched();
  }
  const run_result frontend =
      run_program({"--frontend", "-n", "-o", dir + "/keep.ogv", dir + "/av.avi"});
  EXPECT_EQ(frontend.status, 0);
  EXPECT_EQ(frontend.out, "{\"result\": \"skipped\", \"output\": \"" + dir +
                              "/keep.ogv\", \"reason\": \"Output `" + dir +
                              "/keep.ogv' exists; not converting.\"}\n");
  // A new name converts as always.
  const run_result fresh = run_program({"-n", "-o", dir + "/new.ogv", dir + "/av.avi"});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_TRUE(oggz_validate(dir + "/new.ogv"));
}

// Four seconds that compress badly, in a container that can be read through a
// pipe and still tells its duration.
std::string noisy_clip() {
  return make_fixture("mistakes_noise.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25,noise=alls=60:allf=t",
                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "4",
                       "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le"});
}

// Two runs write one output at once: the first has written pages when the
// second converts the whole input, then the first goes on to its end. Each
// writes a file of its own, the last to finish names the output, and it is a
// whole, valid file (one file written by both would be neither).
TEST_F(UserFolder, TwoRunsOnOneOutputLeaveAValidFile) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string out = dir + "/both.ogv";
  const std::string input = read_file(noisy_clip());
  piped_run first({"--frontend", "--threads", "1", "-o", out, "-"});
  ASSERT_TRUE(first.started());
  first.feed(input.substr(0, input.size() / 2));
  std::string line;
  while (!(line = first.next_line()).empty() && line.find("\"position\"") == std::string::npos) {
  }
  ASSERT_FALSE(line.empty()) << "no progress line";
  const run_result second = run_program({"--threads", "1", "-V", "80", "-o", out, noisy_clip()});
  EXPECT_EQ(second.status, 0) << second.err;
  first.feed(input.substr(input.size() / 2));
  first.close_input();
  const std::string rest = first.rest();
  const int status = first.wait_status();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  EXPECT_EQ(ffprobe_count_frames(out), 100);
  EXPECT_EQ(folder_contents(dir).size(), before.size() + 1) << "no temporary file is left";
}

// Without -o the output is named by what it holds.
TEST(OutputNaming, ByWhatTheOutputHolds) {
  const std::string dir = test_dir();
  fs::copy_file(song(), dir + "/song.wav");
  fs::copy_file(av_clip(), dir + "/av.avi");
  write_file(dir + "/en.srt", "1\n00:00:00,100 --> 00:00:00,800\nHello\n\n");
  const struct {
    std::vector<std::string> options;
    std::string input, output;
    bool video;
  } cases[] = {
      {{}, "song.wav", "song.oga", false},
      {{"--no-skeleton"}, "song.wav", "song.ogg", false},
      {{"--no-skeleton", "--subtitles", dir + "/en.srt", "--subtitles-language", "en"}, "song.wav",
       "song.oga", false},
      {{}, "av.avi", "av.ogv", true},
      {{"--novideo"}, "av.avi", "av.oga", false},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(dir + "/" + c.input);
    const run_result r = run_program(args);
    ASSERT_EQ(r.status, 0) << joined(args) << "\n" << r.err;
    const std::string out = dir + "/" + c.output;
    EXPECT_NE(r.err.find("Output: " + out + "\n"), std::string::npos) << r.err;
    std::string report;
    EXPECT_TRUE(oggz_validate(out, &report)) << report;
    EXPECT_EQ(ffprobe_count_frames(out) > 0, c.video) << out;
    EXPECT_GT(ffprobe_count_audio_samples(out), 0) << out;
    fs::remove(out);
  }
}

// A derived name is checked against the input once it is known: a link to the
// input under the name the output would take is refused, and the input kept.
TEST(OutputNaming, DerivedNameOverTheInputIsRefused) {
  const std::string dir = test_dir();
  fs::copy_file(song(), dir + "/in.wav");
  fs::create_hard_link(dir + "/in.wav", dir + "/in.oga");
  const std::string original = read_file(dir + "/in.wav");
  const run_result r = run_program({dir + "/in.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nOutput file `" + dir + "/in.oga' is the same file as the input; not "
                       "writing over it.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir + "/in.wav"), original);
}

// The Ogg data on standard output, the lines in a file of their own.
TEST(FrontendFile, TakesTheLinesWhenStandardOutputTakesTheData) {
  const std::string dir = test_dir();
  const run_result r = run_program({"--frontendfile", dir + "/lines", "-o", "-", av_clip()});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir + "/out.ogv", r.out);
  EXPECT_TRUE(oggz_validate(dir + "/out.ogv"));
  const std::string lines = read_file(dir + "/lines");
  EXPECT_TRUE(every_line_is_json(lines)) << lines;
  EXPECT_NE(lines.find("{\"result\": \"ok\", \"output\": \"/dev/stdout\", \"size\": "), std::string::npos)
      << lines;
}

// Under --frontend the preset list is one JSON object, before the result.
TEST(PresetList, IsOneJsonObjectForAFrontend) {
  const run_result unknown = run_program({"--frontend", "-p", "fast", "clip.avi"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(every_line_is_json(unknown.out)) << unknown.out;
  const size_t end = unknown.out.find('\n');
  ASSERT_NE(end, std::string::npos);
  const std::string list = unknown.out.substr(0, end);
  std::vector<json_member> members;
  ASSERT_TRUE(json_object_members(list, members)) << list;
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].key, "presets");
  for (const char *name : {"preview", "pro", "clipcrate", "ketra", "ketra-stream"})
    EXPECT_NE(list.find("{\"name\": \"" + std::string(name) + "\""), std::string::npos) << name;
  EXPECT_EQ(unknown.out.substr(end + 1), "{\"result\": \"failed\", \"error\": \"Unknown preset.\"}\n");
  const run_result info = run_program({"--frontend", "-p", "info"});
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.out, list + "\n");
}

// A subtitles file that cannot be read is left out with a warning.
TEST(SubtitlesFile, UnreadableIsAWarningUnlessStrict) {
  const std::string dir = test_dir();
  const run_result r =
      run_program({"--subtitles", dir + "/missing.srt", "-o", dir + "/out.ogv", av_clip()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING - Failed to open subtitles file " + dir + "/missing.srt"), std::string::npos)
      << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(dir + "/out.ogv", &report)) << report;
}

// --- What the console tells ----------------------------------------------

// A clip a phone turned: the display matrix says to turn it a quarter.
std::string turned_clip() {
  const std::string stored = make_fixture(
      "mistakes_stored.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "mpeg4"});
  return make_fixture("mistakes_turned.mp4",
                      {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-f", "mp4"});
}

// Pictures coded and marked as interlaced.
std::string interlaced_clip() {
  return make_fixture("mistakes_interlaced.mpg",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v",
                       "mpeg2video", "-flags", "+ildct+ilme", "-top", "1"});
}

// A subtitle stream in English beside the pictures.
std::string clip_with_subtitles() {
  const std::string dir = test_dir();
  write_file(dir + "/s.srt", "1\n00:00:00,100 --> 00:00:00,800\nHello\n\n");
  return make_fixture("mistakes_subtitled.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-i", dir + "/s.srt", "-t",
                       "1", "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:s", "srt",
                       "-metadata:s:s:0", "language=eng"});
}

// One line each when the run turns, deinterlaces or takes subtitle tracks;
// none under --quiet.
TEST(ConsoleLines, TurnDeinterlaceAndSubtitleTracksAreTold) {
  const std::string dir = test_dir();
  const struct {
    std::string input;
    std::string line;
  } cases[] = {
      {turned_clip(), "  Rotate: 90 degrees counterclockwise, as the input asks\n"},
      {interlaced_clip(), "  Deinterlace: on, the input's pictures are interlaced\n"},
      {clip_with_subtitles(), "  Using stream #0.1 as subtitles input, language en\n"},
  };
  for (const auto &c : cases) {
    const run_result told = run_program({"-o", dir + "/out.ogv", c.input});
    ASSERT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.err.find(c.line), std::string::npos) << told.err;
    EXPECT_EQ(told.err.find(c.line), told.err.rfind(c.line)) << "said once\n" << told.err;
    const run_result quiet = run_program({"--quiet", "-o", dir + "/out.ogv", c.input});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
  }
}

// --quiet: no "Using stream" line and no advice on the index size (which goes
// to standard output when the output is a file); a shortfall stays a warning.
TEST(ConsoleLines, QuietSilencesStreamChoiceAndIndexAdvice) {
  const std::string dir = test_dir();
  const run_result loud =
      run_program({"--audiostream", "1", "--seek-index", "-o", dir + "/out.ogv", av_clip()});
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("  Using stream #0.1 as audio input\n"), std::string::npos) << loud.err;
  EXPECT_NE(loud.out.find("Allocated "), std::string::npos) << loud.out;
  const run_result quiet = run_program(
      {"--quiet", "--audiostream", "1", "--seek-index", "-o", dir + "/out.ogv", av_clip()});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  const run_result short_index = run_program({"--quiet", "--seek-index", "--theora-index-reserve",
                                              "0", "-o", dir + "/out.ogv", av_clip()});
  ASSERT_EQ(short_index.status, 0) << short_index.err;
  EXPECT_NE(short_index.out.find("WARNING: Underestimated space for theora keyframe index"),
            std::string::npos)
      << short_index.out;
  EXPECT_EQ(short_index.out.find("Allocated "), std::string::npos) << short_index.out;
}

}  // namespace
