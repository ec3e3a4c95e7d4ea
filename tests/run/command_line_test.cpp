// The command line as the user meets it: usage, preset list, value checks and
// the checks that combine options. None of these runs needs an input.

#include <gtest/gtest.h>
#include <theora/codec.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_test_names.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// The usage text as documented. The --max_size line ends with a blank after
// "box of", added below so that no editor can strip it.
const std::string documented_usage = [] {
  // The raw string opens right before "  Usage:" and closes after the last line's newline, so the
  // text has no leading newline and ends with exactly one. Blanks, indents and empty lines all
  // count, because the tests compare this text with the program's output character by character. A
  // change to the program's usage needs the same change here.
  std::string text = R"usage(  Usage: brindlecaster [options] input

General output options:
  -o, --output           alternative output filename; without it the output
                         is the input's name with .ogv, or .oga for audio only
                         (.ogg with --no-skeleton and no subtitles; .opus
                         for Opus alone, without --skeleton or subtitles)
  -n, --no-overwrite     convert nothing when the output file exists; without
                         it the file is replaced once the run succeeds
      --dry-run          open the input and choose its streams as a conversion
                         would, print the name of the output it would write
                         and stop: nothing is written
      --no-skeleton      disables ogg skeleton metadata output
      --skeleton-version <n>  4 (default): Skeleton 4.0, tracks with role, name
                         and language, a keyframe index in regular files;
                         3: Skeleton 3.0 as before (3.3 with --seek-index)
      --seek-index       enables keyframe index in skeleton track (warns when
                         the output cannot take one)
      --no-seek-index    no keyframe index in the skeleton track
      --serial <n>       serial number of the first Ogg stream (the others
                         follow), so that runs write identical files
  -s, --starttime        start encoding at this time (in sec.)
  -e, --endtime          end encoding at this time (in sec.)
  -p, --preset           encode file with preset.
                          Right now there is preview, pro, clipcrate, ketra
                          and ketra-stream. Run 'brindlecaster -p info' for
                          more informations

Video output options:
  -v, --videoquality     [0 to 10] encoding quality for video (default: 6)
                                   use higher values for better quality
  -V, --videobitrate     encoding bitrate for video (kb/s)
      --soft-target      Use a large reservoir and treat the rate
                         as a soft target; rate control is less
                         strict but resulting quality is usually
                         higher/smoother overall. Soft target also
                         allows an optional -v setting to specify
                         a minimum allowed quality.

      --two-pass         Compress input using two-pass rate control
                         This option requires that the input to the
                         to the encoder is seekable and performs
                         both passes automatically.

      --first-pass <filename> Perform first-pass of a two-pass rate
                         controlled encoding, saving pass data to
                         <filename> for a later second pass

      --second-pass <filename> Perform second-pass of a two-pass rate
                         controlled encoding, reading first-pass
                         data from <filename>.  The first pass
                         data must come from a first encoding pass
                         using identical input video to work
                         properly.

      --optimize         optimize video output filesize (slower)
                         (same as speedlevel 0)
      --speedlevel       encoding is faster with higher values
                         the cost is quality and bandwidth
                         - 0: Slowest (best)
                         - 1: Enable early skip (default)
                         - 2: Disable motion compensation
      --threads <n>      video encoders at once, each on a segment of the
                         video: 0 (default) one per core, 1 one encoder;
                         by default no more than fit in about three
                         times the memory of one encoder: 3 at 4K,
                         5 at 1080p, 7 at 720p
  -x, --width            scale to given width (in pixels)
  -y, --height           scale to given height (in pixels)
      --max_size         scale output frame to be within box of
                         given size, height optional (%d[x%d], i.e. 640x480)
      --aspect           define frame aspect ratio: i.e. 4:3 or 16:9
      --pixel-aspect     define pixel aspect ratio: i.e. 1:1 or 4:3,
                         overwrites frame aspect ratio
  -F, --framerate        output framerate e.g 25:2 or 16
      --croptop, --cropbottom, --cropleft, --cropright
                         crop input by given pixels before resizing
  -K, --keyint           [1 to 2147483647] keyframe interval (default: 64)
  -d --buf-delay <n>     Buffer delay (in frames). Longer delays
                         allow smoother rate adaptation and provide
                         better overall quality, but require more
                         client side buffering and add latency. The
                         default value is the keyframe interval for
                         one-pass encoding (or somewhat larger if
                         --soft-target is used) and infinite for
                         two-pass encoding. (only works in bitrate mode)
      --no-upscaling     only scale video or resample audio if input is
                         bigger than provided parameters

Video transfer options:
  --pp                   Video Postprocessing, denoise, deblock, deinterlacer
                          use --pp help for a list of available filters.
  -C, --contrast         [0.1 to 10.0] contrast correction (default: 1.0)
                          Note: lower values make the video darker.
  -B, --brightness       [-1.0 to 1.0] brightness correction (default: 0.0)
                          Note: lower values make the video darker.
  -G, --gamma            [0.1 to 10.0] gamma correction (default: 1.0)
                          Note: lower values make the video darker.
  -Z, --saturation       [0.1 to 10.0] saturation correction (default: 1.0)
                          Note: lower values make the video grey.

Audio output options:
      --audio-codec      vorbis or opus (default: vorbis); Opus is always
                          48000 Hz (-H is ignored), at most 8 channels
                          (more are mixed down to 7.1), 20 ms frames
  -a, --audioquality     [-2 to 10] encoding quality for audio (default: 1)
                                    use higher values for better quality
                          Opus: the default bit rate times (5 + n) / 6
  -A, --audiobitrate     [32 to 500] encoding bitrate for audio (kb/s)
                          Opus: 6 to 510 (at most 300 per channel);
                          default 64 for mono, else 96 plus 16 for each
                          surround channel: 96 stereo, 128 5.1, 160 7.1
  -c, --channels         set number of output channels
  -H, --samplerate       set output samplerate (in Hz)
      --noaudio          disable audio from input
      --novideo          disable video from input

Input options:
      --deinterlace      force deinterlace, otherwise only material
                          marked as interlaced will be deinterlaced
      --no-autorotate    keep the stored orientation of pictures the
                          input says to turn for display
  -f, --format           specify input format
      --inputfps fps     override input fps
      --audiostream id   by default the first audio stream is selected,
                          use this to select another audio stream
      --videostream id   by default the first video stream is selected,
                          use this to select another video stream
      --nosync           do not use A/V sync from input container.
                         try this if you have issues with A/V sync
Subtitles options:
      --subtitles file                 use subtitles from the given file (SubRip, WebVTT,
                                       ASS/SSA or another text subtitle format)
      --subtitles-encoding encoding    set encoding of the subtitles file
             supported are all encodings supported by iconv (see iconv help for list)
      --subtitles-language language    set subtitles language (de, en_GB, etc)
      --subtitles-category category    set subtitles category (default "subtitles")
      --subtitles-ignore-non-utf8      ignores any non UTF-8 sequence in UTF-8 text
      --subtitles-strict               stop when a subtitles file gives no subtitles
                                       (otherwise a warning, and the run goes on)
      --webvtt                         each subtitle track also as NAME.LANG.vtt
                                       beside the output, for web browsers
      --nosubtitles                    disables subtitles from input

Metadata options:
      --artist           Name of artist (director)
      --title            Title
      --date             Date
      --location         Location
      --organization     Name of organization (studio)
      --copyright        Copyright
      --license          License
      --contact          Contact link
      --comment KEY=VALUE  adds the comment to every stream (repeatable)
      --nometadata       disables metadata from input
      --no-chapters      disables chapters from input
      --no-oshash        do not include oshash of source file(SOURCE_OSHASH)

Keyframe indexing options:
      --index-interval <n>         set minimum distance between indexed keyframes
                                   to <n> ms (default: 2000)
      --theora-index-reserve <n>   reserve <n> bytes for theora keyframe index
      --vorbis-index-reserve <n>   reserve <n> bytes for vorbis keyframe index
      --kate-index-reserve <n>     reserve <n> bytes for kate keyframe index
      --opus-index-reserve <n>     reserve <n> bytes for opus keyframe index

Other options:
      --nice n           set niceness to n
  -P, --pid fname        write the process' id to a file
  -h, --help             this message
      --version          print the version of the program and of its libraries
      --quiet            print only warnings and errors
      --info             output json info about input file, use -o to save json to file
      --frontend         progress and the result as JSON lines on standard output,
                         for front-end programs
      --frontendfile <file> the same JSON lines written to <file>
)usage";
  // The newline is part of the search text, so the match has to sit at the end of a line. The
  // usage must keep this wording: if it is not found, find gives npos and replace throws
  // std::out_of_range while the constant is being initialized, before a test can report anything.
  const std::string line_end = "within box of\n";
  // Swaps 14 characters for 15: the same words, the blank, and the newline put back.
  text.replace(text.find(line_end), line_end.size(), "within box of \n");
  return text;
}();

// The part of the help output that comes before the examples: a version line, an empty line, the
// usage and two empty lines. The tests use its size as the offset at which the examples start, so
// it has to match to the last newline. The program's own version is spelled out here and must be
// changed along with the program's.
std::string expected_help_head() {
  // The Theora version is asked of the library this test is linked with, so the comparison holds
  // when the program reports the same version string. The usage already ends in a newline, so the
  // two added at the end show as two empty lines.
  return std::string("brindlecaster 0.26 - ") + th_version_string() + "\n\n" + documented_usage +
         "\n\n";
}

// The message of a run that names neither an input nor an output. The check behind it comes after
// the options are parsed and their values are accepted, so tests also use this message as a sign
// that parsing went through without an error.
const char *const NO_OUTPUT = "You have to specify an output file with -o output.ogv.\n";

// A run without arguments counts as a request for help, not as an error: status 0, the text on
// standard output and nothing on standard error. The head is compared here; the examples after it
// are left to the next test.
TEST(HelpText, NoArgumentsPrintsUsageWithStatusZero) {
  run_result r = run_program({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Stops at a short output with two sizes in the report, before the next comparison would print
  // both long texts.
  ASSERT_GE(r.out.size(), expected_help_head().size());
  EXPECT_EQ(r.out.substr(0, expected_help_head().size()), expected_help_head());
}

// Cuts the known head off the help output and splits the rest at empty lines to count the
// examples. The wording of the examples is free apart from the few words looked for at the end.
TEST(HelpText, ExamplesSectionHoldsSevenExamples) {
  run_result r = run_program({"--help"});
  ASSERT_EQ(r.status, 0);
  // This has to be an ASSERT: the next step cuts the output at the head's size, and substr throws
  // when the output is shorter than that. compare itself accepts a shorter output and reports it
  // as different.
  ASSERT_EQ(r.out.compare(0, expected_help_head().size(), expected_help_head()), 0);
  std::string examples = r.out.substr(expected_help_head().size());
  // rfind with position 0 can match at the very start and nowhere else, so it gives 0 for a prefix
  // and npos otherwise, without searching the rest of the text. The other prefix checks in these
  // tests work the same way.
  ASSERT_EQ(examples.rfind("Examples:\n", 0), 0u) << examples;
  ASSERT_GE(examples.size(), 2u);
  EXPECT_EQ(examples.substr(examples.size() - 2), "\n\n") << "ends with one empty line";
  // Blocks separated by empty lines, each indented by two spaces.
  std::string body = examples.substr(std::string("Examples:\n").size());
  // Counts blocks that hold text, not separators, so a final empty line does not add one.
  int blocks = 0;
  size_t pos = 0;
  // Each turn takes the text up to the next empty line. With "  a\n  b\n\n  c\n\n" the first pair
  // of newlines is at 7, so the block is "  a\n  b" and pos becomes 9; the next pair is at 12, the
  // block is "  c", and pos becomes 14, the size, which ends the loop with two blocks.
  while (pos < body.size()) {
    size_t end = body.find("\n\n", pos);
    // A last block with no empty line after it runs to the end of the text.
    if (end == std::string::npos) end = body.size();
    std::string block = body.substr(pos, end - pos);
    // Two further newlines between blocks give an empty block, which is skipped. A single further
    // newline stays at the front of the next block instead, and that block then fails the indent
    // check.
    if (!block.empty()) {
      ++blocks;
      // Looks at the first line of the block; the lines after it may be indented in another way.
      EXPECT_EQ(block.rfind("  ", 0), 0u) << block;
    }
    // Steps over both newlines. After a last block without a separator this lands two past the
    // end, which the loop condition handles, so no substr is made from there.
    pos = end + 2;
  }
  // Adding or removing an example in the help text means changing this number and the name of the
  // test.
  EXPECT_EQ(blocks, 7);
  // These words stand for the uses the examples have to show, among them a given input format,
  // numbered pictures, output to a pipe and subtitles. Each is searched for in the whole section,
  // so the order of the examples does not matter.
  EXPECT_NE(examples.find("videoclip.avi"), std::string::npos);
  EXPECT_NE(examples.find("videoclip.ogv"), std::string::npos);
  EXPECT_NE(examples.find("-f dv"), std::string::npos);
  EXPECT_NE(examples.find("frame%06d.png"), std::string::npos);
  EXPECT_NE(examples.find("/dev/stdout"), std::string::npos);
  EXPECT_NE(examples.find("--subtitles"), std::string::npos);
}

// The three spellings must give identical output. In "-hwhatever" the h is met first and acts at
// once, so the letters attached to it are not reported as unknown options or as an unwanted
// argument.
TEST(HelpText, ShortAndLongHelpAreTheSame) {
  run_result long_form = run_program({"--help"});
  run_result short_form = run_program({"-h"});
  run_result attached = run_program({"-hwhatever"});
  EXPECT_EQ(short_form.status, 0);
  EXPECT_EQ(attached.status, 0);
  EXPECT_EQ(short_form.out, long_form.out);
  EXPECT_EQ(attached.out, long_form.out);
}

// Help takes effect during parsing, at the place where it stands. The arguments around it are
// chosen so that they would leave a trace if they were acted on: a statistics file from the option
// before it, and an error message from the value after it.
TEST(HelpText, HelpActsWhenMet) {
  std::string dir = test_dir();
  std::string stats = dir + "/stats";
  // Options after -h are never read; no file is written, the two-pass file of
  // an option before it included (files are opened only after the checks).
  run_result r = run_program({"--first-pass", stats, "-h", "-v", "11", "missing.avi"});
  // Status 0 and an empty standard error show that "-v 11" was not judged. A quality above 10
  // otherwise ends the run with status 1 and a message, as the value checks below show for 10.1.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(stats));
  EXPECT_EQ(r.out.compare(0, expected_help_head().size(), expected_help_head()), 0);
}

// Unlike --help, the filter list ends with status 1, even though it was asked for and goes to
// standard output. The heading alone is compared, so the filters listed under it may differ.
TEST(HelpText, PostprocessingHelp) {
  run_result r = run_program({"--pp", "help", "clip.avi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Available postprocessing filters:", 0), 0u) << r.out;
}

// The complete preset list, printed both for "-p info" and after an unknown name. It is compared
// as a whole, so the column blanks and the empty line after each preset, the last one included,
// belong to it.
const std::string documented_presets =
    "zol presets:\n"
    "  preview        Video: 320x240 if fps ~ 30, 384x288 otherwise\n"
    "                        Quality 6\n"
    "                 Audio: Max 2 channels - Quality 1\n"
    "\n"
    "  pro            Video: 720x480 if fps ~ 30, 720x576 otherwise\n"
    "                        Quality 8\n"
    "                 Audio: Max 2 channels - Quality 3\n"
    "\n"
    "  clipcrate      Video: 512x288 for 16:9 material, 448x336 for 4:3 material\n"
    "                        Bitrate 600kbs\n"
    "                 Audio: Max 2 channels - Quality 3\n"
    "\n"
    "  ketra          Video: 640x360 for 16:9 material, 640x480 for 4:3 material\n"
    "                        Quality 6\n"
    "                 Audio: Max 2 channels - Quality 3\n"
    "\n"
    "  ketra-stream   Video: 128x72 for 16:9 material, 128x96 for 4:3 material\n"
    "                 Audio: mono quality -1\n"
    "\n";

// Asking for the list ends the run with status 1, the same as an unknown name; what tells the two
// apart is standard error, which stays empty here.
TEST(PresetOption, InfoListsThePresets) {
  run_result r = run_program({"-p", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, documented_presets);
  // 755 is the length of the text above. The comparison before it already covers the program's
  // output, so this number guards the expected text itself: an edit made to both sides alike still
  // shows up here.
  EXPECT_EQ(r.out.size(), 755u);
  EXPECT_EQ(r.err, "");
}

// "Pro" differs from a real preset by its capital letter alone, so names are matched with their
// case. An empty name is treated as unknown too, not as a missing option. The message goes to
// standard error and the list to standard output, which is why both are compared.
TEST(PresetOption, UnknownNameListsThePresets) {
  for (const char *name : {"Pro", "fast", ""}) {
    run_result r = run_program({"--preset", name, "clip.avi"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "\nUnknown preset.\n\n") << name;
    EXPECT_EQ(r.out, documented_presets) << name;
  }
}

// One command line that must be refused. It holds no expected status, because the test expects 1
// for every case.
struct check_case {
  // The words after the program's name. Cases meant for a check that follows the output-name check
  // also name an input, such as clip.avi; without one, the missing-output message would come
  // first.
  std::vector<std::string> args;
  const char *message;  // the whole of standard error
};

// Adds nothing to the fixture: each case is a run of its own and shares no state with the others.
class ValueCheck : public ::testing::TestWithParam<check_case> {};

// The whole of standard error is compared, so a further warning fails the case as much as a wrong
// message does. Standard output must stay empty: a refused value prints no usage text.
TEST_P(ValueCheck, FailsWithItsMessage) {
  const check_case &c = GetParam();
  run_result r = run_program(c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.message);
  EXPECT_EQ(r.out, "");
}

// The numbers sit just outside the accepted ranges, such as 10.1 for a limit of 10, or are ones a
// plain range test can miss: nan fails every comparison, and 1e300 fits no integer or float. "-V
// 0.0004" is refused although it is above zero, while 0.4 is accepted further below. Most value
// cases name no input, so they also show that a value is judged before the output name is asked
// for.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ValueCheck,
    ::testing::Values(
        check_case{{"-v", "10.1"}, "Only values from 0 to 10 are valid for video quality.\n"},
        check_case{{"--videoquality", "-0.1"}, "Only values from 0 to 10 are valid for video quality.\n"},
        check_case{{"-V", "0"}, "Only positive values are allowed for video bitrate (in kb/s).\n"},
        check_case{{"-V", "0.0004"}, "Only positive values are allowed for video bitrate (in kb/s).\n"},
        check_case{{"-a", "-2.1"}, "Only values from -2 to 10 are valid for audio quality.\n"},
        check_case{{"-a", "10.5"}, "Only values from -2 to 10 are valid for audio quality.\n"},
        check_case{{"-a", "nan"}, "Only values from -2 to 10 are valid for audio quality.\n"},
        check_case{{"-a", "1e300"}, "Only values from -2 to 10 are valid for audio quality.\n"},
        check_case{{"-A", "-1"}, "Only values >0 are valid for audio bitrate.\n"},
        // Values beyond what the fields can hold fail their checks too.
        check_case{{"-v", "1e12"}, "Only values from 0 to 10 are valid for video quality.\n"},
        check_case{{"-v", "nan"}, "Only values from 0 to 10 are valid for video quality.\n"},
        check_case{{"-V", "1e12"}, "Only positive values are allowed for video bitrate (in kb/s).\n"},
        check_case{{"-A", "1e12"}, "Only values >0 are valid for audio bitrate.\n"},
        check_case{{"-K", "0"}, "Only values from 1 to 2147483647 are valid for keyframe interval.\n"},
        check_case{{"--keyint", "-5"}, "Only values from 1 to 2147483647 are valid for keyframe interval.\n"},
        check_case{{"-c", "0"}, "You can not have less than one audio channel.\n"},
        check_case{{"--croptop", "3"}, "Crop size `top' must be a multiple of 2.\n"},
        check_case{{"--cropbottom", "7"}, "Crop size `bottom' must be a multiple of 2.\n"},
        check_case{{"--cropleft", "-2"}, "Incorrect crop size `left'.\n"},
        check_case{{"--cropright", "-1"}, "Incorrect crop size `right'.\n"},
        check_case{{"--aspect", "0:1"},
                   "Invalid value `0:1' for --aspect: use W:H, W/H or a number, such as 16:9 or 1.78.\n"},
        check_case{{"--pixel-aspect", "0/1"},
                   "Invalid value `0/1' for --pixel-aspect: use W:H, W/H or a number, such as 16:9 or "
                   "1.78.\n"},
        // The two-pass file is opened after the checks of the names.
        check_case{{"--first-pass", "/no/such/dir/stats", "clip.avi"},
                   "Unable to open '/no/such/dir/stats' for twopass data\n"},
        check_case{{"--second-pass", "/no/such/stats", "clip.avi"},
                   "Unable to open '/no/such/stats' for twopass data\n"},
        check_case{{"--first-pass", "/no/such/dir/stats"},
                   "You have to specify an output file with -o output.ogv.\n"},
        check_case{{"-s", "00:00:1x", "-v", "5"},
                   "Invalid time `00:00:1x': use seconds or [[hh:]mm:]ss[.fraction].\n"},
        check_case{{"-e", "1:2:3:4"},
                   "Invalid time `1:2:3:4': use seconds or [[hh:]mm:]ss[.fraction].\n"},
        check_case{{"-s", "00:00:12", "-e", "00:00:10", "clip.avi"},
                   "End time has to be bigger than start time.\n"},
        // Checks after parsing.
        check_case{{"--seek-index", "--no-skeleton", "/no/such/input.avi"},
                   "ERROR: Cannot use --no-skeleton and --seek-index options together!\n"},
        check_case{{"-v", "5"}, "You have to specify an output file with -o output.ogv.\n"},
        check_case{{"-s", "10", "-e", "10", "clip.avi"}, "End time has to be bigger than start time.\n"},
        check_case{{"-s", "12", "-e", "10", "clip.avi"}, "End time has to be bigger than start time.\n"},
        check_case{{"--soft-target", "clip.avi"},
                   "Soft rate target (--soft-tagret) requested without a bitrate (-V).\n"},
        check_case{{"-d", "12", "clip.avi"}, "Buffer delay can only be used with target bitrate (-V).\n"},
        check_case{{"-k", "clip.avi"}, "You have to specify an output file with -o output.ogv.\n"},
        // When several checks fail, the first in their order speaks.
        check_case{{"--seek-index", "--no-skeleton", "-s", "10", "-e", "10"},
                   "ERROR: Cannot use --no-skeleton and --seek-index options together!\n"},
        check_case{{"-s", "10", "-e", "10", "--soft-target", "-d", "5"},
                   "You have to specify an output file with -o output.ogv.\n"},
        check_case{{"-s", "10", "-e", "10", "--soft-target", "-d", "5", "clip.avi"},
                   "End time has to be bigger than start time.\n"},
        check_case{{"--soft-target", "-d", "5", "clip.avi"},
                   "Soft rate target (--soft-tagret) requested without a bitrate (-V).\n"}),
    [](const auto &info) { return case_name(info.index, joined(info.param.args)); });

// Values that pass their check: the run goes on to the next check, here the
// missing output name.
class AcceptedValue : public ::testing::TestWithParam<std::vector<std::string>> {};

// The status is 1 for a refused value as well, so it is the message that proves the value was
// accepted. A case here must not name an input or an output, or the run would get past the check
// it is meant to stop at.
TEST_P(AcceptedValue, ReachesTheOutputNameCheck) {
  run_result r = run_program(GetParam());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, NO_OUTPUT);
}

// The limits themselves belong to the ranges: 0 and 10 for -v, -2 and 10 for -a, 1 for -K. In
// "--no-skeleton --seek-index --skeleton" the last option takes back the first, so the check for
// that conflict stays quiet. The vector type is spelled out because Values is a template and
// cannot deduce a type from a bare brace list.
INSTANTIATE_TEST_SUITE_P(
    Accepted, AcceptedValue,
    ::testing::Values(std::vector<std::string>{"-v", "10"}, std::vector<std::string>{"-v", "0"},
                      std::vector<std::string>{"-V", "0.4"}, std::vector<std::string>{"-A", "0"},
                      std::vector<std::string>{"-a", "-2"}, std::vector<std::string>{"-a", "10"},
                      std::vector<std::string>{"-K", "1"}, std::vector<std::string>{"--aspect", "0"},
                      std::vector<std::string>{"--croptop", "0", "--cropleft", "16"},
                      std::vector<std::string>{"--max_size", "640x480"},
                      std::vector<std::string>{"-N", "5"}, std::vector<std::string>{"-D", "x"},
                      std::vector<std::string>{"-p", "pro", "-v", "5"},
                      std::vector<std::string>{"--seek-index"},
                      std::vector<std::string>{"--no-skeleton", "--seek-index", "--skeleton"},
                      std::vector<std::string>{"--subtitles-ignore-non-utf8", "--nosound"},
                      std::vector<std::string>{"-s", "10"}),
    [](const auto &info) { return case_name(info.index, joined(info.param)); });

// An unknown option, an ambiguous prefix or a missing value stops the run at
// once (the output-name check after parsing is never reached).
TEST(OptionParser, UnknownOptionStopsTheRun) {
  // The valid "-v 5" after the unknown option would lead to the missing-output message if parsing
  // went on.
  run_result r = run_program({"--no-such-option", "-v", "5"});
  EXPECT_EQ(r.status, 1);
  // The message begins with the bare program name; a path in front of it would fail the
  // comparison.
  EXPECT_EQ(r.err, "brindlecaster: unrecognized option '--no-such-option'\nSee --help.\n");
}

// -v is the last word, so nothing is left to serve as its value. The message names a short option
// by its letter, without the dash.
TEST(OptionParser, MissingArgumentStopsTheRun) {
  run_result r = run_program({"-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brindlecaster: option requires an argument -- 'v'\nSee --help.\n");
}

TEST(OptionParser, AmbiguousPrefixStopsTheRun) {
  // "--nosy" fits --nosync alone and is accepted, so the error is about "--nos", which fits three
  // options. Options that begin with "--no-" do not count, because their next character is a dash.
  // The message lists the three in a fixed order, and a change of that order fails the test.
  run_result r = run_program({"--nosy", "--nos"});  // nosound, nosync, nosubtitles
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brindlecaster: option '--nos' is ambiguous; possibilities: '--nosync' "
                   "'--nosound' '--nosubtitles'\nSee --help.\n");
}

// A prefix is enough as long as one option fits it. "--o" would not do, since --optimize begins
// with it too.
TEST(OptionParser, UniquePrefixSelectsTheOption) {
  // --outp is --output: an output is known, so the run goes on to open the input.
  run_result r = run_program({"--outp", test_dir() + "/out.ogv", "/no/such/input.avi"});
  EXPECT_EQ(r.status, 1);
  // The missing input is reported, not the missing output, so the word after --outp was taken as
  // the output name. The message starts with a newline, which is part of the comparison.
  EXPECT_EQ(r.err, "\nFile `/no/such/input.avi' does not exist.\n");
}

// The two forms treat the next word differently. -k takes the path as its argument, which leaves
// the run without an input and ends it at the output-name check. --skeleton takes no argument, so
// the path stays the input; with an input named, no -o is needed, and the run goes on until it
// finds that the file does not exist.
TEST(OptionParser, ShortSkeletonConsumesAWordLongFormDoesNot) {
  run_result with_short = run_program({"-k", "/no/such/input.avi"});
  EXPECT_EQ(with_short.err, NO_OUTPUT);
  run_result with_long = run_program({"--skeleton", "/no/such/input.avi"});
  EXPECT_EQ(with_long.status, 1);
  EXPECT_EQ(with_long.err, "\nFile `/no/such/input.avi' does not exist.\n");
}

// After "--" the word "-v" is an input name. Read as an option it would end in the
// missing-argument message instead. The test relies on there being no file called "-v" in the
// directory the program runs in.
TEST(OptionParser, DoubleDashEndsTheOptions) {
  run_result r = run_program({"--", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nFile `-v' does not exist.\n");
}

}  // namespace
