/*
 * Walks the command line one option at a time and stores each value in the conversion options, the
 * run settings or the multiplexer state. parse_options asks next_option for a code, tries
 * handle_short_option first and passes what it does not know to handle_long_option. The small
 * converters in between turn text into checked values and end the run with a message when a value
 * does not fit, so a handler that goes on holds a usable one. Options act in the order given, so a
 * later one overwrites an earlier one in the same field. The two open functions at the end come
 * after parsing, since they may truncate the files they name.
 */
#include "run/options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/console_text.h"
#include "common/fatal.h"
#include "job/conversion_options.h"
#include "run/help_text.h"
#include "run/presets.h"
#include "subtitles/subtitles.h"
#include "oggmux/oggmux.h"

namespace {

// Codes of the long options without a short letter.
enum option_code {
  // These values share one number space with the letters that getopt_long returns and with its
  // error code '?' (63). A new code must stay clear of both: the small ones end at 54 and the
  // lowest letter in use, 'A', is 65.
  OPT_DEINTERLACE = 1,
  OPT_SOFT_TARGET = 2,
  OPT_TWO_PASS = 3,
  OPT_FIRST_PASS = 4,
  OPT_SECOND_PASS = 5,
  OPT_OPTIMIZE = 6,
  OPT_NOSYNC = 7,
  OPT_NOAUDIO = 8,
  OPT_NOVIDEO = 9,
  OPT_NOSUBTITLES = 10,
  OPT_NOMETADATA = 11,
  OPT_NO_OSHASH = 12,
  OPT_NO_UPSCALING = 13,
  OPT_CROPTOP = 14,
  OPT_CROPBOTTOM = 15,
  OPT_CROPRIGHT = 16,
  OPT_CROPLEFT = 17,
  OPT_ASPECT = 18,
  OPT_PIXEL_ASPECT = 19,
  OPT_MAX_SIZE = 20,
  OPT_INPUTFPS = 21,
  OPT_AUDIOSTREAM = 22,
  OPT_VIDEOSTREAM = 23,
  OPT_SUBTITLES = 24,
  OPT_SUBTITLES_ENCODING = 25,
  OPT_SUBTITLES_LANGUAGE = 26,
  OPT_SUBTITLES_CATEGORY = 27,
  OPT_SUBTITLES_IGNORE_NON_UTF8 = 28,
  OPT_FRONTEND = 30,
  OPT_FRONTENDFILE = 31,
  OPT_SPEEDLEVEL = 32,
  OPT_PP = 33,
  OPT_NO_SKELETON = 34,
  OPT_SEEK_INDEX = 35,
  OPT_INDEX_INTERVAL = 36,
  OPT_THEORA_INDEX_RESERVE = 37,
  OPT_VORBIS_INDEX_RESERVE = 38,
  OPT_KATE_INDEX_RESERVE = 39,
  OPT_INFO = 40,
  OPT_VERSION = 41,
  OPT_QUIET = 42,
  OPT_SERIAL = 43,
  OPT_NO_AUTOROTATE = 44,
  OPT_THREADS = 45,
  OPT_SUBTITLES_STRICT = 46,
  OPT_DRY_RUN = 47,
  OPT_SKELETON_VERSION = 48,
  OPT_NO_SEEK_INDEX = 49,
  OPT_COMMENT = 50,
  OPT_NO_CHAPTERS = 51,
  OPT_WEBVTT = 52,
  OPT_AUDIO_CODEC = 53,
  OPT_OPUS_INDEX_RESERVE = 54,
  OPT_METADATA_FIRST = 1000,  // + index into metadata_option_keys (above every letter)
};

// The position in this list ties a key to its option: the entry "license" in long_options returns
// 1000 + 6, and index 6 here is LICENSE. A key added or moved here needs the same change in the
// offsets there.
const char *const metadata_option_keys[] = {
    "ARTIST", "TITLE", "DATE", "LOCATION", "ORGANIZATION",
    "COPYRIGHT", "LICENSE", "CONTACT", "SOURCE HASH",
};

// An entry whose last field is a letter runs the same handler case as that short option.
// getopt_long also accepts any unambiguous prefix, so --seek stands for --seek-index, and a new
// name that begins alike can turn such a short form into an error. The row of nulls at the end is
// what stops the search.
const struct option long_options[] = {
    {"pid", required_argument, nullptr, 'P'},
    {"output", required_argument, nullptr, 'o'},
    {"skeleton", no_argument, nullptr, 'k'},
    {"format", required_argument, nullptr, 'f'},
    {"width", required_argument, nullptr, 'x'},
    {"height", required_argument, nullptr, 'y'},
    {"videoquality", required_argument, nullptr, 'v'},
    {"videobitrate", required_argument, nullptr, 'V'},
    {"audioquality", required_argument, nullptr, 'a'},
    {"audiobitrate", required_argument, nullptr, 'A'},
    {"keyint", required_argument, nullptr, 'K'},
    {"buf-delay", required_argument, nullptr, 'd'},
    {"samplerate", required_argument, nullptr, 'H'},
    {"channels", required_argument, nullptr, 'c'},
    {"gamma", required_argument, nullptr, 'G'},
    {"brightness", required_argument, nullptr, 'B'},
    {"contrast", required_argument, nullptr, 'C'},
    {"saturation", required_argument, nullptr, 'Z'},
    {"framerate", required_argument, nullptr, 'F'},
    {"preset", required_argument, nullptr, 'p'},
    {"nice", required_argument, nullptr, 'N'},
    {"starttime", required_argument, nullptr, 's'},
    {"endtime", required_argument, nullptr, 'e'},
    {"help", no_argument, nullptr, 'h'},
    {"no-overwrite", no_argument, nullptr, 'n'},
    {"dry-run", no_argument, nullptr, OPT_DRY_RUN},
    {"deinterlace", no_argument, nullptr, OPT_DEINTERLACE},
    {"no-autorotate", no_argument, nullptr, OPT_NO_AUTOROTATE},
    {"soft-target", no_argument, nullptr, OPT_SOFT_TARGET},
    {"two-pass", no_argument, nullptr, OPT_TWO_PASS},
    {"first-pass", required_argument, nullptr, OPT_FIRST_PASS},
    {"second-pass", required_argument, nullptr, OPT_SECOND_PASS},
    {"optimize", no_argument, nullptr, OPT_OPTIMIZE},
    {"nosync", no_argument, nullptr, OPT_NOSYNC},
    {"nosound", no_argument, nullptr, OPT_NOAUDIO},
    {"noaudio", no_argument, nullptr, OPT_NOAUDIO},
    {"novideo", no_argument, nullptr, OPT_NOVIDEO},
    {"nosubtitles", no_argument, nullptr, OPT_NOSUBTITLES},
    {"nometadata", no_argument, nullptr, OPT_NOMETADATA},
    {"no-oshash", no_argument, nullptr, OPT_NO_OSHASH},
    {"no-upscaling", no_argument, nullptr, OPT_NO_UPSCALING},
    {"croptop", required_argument, nullptr, OPT_CROPTOP},
    {"cropbottom", required_argument, nullptr, OPT_CROPBOTTOM},
    {"cropright", required_argument, nullptr, OPT_CROPRIGHT},
    {"cropleft", required_argument, nullptr, OPT_CROPLEFT},
    {"aspect", required_argument, nullptr, OPT_ASPECT},
    {"pixel-aspect", required_argument, nullptr, OPT_PIXEL_ASPECT},
    {"max_size", required_argument, nullptr, OPT_MAX_SIZE},
    {"inputfps", required_argument, nullptr, OPT_INPUTFPS},
    {"audiostream", required_argument, nullptr, OPT_AUDIOSTREAM},
    {"videostream", required_argument, nullptr, OPT_VIDEOSTREAM},
    {"subtitles", required_argument, nullptr, OPT_SUBTITLES},
    {"subtitles-encoding", required_argument, nullptr, OPT_SUBTITLES_ENCODING},
    {"subtitles-language", required_argument, nullptr, OPT_SUBTITLES_LANGUAGE},
    {"subtitles-category", required_argument, nullptr, OPT_SUBTITLES_CATEGORY},
    {"subtitles-ignore-non-utf8", no_argument, nullptr, OPT_SUBTITLES_IGNORE_NON_UTF8},
    {"subtitles-strict", no_argument, nullptr, OPT_SUBTITLES_STRICT},
    {"webvtt", no_argument, nullptr, OPT_WEBVTT},
    {"frontend", no_argument, nullptr, OPT_FRONTEND},
    {"frontendfile", required_argument, nullptr, OPT_FRONTENDFILE},
    {"speedlevel", required_argument, nullptr, OPT_SPEEDLEVEL},
    {"pp", required_argument, nullptr, OPT_PP},
    {"no-skeleton", no_argument, nullptr, OPT_NO_SKELETON},
    {"seek-index", no_argument, nullptr, OPT_SEEK_INDEX},
    {"no-seek-index", no_argument, nullptr, OPT_NO_SEEK_INDEX},
    {"skeleton-version", required_argument, nullptr, OPT_SKELETON_VERSION},
    {"index-interval", required_argument, nullptr, OPT_INDEX_INTERVAL},
    {"theora-index-reserve", required_argument, nullptr, OPT_THEORA_INDEX_RESERVE},
    {"vorbis-index-reserve", required_argument, nullptr, OPT_VORBIS_INDEX_RESERVE},
    {"kate-index-reserve", required_argument, nullptr, OPT_KATE_INDEX_RESERVE},
    {"opus-index-reserve", required_argument, nullptr, OPT_OPUS_INDEX_RESERVE},
    {"audio-codec", required_argument, nullptr, OPT_AUDIO_CODEC},
    {"info", no_argument, nullptr, OPT_INFO},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"quiet", no_argument, nullptr, OPT_QUIET},
    {"serial", required_argument, nullptr, OPT_SERIAL},
    {"threads", required_argument, nullptr, OPT_THREADS},
    {"artist", required_argument, nullptr, OPT_METADATA_FIRST + 0},
    {"title", required_argument, nullptr, OPT_METADATA_FIRST + 1},
    {"date", required_argument, nullptr, OPT_METADATA_FIRST + 2},
    {"location", required_argument, nullptr, OPT_METADATA_FIRST + 3},
    {"organization", required_argument, nullptr, OPT_METADATA_FIRST + 4},
    {"copyright", required_argument, nullptr, OPT_METADATA_FIRST + 5},
    {"license", required_argument, nullptr, OPT_METADATA_FIRST + 6},
    {"contact", required_argument, nullptr, OPT_METADATA_FIRST + 7},
    {"source-hash", required_argument, nullptr, OPT_METADATA_FIRST + 8},
    {"comment", required_argument, nullptr, OPT_COMMENT},
    {"no-chapters", no_argument, nullptr, OPT_NO_CHAPTERS},
    {nullptr, 0, nullptr, 0},
};

// Taken from the array itself, so the range check in handle_long_option follows when a key is
// added.
inline constexpr int METADATA_KEY_COUNT =
    static_cast<int>(sizeof metadata_option_keys / sizeof metadata_option_keys[0]);

// A scaled option value as int (rounded or truncated by the caller's choice of
// value). Values int cannot hold, NaN included, become INT_MIN, which every
// range check of these options rejects.
int option_int(double value) {
  // Casting a double outside the range of int is undefined behaviour, so the test comes before the
  // cast. It is written as a negated "inside" test because each comparison with NaN is false. For
  // example, -V 3000000 gives 3000000000, which is above 2147483647 and becomes INT_MIN.
  if (!(value >= INT_MIN && value <= INT_MAX)) return INT_MIN;
  return static_cast<int>(value);
}

// A value the option cannot take: the message names the option ("-x/--width",
// "--aspect") and the form it takes ("a number from 0 to 10").
[[noreturn]] void refuse_value(const char *option, const char *value, const char *form) {
  // The value is passed as an argument and never as the format, so a percent sign typed by the
  // user is printed as it is.
  fatal("Invalid value `%s' for %s: use %s.\n", value, option, form);
}

// A whole number from low to high; anything else is refused.
int whole_option(const char *option, const char *arg, long long low, long long high,
                 const char *form) {
  // A text that is no whole number and a number out of range get the same message. The cast to int
  // below loses nothing as long as the callers keep low and high within int, which is why the
  // limits must not be widened past INT_MIN and INT_MAX.
  const std::optional<long long> value = parse_whole_number(arg);
  if (!value || *value < low || *value > high) refuse_value(option, arg, form);
  return static_cast<int>(*value);
}

// A whole number for an option with a range check of its own.
int whole_number_option(const char *option, const char *arg, const char *form) {
  // Used where the caller has a message of its own for a number out of range: -K abc is refused
  // here, while -K 0 passes and gets the keyframe message in the caller.
  return whole_option(option, arg, INT_MIN, INT_MAX, form);
}

// A number for an option with a range check of its own (which refuses NaN).
double number_option(const char *option, const char *arg, const char *form) {
  // NaN and infinity pass this step, so each caller has to compare the result in a way that fails
  // for them, as option_int and bounded_number_option do.
  const std::optional<double> value = parse_number(arg);
  if (!value) refuse_value(option, arg, form);
  return *value;
}

// A number from low to high; anything else, NaN included, is refused.
double bounded_number_option(const char *option, const char *arg, double low, double high,
                             const char *form) {
  const double value = number_option(option, arg, form);
  // Both comparisons are false for NaN, so the negation refuses it; the form "value < low || value
  // > high" would let it through.
  if (!(value >= low && value <= high)) refuse_value(option, arg, form);
  return value;
}

// A frame rate: 0 keeps the input's own rate.
AVRational rate_option(const char *option, const char *arg) {
  const std::optional<AVRational> rate = parse_rational(arg);
  if (!rate) refuse_value(option, arg, "a rate such as 25, 29.97 or 30000:1001 (0: the input's own)");
  return *rate;
}

// An aspect ratio: "0" leaves it to the input; a ratio needs both sides.
AVRational aspect_option(const char *option, const char *arg) {
  const std::optional<AVRational> ratio = parse_rational(arg);
  // The separator tells a ratio from a single number once the parsed value no longer shows it. "0"
  // has no separator and is kept as the request to use the input's ratio, while "0:9" has one and
  // is refused for its zero numerator.
  const bool two_sides = std::strpbrk(arg, ":/") != nullptr;
  if (!ratio || (two_sides && ratio->num == 0))
    refuse_value(option, arg, "W:H, W/H or a number, such as 16:9 or 1.78");
  return *ratio;
}

// The largest side of a Theora frame: 16 bits of 16-pixel macroblocks.
inline constexpr int MAX_PICTURE_SIDE = 65535 * 16;

// The largest channel count a Vorbis stream can hold (one byte in its header).
inline constexpr int MAX_CHANNELS = 255;

// The highest sample rate taken; far above any real one.
inline constexpr int MAX_SAMPLE_RATE = 1000000;

// A later pass option replaces an earlier one. The file is opened only after
// the names have been checked against the input (open_twopass_file).
void set_twopass_mode(run_settings &settings, two_pass_mode mode, const char *name) {
  // Mode and name are set together so that no name of an earlier pass option is left behind:
  // --first-pass a followed by --two-pass ends with mode both and an empty name.
  settings.two_pass = mode;
  settings.twopass_name = name;
}

// Takes effect during parsing, not at the end. nice() adds to the current value, so -N 5 given
// twice asks for 10 in all. A failure leaves only a note and the run goes on. errno is cleared
// first because nice() sets it only when it fails, and an old value would look like an error.
void set_niceness(int increment) {
  if (increment == 0) return;
  errno = 0;
  // nice() may legitimately return -1, so the error shows only in errno.
  if (nice(increment) == -1 && errno != 0)
    write_console_note("Error setting `%d' for niceness.", increment);
}

// Handles the options that have a short letter; false when code is not one.
bool handle_short_option(int code, const char *arg, conversion_options &options, oggmux_state &mux,
                         run_settings &settings) {
  // Codes without a case here return false, which sends them on to handle_long_option. Long
  // options that map to a letter, such as --width, end up here as well.
  switch (code) {
  // A longer text is cut to the limit and not refused; the same holds for the output name below
  // and for --pp.
  case 'P': settings.pid_file.assign(arg, std::min(std::strlen(arg), MAX_SHORT_TEXT_LENGTH)); break;
  case 'o':
    settings.output_name.assign(arg, std::min(std::strlen(arg), MAX_NAME_LENGTH));
    // Kept apart from the name so that later code can tell that -o was given without looking at
    // the text.
    settings.output_given = true;
    break;
  case 'n': settings.no_overwrite = true; break;
  case 'k':
    settings.mux.with_skeleton = true;
    settings.skeleton_named = true;
    break;
  case 'f': settings.forced_format = av_find_input_format(arg); break;
  case 'x':
    // The limit in the message is MAX_PICTURE_SIDE written out (65535 * 16 = 1048560), here and
    // for the height; the texts must change with the constant.
    options.picture_width = whole_option("-x/--width", arg, 0, MAX_PICTURE_SIDE,
                                     "a width in pixels from 1 to 1048560, or 0 for the input's");
    break;
  case 'y':
    options.picture_height = whole_option("-y/--height", arg, 0, MAX_PICTURE_SIDE,
                                      "a height in pixels from 1 to 1048560, or 0 for the input's");
    break;
  case 'v':
    // Maps the scale of 0 to 10 onto whole steps from 0 to 63: -v 7 gives 44.1, which is rounded
    // to 44, and -v 10 gives 63. A number too large for int arrives as INT_MIN and fails the lower
    // bound below.
    options.video_quality =
        option_int(std::rint(number_option("-v/--videoquality", arg, "a number from 0 to 10") * 6.3));
    if (options.video_quality < 0 || options.video_quality > 63)
      fatal("Only values from 0 to 10 are valid for video quality.\n");
    break;
  case 'V':
    // Converts kb/s to bits per second, rounded: 1.5 becomes 1500. The check below works on the
    // result, so 0.0004, which rounds to 0, is refused too.
    options.video_bitrate = option_int(
        std::rint(number_option("-V/--videobitrate", arg, "a bit rate in kb/s above 0") * 1000));
    if (options.video_bitrate <= 0)
      fatal("Only positive values are allowed for video bitrate (in kb/s).\n");
    break;
  case 'a': {
    double quality = number_option("-a/--audioquality", arg, "a number from -2 to 10");
    // Written so that a value that is not a number ("nan") fails as well.
    if (!(quality >= -2 && quality <= 10)) fatal("Only values from -2 to 10 are valid for audio quality.\n");
    // Quality and bit rate exclude each other. Each of -a and -A writes both fields, so the later
    // option decides: -a clears the bit rate, and -A puts a mark in the quality field. Setting
    // only one field would leave two modes asked for at once.
    options.audio_quality = static_cast<float>(quality);
    options.audio_bitrate = 0;
    break;
  }
  case 'A':
    // Unlike the video bit rate, the result is cut and not rounded: 64.0009 gives 64000. A value
    // beyond int becomes INT_MIN and is caught by the check for negative values.
    options.audio_bitrate =
        option_int(number_option("-A/--audiobitrate", arg, "a bit rate in kb/s, 0 or more") * 1000);
    if (options.audio_bitrate < 0) fatal("Only values >0 are valid for audio bitrate.\n");
    options.audio_quality = AUDIO_BITRATE_MODE_MARK;
    break;
  case 'K':
    options.keyint = whole_number_option("-K/--keyint", arg, "a whole number from 1 to 2147483647");
    if (options.keyint < 1) fatal("Only values from 1 to 2147483647 are valid for keyframe interval.\n");
    break;
  case 'd':
    options.buf_delay = whole_option("-d/--buf-delay", arg, 0, INT_MAX, "a whole number of frames, 0 or more");
    break;
  case 'H':
    options.sample_rate = whole_option("-H/--samplerate", arg, 1, MAX_SAMPLE_RATE,
                                   "a sample rate in Hz from 1 to 1000000");
    break;
  case 'c':
    // Three outcomes with two kinds of message: "abc" is refused by the converter, 0 gets the
    // sentence about too few channels, and 256 goes to refuse_value with the range.
    options.channels = whole_number_option("-c/--channels", arg, "a whole number of channels from 1 to 255");
    if (options.channels < 1) fatal("You can not have less than one audio channel.\n");
    if (options.channels > MAX_CHANNELS)
      refuse_value("-c/--channels", arg, "a whole number of channels from 1 to 255");
    break;
  // The ranges in which the corrections act (outside them they would do nothing).
  case 'G': options.video_gamma = bounded_number_option("-G/--gamma", arg, 0.01, 100, "a number from 0.01 to 100"); break;
  case 'B': options.video_bright = bounded_number_option("-B/--brightness", arg, -1, 1, "a number from -1 to 1"); break;
  case 'C': options.video_contrast = bounded_number_option("-C/--contrast", arg, 0.01, 100, "a number from 0.01 to 100"); break;
  case 'Z': options.video_saturation = bounded_number_option("-Z/--saturation", arg, 0, 100, "a number from 0 to 100"); break;
  case 'F': options.framerate = rate_option("-F/--framerate", arg); break;
  // The preset works on the options gathered so far, so its place on the command line matters: an
  // option after -p overwrites what the preset put in the same field.
  case 'p': apply_preset(options, arg, mux.frontend); break;
  case 'N': set_niceness(whole_number_option("-N/--nice", arg, "a whole number")); break;
  case 's': options.start_time = parse_time_option(arg); break;
  case 'e': options.end_time = parse_time_option(arg); break;
  // print_usage ends the process, so control does not run on into the next case.
  case 'h': print_usage();
  // Accepted together with its argument and without effect, so that a command line which has it
  // does not fail.
  case 'D': break;
  default: return false;
  }
  return true;
}

// --<codec>-index-reserve BYTES.
void set_index_reserve(run_settings &settings, ogg_codec codec, const char *option, const char *arg) {
  // The array has one slot for each codec, found through codec_index, so reserves for different
  // codecs stand side by side and only a repeated option for the same codec replaces its value.
  settings.mux.index_reserve[codec_index(codec)] =
      whole_option(option, arg, 0, INT_MAX, "a whole number of bytes, 0 or more");
  // Keeps the name of the latest index option only, as --index-interval does too. The callers pass
  // string literals, so the text stays valid for the whole run.
  settings.index_option_given = option;
}

// Compares the whole text, so "3.0" is refused although it names the same version. No return is
// needed at the end, since refuse_value does not come back.
skeleton_version skeleton_version_option(const char *arg) {
  if (std::strcmp(arg, "3") == 0) return skeleton_version::v3;
  if (std::strcmp(arg, "4") == 0) return skeleton_version::v4;
  refuse_value("--skeleton-version", arg, "4 (the default) or 3 (3.0, or 3.3 with --seek-index)");
}

// --comment KEY=VALUE: the key as a comment header names a field (one or more
// ASCII characters from space to '}', '=' aside), the value any text.
void add_comment_option(conversion_options &options, const char *arg) {
  // Splits at the first '=', so the value may hold more of them: "A=b=c" gives the key "A" and the
  // value "b=c", and "A=" gives an empty value. The test for an empty key is needed because all_of
  // is true for an empty range. Bytes above 0x7F fail the range whether char is signed (negative)
  // or unsigned (above 0x7D).
  const char *equals = std::strchr(arg, '=');
  const bool key_valid = equals && equals != arg && std::all_of(arg, equals, [](char c) {
    return c >= 0x20 && c <= 0x7D;
  });
  if (!key_valid)
    refuse_value("--comment", arg,
                 "KEY=VALUE, the KEY one or more ASCII characters from space to '}' without '='");
  options.comment_options.add(std::string(arg, equals), equals + 1);
}

// A crop option: a whole number (negative and odd sizes have their own messages).
int crop_option(const char *option, const char *side, const char *arg) {
  // Negative and odd sizes do not return from parse_crop, so an empty result means only that the
  // text was no whole number.
  const std::optional<int> size = parse_crop(side, arg);
  if (!size) refuse_value(option, arg, "an even number of pixels, 0 or more");
  return *size;
}

// Gets the codes handle_short_option did not take. For an option without an argument arg is an
// empty string, so it can be handed on but says nothing.
void handle_long_option(int code, const char *arg, conversion_options &options, oggmux_state &mux,
                        run_settings &settings) {
  switch (code) {
  case OPT_DEINTERLACE: options.deinterlace = 1; break;
  case OPT_NO_AUTOROTATE: options.no_autorotate = 1; break;
  case OPT_SOFT_TARGET: options.soft_target = 1; break;
  case OPT_TWO_PASS: set_twopass_mode(settings, two_pass_mode::both, ""); break;
  case OPT_FIRST_PASS: set_twopass_mode(settings, two_pass_mode::first_pass_only, arg); break;
  case OPT_SECOND_PASS: set_twopass_mode(settings, two_pass_mode::second_pass_only, arg); break;
  // Writes the same field as --speedlevel, so --optimize equals --speedlevel 0 and the later of
  // the two holds.
  case OPT_OPTIMIZE: options.speed_level = 0; break;
  case OPT_NOSYNC: options.sync = 0; break;
  case OPT_NOAUDIO: options.disable_audio = 1; break;
  case OPT_NOVIDEO: options.disable_video = 1; break;
  case OPT_NOSUBTITLES: options.disable_subtitles = 1; break;
  case OPT_NOMETADATA: options.disable_metadata = 1; break;
  case OPT_NO_OSHASH:
    options.disable_oshash = 1;
    options.source_hash = "0000000000000000";
    break;
  case OPT_NO_UPSCALING: options.no_upscaling = 1; break;
  case OPT_CROPTOP: options.crop_top = crop_option("--croptop", "top", arg); break;
  case OPT_CROPBOTTOM: options.crop_bottom = crop_option("--cropbottom", "bottom", arg); break;
  case OPT_CROPRIGHT: options.crop_right = crop_option("--cropright", "right", arg); break;
  case OPT_CROPLEFT: options.crop_left = crop_option("--cropleft", "left", arg); break;
  case OPT_ASPECT: options.frame_aspect = aspect_option("--aspect", arg); break;
  case OPT_PIXEL_ASPECT: options.user_pixel_aspect = aspect_option("--pixel-aspect", arg); break;
  case OPT_MAX_SIZE: {
    // One number counts for both sides: "640" gives a box of 640 by 640.
    const std::optional<max_size_box> box = parse_max_size(arg);
    if (!box) refuse_value("--max_size", arg, "WxH, such as 640x480, or one number for both sides");
    options.max_size_width = box->width;
    options.max_size_height = box->height;
    break;
  }
  case OPT_INPUTFPS: options.input_fps = rate_option("--inputfps", arg); break;
  // Whether the input has the stream is known once it is open.
  case OPT_AUDIOSTREAM:
    options.audiostream = whole_option("--audiostream", arg, 0, INT_MAX, "a stream number, 0 or more");
    break;
  case OPT_VIDEOSTREAM:
    options.videostream = whole_option("--videostream", arg, 0, INT_MAX, "a stream number, 0 or more");
    break;
  case OPT_SUBTITLES:
    set_subtitle_file(options, arg);
    options.subtitles_named = true;
    break;
  case OPT_SUBTITLES_ENCODING: handle_subtitle_encoding_option(options, arg, mux.frontend); break;
  case OPT_SUBTITLES_LANGUAGE: handle_subtitle_language_option(options, arg, mux.frontend); break;
  case OPT_SUBTITLES_CATEGORY: handle_subtitle_category_option(options, arg, mux.frontend); break;
  case OPT_SUBTITLES_IGNORE_NON_UTF8: options.ignore_non_utf8 = 1; break;
  case OPT_SUBTITLES_STRICT: options.subtitles_strict = 1; break;
  case OPT_WEBVTT: options.webvtt = 1; break;
  case OPT_FRONTEND:
    oggmux_use_frontend(mux, stdout);  // at once: a failed option after it is told there
    // Drops the name of an earlier --frontendfile; otherwise open_frontend_file would later
    // replace stdout with that file.
    settings.frontend_file.clear();
    break;
  case OPT_FRONTENDFILE:
    // Opened once the name has been checked against the input.
    oggmux_use_frontend(mux, nullptr);
    settings.frontend_file = arg;
    break;
  case OPT_SPEEDLEVEL:
    options.speed_level = whole_option("--speedlevel", arg, 0, INT_MAX, "a whole number, 0 or more");
    break;
  case OPT_PP:
    // The exact word "help" prints the list and ends the process, so it is never stored as a mode.
    if (std::strcmp(arg, "help") == 0) print_pp_help();
    options.pp_mode.assign(arg, std::min(std::strlen(arg), MAX_SHORT_TEXT_LENGTH));
    break;
  // Clears only the switch that -k sets. skeleton_named stays as it was, so a Skeleton option
  // given earlier is still on record.
  case OPT_NO_SKELETON: settings.mux.with_skeleton = false; break;
  // Of --seek-index and --no-seek-index the later one holds.
  case OPT_SEEK_INDEX:
    // Both flags are written each time. With neither option given they keep their initial values,
    // which lets "not said" differ from an explicit yes or no.
    settings.mux.with_seek_index = true;
    settings.mux.without_seek_index = false;
    settings.skeleton_named = true;  // the index lives in the Skeleton
    break;
  case OPT_NO_SEEK_INDEX:
    settings.mux.without_seek_index = true;
    settings.mux.with_seek_index = false;
    break;
  case OPT_SKELETON_VERSION:
    settings.mux.skeleton = skeleton_version_option(arg);
    settings.skeleton_version_given = true;
    settings.skeleton_named = true;
    break;
  case OPT_COMMENT: add_comment_option(options, arg); break;
  case OPT_NO_CHAPTERS: options.disable_chapters = 1; break;
  case OPT_INDEX_INTERVAL:
    settings.index_option_given = "--index-interval";
    settings.mux.index_interval =
        whole_option("--index-interval", arg, 0, INT_MAX, "a whole number of milliseconds, 0 or more");
    break;
  case OPT_THEORA_INDEX_RESERVE:
    set_index_reserve(settings, ogg_codec::theora, "--theora-index-reserve", arg);
    break;
  case OPT_VORBIS_INDEX_RESERVE:
    set_index_reserve(settings, ogg_codec::vorbis, "--vorbis-index-reserve", arg);
    break;
  case OPT_KATE_INDEX_RESERVE:
    set_index_reserve(settings, ogg_codec::kate, "--kate-index-reserve", arg);
    break;
  case OPT_OPUS_INDEX_RESERVE:
    set_index_reserve(settings, ogg_codec::opus, "--opus-index-reserve", arg);
    break;
  case OPT_AUDIO_CODEC: {
    const std::optional<audio_codec> codec = audio_codec_named(arg);
    if (!codec) refuse_value("--audio-codec", arg, "vorbis or opus");
    options.audio_codec_choice = *codec;
    break;
  }
  case OPT_INFO: settings.info_mode = true; break;
  case OPT_DRY_RUN: settings.dry_run = true; break;
  case OPT_VERSION: print_version();
  case OPT_QUIET: settings.mux.quiet = true; break;
  case OPT_SERIAL: {
    // The serial uses the full unsigned 32 bits, so it needs a parser of its own: whole_option
    // stops at 2147483647 and could not take 4294967295.
    const std::optional<uint32_t> serial = parse_serial(arg);
    if (!serial) fatal("Only values from 0 to 4294967295 are valid for the serial number.\n");
    settings.mux.first_serial = *serial;
    break;
  }
  case OPT_THREADS: {
    const std::optional<int> threads = parse_thread_count(arg);
    if (!threads) fatal("Only values from 0 to %d are valid for --threads.\n", MAX_THREADS);
    options.threads = *threads;
    break;
  }
  default:
    // The bounds keep the index inside metadata_option_keys: with nine keys the codes 1000 to 1008
    // are taken, and --title (1001) adds its argument under TITLE.
    if (code >= OPT_METADATA_FIRST && code < OPT_METADATA_FIRST + METADATA_KEY_COUNT)
      options.comments.add(metadata_option_keys[code - OPT_METADATA_FIRST], arg);
    break;
  }
}

}  // namespace

namespace {

// The next option, with getopt_long's own diagnostic of an option it refuses
// caught instead of printed: the run ends with it (and a front-end hears of
// it). glibc's stderr is an ordinary variable, so its diagnostic can be
// written into memory while the call lasts.
int next_option(int argc, char **argv, std::string &diagnostic) {
  // Both are filled in by the memory stream, and their values are reliable only after it is
  // flushed or closed. That is why fclose comes before the text is copied, and why the buffer is
  // freed here afterwards.
  char *text = nullptr;
  size_t size = 0;
  FILE *capture = open_memstream(&text, &size);
  FILE *const standard_error = stderr;
  // The swap holds for the whole process, so it must stay as short as this one call. If the stream
  // could not be made, getopt_long prints to the real stderr and the diagnostic stays empty.
  if (capture) stderr = capture;
  const int code = getopt_long(argc, argv, SHORT_OPTIONS, long_options, nullptr);
  if (capture) {
    // Put back before the capture is closed, so that stderr at no time points to a closed stream.
    stderr = standard_error;
    std::fclose(capture);
  }
  diagnostic.assign(text ? text : "", text ? size : 0);
  std::free(text);
  return code;
}

// An unknown option, an ambiguous prefix or a missing value: getopt_long's
// words, under the program's name, and where to look.
[[noreturn]] void refuse_option(const char *program, std::string diagnostic) {
  // getopt_long starts its message with argv[0], so program must be that same string for the
  // prefix to match. "./prog: unrecognized option '--foo'" is cut to "unrecognized option
  // '--foo'"; a message without the prefix is left whole.
  const std::string prefix = std::string(program) + ": ";
  if (diagnostic.compare(0, prefix.size(), prefix) == 0) diagnostic.erase(0, prefix.size());
  // Covers the case where nothing was captured, and also makes the call of back() below valid,
  // which needs a text that is not empty. The line end is ensured because the hint about --help
  // follows directly.
  if (diagnostic.empty()) diagnostic = "invalid option\n";
  if (diagnostic.back() != '\n') diagnostic += '\n';
  fatal("brindlecaster: %sSee --help.\n", diagnostic.c_str());
}

}  // namespace

// getopt_long keeps its position in global variables, so this is meant to run once per process.
// The diagnostic string is reused and overwritten on each round.
void parse_options(int argc, char **argv, conversion_options &options, oggmux_state &mux,
                   run_settings &settings) {
  int code;
  std::string diagnostic;
  while ((code = next_option(argc, argv, diagnostic)) != -1) {
    // Checked before the handlers, because handle_long_option passes over a code it does not know
    // without a word.
    if (code == '?') refuse_option(argv[0], diagnostic);
    // optarg is null for options without an argument; the empty string lets the handlers use
    // strlen and strcmp without a test.
    const char *arg = optarg ? optarg : "";
    if (!handle_short_option(code, arg, options, mux, settings))
      handle_long_option(code, arg, options, mux, settings);
  }
}

// Call it after parse_options and after the name has been compared with the input: mode "w"
// empties an existing file at once. Without a name the stream set during parsing, such as stdout
// for --frontend, is left alone.
void open_frontend_file(oggmux_state &mux, const run_settings &settings) {
  if (!settings.frontend_file.empty())
    oggmux_use_frontend(mux, std::fopen(settings.frontend_file.c_str(), "w"));
}

// The caller owns the returned file; it is empty when no two-pass mode was chosen.
file_ptr open_twopass_file(const run_settings &settings) {
  const two_pass_mode mode = settings.two_pass;
  file_ptr file;
  // A dry run of --first-pass leaves the named file as it is.
  if (mode == two_pass_mode::both || (mode == two_pass_mode::first_pass_only && settings.dry_run)) {
    // tmpfile opens for both writing and reading, so one stream can take the data of the first
    // pass and give it back to the second, and the file vanishes when it is closed.
    file.reset(std::tmpfile());
    if (!file) fatal("Unable to open temporary file for twopass data\n");
  } else if (mode != two_pass_mode::none) {
    const char *name = settings.twopass_name.c_str();
    // "wb" empties an existing file, "rb" needs one to be there. A dry run of --second-pass comes
    // here too, since reading leaves the file unchanged.
    file.reset(std::fopen(name, mode == two_pass_mode::first_pass_only ? "wb" : "rb"));
    if (!file) fatal("Unable to open '%s' for twopass data\n", name);
  }
  return file;
}
