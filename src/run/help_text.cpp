/*
 * Prints the program's usage, its version report or the postprocessing filter list, and ends the
 * process after each. The three entry points follow one pattern: write to standard output, then
 * call end_process, so control does not come back to the caller. The usage and the examples are
 * fixed text that goes out unformatted, while the version report is put together at run time from
 * what the linked libraries say about themselves. libogg is the exception, its version being fixed
 * when the program is built. No state is kept between calls.
 */
#include "run/help_text.h"

#include <kate/kate.h>
#include <opus.h>
#include <theora/codec.h>
#include <vorbis/codec.h>

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libpostproc/postprocess.h>
}

#include "common/fatal.h"
#include "common/version.h"

namespace {

// One string joined from adjacent literals, so each piece has to carry its own newline. The ranges
// and defaults are typed out here, not taken from the code that applies them: a changed default
// needs its line edited too. Percent signs stand undoubled, as in %d[x%d], because the text is not
// used as a format. The Opus figures follow from their rules: 5.1 counts two surround channels, 96
// + 2 * 16 = 128, and 7.1 four, 96 + 4 * 16 = 160; quality 10 multiplies the default rate by (5 +
// 10) / 6 = 2.5.
const char usage_text[] =
    "  Usage: brindlecaster [options] input\n"
    "\n"
    "General output options:\n"
    "  -o, --output           alternative output filename; without it the output\n"
    "                         is the input's name with .ogv, or .oga for audio only\n"
    "                         (.ogg with --no-skeleton and no subtitles; .opus\n"
    "                         for Opus alone, without --skeleton or subtitles)\n"
    "  -n, --no-overwrite     convert nothing when the output file exists; without\n"
    "                         it the file is replaced once the run succeeds\n"
    "      --dry-run          open the input and choose its streams as a conversion\n"
    "                         would, print the name of the output it would write\n"
    "                         and stop: nothing is written\n"
    "      --no-skeleton      disables ogg skeleton metadata output\n"
    "      --skeleton-version <n>  4 (default): Skeleton 4.0, tracks with role, name\n"
    "                         and language, a keyframe index in regular files;\n"
    "                         3: Skeleton 3.0 as before (3.3 with --seek-index)\n"
    "      --seek-index       enables keyframe index in skeleton track (warns when\n"
    "                         the output cannot take one)\n"
    "      --no-seek-index    no keyframe index in the skeleton track\n"
    "      --serial <n>       serial number of the first Ogg stream (the others\n"
    "                         follow), so that runs write identical files\n"
    "  -s, --starttime        start encoding at this time (in sec.)\n"
    "  -e, --endtime          end encoding at this time (in sec.)\n"
    "  -p, --preset           encode file with preset.\n"
    "                          Right now there is preview, pro, clipcrate, ketra\n"
    "                          and ketra-stream. Run 'brindlecaster -p info' for\n"
    "                          more informations\n"
    "\n"
    "Video output options:\n"
    "  -v, --videoquality     [0 to 10] encoding quality for video (default: 6)\n"
    "                                   use higher values for better quality\n"
    "  -V, --videobitrate     encoding bitrate for video (kb/s)\n"
    "      --soft-target      Use a large reservoir and treat the rate\n"
    "                         as a soft target; rate control is less\n"
    "                         strict but resulting quality is usually\n"
    "                         higher/smoother overall. Soft target also\n"
    "                         allows an optional -v setting to specify\n"
    "                         a minimum allowed quality.\n"
    "\n"
    "      --two-pass         Compress input using two-pass rate control\n"
    "                         This option requires that the input to the\n"
    "                         to the encoder is seekable and performs\n"
    "                         both passes automatically.\n"
    "\n"
    "      --first-pass <filename> Perform first-pass of a two-pass rate\n"
    "                         controlled encoding, saving pass data to\n"
    "                         <filename> for a later second pass\n"
    "\n"
    "      --second-pass <filename> Perform second-pass of a two-pass rate\n"
    "                         controlled encoding, reading first-pass\n"
    "                         data from <filename>.  The first pass\n"
    "                         data must come from a first encoding pass\n"
    "                         using identical input video to work\n"
    "                         properly.\n"
    "\n"
    "      --optimize         optimize video output filesize (slower)\n"
    "                         (same as speedlevel 0)\n"
    "      --speedlevel       encoding is faster with higher values\n"
    "                         the cost is quality and bandwidth\n"
    "                         - 0: Slowest (best)\n"
    "                         - 1: Enable early skip (default)\n"
    "                         - 2: Disable motion compensation\n"
    "      --threads <n>      video encoders at once, each on a segment of the\n"
    "                         video: 0 (default) one per core, 1 one encoder;\n"
    "                         by default no more than fit in about three\n"
    "                         times the memory of one encoder: 3 at 4K,\n"
    "                         5 at 1080p, 7 at 720p\n"
    "  -x, --width            scale to given width (in pixels)\n"
    "  -y, --height           scale to given height (in pixels)\n"
    "      --max_size         scale output frame to be within box of \n"
    "                         given size, height optional (%d[x%d], i.e. 640x480)\n"
    "      --aspect           define frame aspect ratio: i.e. 4:3 or 16:9\n"
    "      --pixel-aspect     define pixel aspect ratio: i.e. 1:1 or 4:3,\n"
    "                         overwrites frame aspect ratio\n"
    "  -F, --framerate        output framerate e.g 25:2 or 16\n"
    "      --croptop, --cropbottom, --cropleft, --cropright\n"
    "                         crop input by given pixels before resizing\n"
    "  -K, --keyint           [1 to 2147483647] keyframe interval (default: 64)\n"
    "  -d --buf-delay <n>     Buffer delay (in frames). Longer delays\n"
    "                         allow smoother rate adaptation and provide\n"
    "                         better overall quality, but require more\n"
    "                         client side buffering and add latency. The\n"
    "                         default value is the keyframe interval for\n"
    "                         one-pass encoding (or somewhat larger if\n"
    "                         --soft-target is used) and infinite for\n"
    "                         two-pass encoding. (only works in bitrate mode)\n"
    "      --no-upscaling     only scale video or resample audio if input is\n"
    "                         bigger than provided parameters\n"
    "\n"
    "Video transfer options:\n"
    "  --pp                   Video Postprocessing, denoise, deblock, deinterlacer\n"
    "                          use --pp help for a list of available filters.\n"
    "  -C, --contrast         [0.1 to 10.0] contrast correction (default: 1.0)\n"
    "                          Note: lower values make the video darker.\n"
    "  -B, --brightness       [-1.0 to 1.0] brightness correction (default: 0.0)\n"
    "                          Note: lower values make the video darker.\n"
    "  -G, --gamma            [0.1 to 10.0] gamma correction (default: 1.0)\n"
    "                          Note: lower values make the video darker.\n"
    "  -Z, --saturation       [0.1 to 10.0] saturation correction (default: 1.0)\n"
    "                          Note: lower values make the video grey.\n"
    "\n"
    "Audio output options:\n"
    "      --audio-codec      vorbis or opus (default: vorbis); Opus is always\n"
    "                          48000 Hz (-H is ignored), at most 8 channels\n"
    "                          (more are mixed down to 7.1), 20 ms frames\n"
    "  -a, --audioquality     [-2 to 10] encoding quality for audio (default: 1)\n"
    "                                    use higher values for better quality\n"
    "                          Opus: the default bit rate times (5 + n) / 6\n"
    "  -A, --audiobitrate     [32 to 500] encoding bitrate for audio (kb/s)\n"
    "                          Opus: 6 to 510 (at most 300 per channel);\n"
    "                          default 64 for mono, else 96 plus 16 for each\n"
    "                          surround channel: 96 stereo, 128 5.1, 160 7.1\n"
    "  -c, --channels         set number of output channels\n"
    "  -H, --samplerate       set output samplerate (in Hz)\n"
    "      --noaudio          disable audio from input\n"
    "      --novideo          disable video from input\n"
    "\n"
    "Input options:\n"
    "      --deinterlace      force deinterlace, otherwise only material\n"
    "                          marked as interlaced will be deinterlaced\n"
    "      --no-autorotate    keep the stored orientation of pictures the\n"
    "                          input says to turn for display\n"
    "  -f, --format           specify input format\n"
    "      --inputfps fps     override input fps\n"
    "      --audiostream id   by default the first audio stream is selected,\n"
    "                          use this to select another audio stream\n"
    "      --videostream id   by default the first video stream is selected,\n"
    "                          use this to select another video stream\n"
    "      --nosync           do not use A/V sync from input container.\n"
    "                         try this if you have issues with A/V sync\n"
    "Subtitles options:\n"
    "      --subtitles file                 use subtitles from the given file (SubRip, WebVTT,\n"
    "                                       ASS/SSA or another text subtitle format)\n"
    "      --subtitles-encoding encoding    set encoding of the subtitles file\n"
    "             supported are all encodings supported by iconv (see iconv help for list)\n"
    "      --subtitles-language language    set subtitles language (de, en_GB, etc)\n"
    "      --subtitles-category category    set subtitles category (default \"subtitles\")\n"
    "      --subtitles-ignore-non-utf8      ignores any non UTF-8 sequence in UTF-8 text\n"
    "      --subtitles-strict               stop when a subtitles file gives no subtitles\n"
    "                                       (otherwise a warning, and the run goes on)\n"
    "      --webvtt                         each subtitle track also as NAME.LANG.vtt\n"
    "                                       beside the output, for web browsers\n"
    "      --nosubtitles                    disables subtitles from input\n"
    "\n"
    "Metadata options:\n"
    "      --artist           Name of artist (director)\n"
    "      --title            Title\n"
    "      --date             Date\n"
    "      --location         Location\n"
    "      --organization     Name of organization (studio)\n"
    "      --copyright        Copyright\n"
    "      --license          License\n"
    "      --contact          Contact link\n"
    "      --comment KEY=VALUE  adds the comment to every stream (repeatable)\n"
    "      --nometadata       disables metadata from input\n"
    "      --no-chapters      disables chapters from input\n"
    "      --no-oshash        do not include oshash of source file(SOURCE_OSHASH)\n"
    "\n"
    "Keyframe indexing options:\n"
    "      --index-interval <n>         set minimum distance between indexed keyframes\n"
    "                                   to <n> ms (default: 2000)\n"
    "      --theora-index-reserve <n>   reserve <n> bytes for theora keyframe index\n"
    "      --vorbis-index-reserve <n>   reserve <n> bytes for vorbis keyframe index\n"
    "      --kate-index-reserve <n>     reserve <n> bytes for kate keyframe index\n"
    "      --opus-index-reserve <n>     reserve <n> bytes for opus keyframe index\n"
    "\n"
    "Other options:\n"
    "      --nice n           set niceness to n\n"
    "  -P, --pid fname        write the process' id to a file\n"
    "  -h, --help             this message\n"
    "      --version          print the version of the program and of its libraries\n"
    "      --quiet            print only warnings and errors\n"
    "      --info             output json info about input file, use -o to save json to file\n"
    "      --frontend         progress and the result as JSON lines on standard output,\n"
    "                         for front-end programs\n"
    "      --frontendfile <file> the same JSON lines written to <file>\n";

// Seven examples; host, port, password and mount point are placeholders.
const char examples_text[] =
    "Examples:\n"
    "  brindlecaster videoclip.avi (will write output to videoclip.ogv)\n"
    "\n"
    "  brindlecaster videoclip.avi --subtitles subtitles.srt -o out.ogv\n"
    "\n"
    "  cat something.dv | brindlecaster -f dv -o output.ogv -\n"
    "\n"
    "  Encode a series of images:\n"
    "    brindlecaster frame%06d.png -o output.ogv\n"
    "\n"
    "  Live streaming from V4L Device:\n"
    "    brindlecaster /dev/video0 -f video4linux2 --inputfps 15 -x 160 -y 128 \\\n"
    "       -o - | oggfwd stream.example.org 8000 PASSWORD /live.ogv\n"
    "\n"
    "  Live encoding from a DV camcorder (needs a fast machine):\n"
    "    dvgrab - | brindlecaster -f dv -x 352 -y 288 -o output.ogv -\n"
    "\n"
    "  Live encoding and streaming to a streaming server with dvgrab:\n"
    "    dvgrab --format raw - | \\\n"
    "      brindlecaster -f dv -x 160 -y 128 -o /dev/stdout - | \\\n"
    "      oggfwd stream.example.org 8000 PASSWORD /live.ogv\n"
    "\n";

// The version line, the usage text and the examples.
void write_usage(FILE *out) {
  // Only this line needs formatting; the texts after it go through fputs. The Theora string comes
  // from the library the program runs with, so a copied help output also tells which encoder was
  // in use.
  std::fprintf(out, "brindlecaster %s - %s\n", BRINDLECASTER_VERSION, th_version_string());
  // fputs adds no newline of its own, unlike puts. The line above has ended itself, so this one
  // leaves a single blank line.
  std::fputs("\n", out);
  // Passed as data and not as a format: the %d[x%d] in the --max_size entry would make fprintf
  // read arguments that nobody passed.
  std::fputs(usage_text, out);
  // The usage text already ends its last line, so these two newlines leave two blank lines before
  // the examples.
  std::fputs("\n\n", out);
  // The same rule holds here, since frame%06d.png must come out literally. A doubled backslash in
  // the source is written as one, which lets the longer shell commands continue on the next line
  // when they are copied. The text brings its own closing blank line.
  std::fputs(examples_text, out);
}

// A library version number as major.minor.micro.
void write_library_version(FILE *out, const char *name, unsigned version) {
  // The version functions of the FFmpeg libraries return one packed number: micro in the low 8
  // bits, minor in the next 8, major above them. For example 66051, which is 0x010203, comes out
  // as 1.2.3. The parameter is unsigned so that the three macros give the unsigned values %u
  // expects.
  std::fprintf(out, "%s %u.%u.%u\n", name, AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
               AV_VERSION_MICRO(version));
}

}  // namespace

// Asks the libraries through function calls and not through the version macros of their headers.
// With shared libraries the two can differ: one replaced after the build reports its own version
// here, which is the one that matters when a problem depends on the library.
void print_version() {
  // The same macro opens the usage text, so both outputs name the same program version.
  std::printf("brindlecaster %s\n", BRINDLECASTER_VERSION);
  // FFmpeg's overall version string has no fixed form: it may be a release number or describe a
  // source revision, so it is printed as it comes. The libraries below are numbered apart from it
  // and therefore get lines of their own.
  std::printf("FFmpeg %s\n", av_version_info());
  // The helper writes to the same buffered stream as the printf calls around it, so the lines keep
  // their order. Giving one of them another stream could mix the order up.
  write_library_version(stdout, "libavformat", avformat_version());
  write_library_version(stdout, "libavcodec", avcodec_version());
  write_library_version(stdout, "libavutil", avutil_version());
  // From here to the Opus line the strings name their library themselves, so no label is put
  // before them. They are constants owned by the libraries: nothing is to be freed, and %s keeps
  // their contents from being read as a format.
  std::printf("%s\n", th_version_string());
  std::printf("%s\n", vorbis_version_string());
  std::printf("%s\n", kate_get_version_string());  // "libkate 0.4.1 (Tiger)"
  std::printf("%s\n", opus_get_version_string());  // "libopus 1.3.1"
  // libogg cannot tell its version: the one the program was built against.
  std::printf("libogg %s (at build time)\n", BRINDLECASTER_OGG_BUILD_VERSION);
  // Has to stay the last statement. The header declares the function [[noreturn]], so a path that
  // came back to the caller would be undefined behaviour, and a line added below this one would
  // not be printed.
  end_process(0);
}

// Fits only where showing the help counts as success, because the status is fixed at 0. A caller
// that has to report a wrong option as a failure needs another ending.
void print_usage() {
  write_usage(stdout);
  end_process(0);
}

// The list is the linked postprocessing library's own text, so the filter names in it need no
// upkeep here and may change with the library. Unlike the usage, it is written without a version
// line before it.
void print_pp_help() {
  // Written untouched, for a percent sign in the library's text would be taken as a conversion by
  // printf. No newline is added either: the output ends exactly as that text does.
  std::fputs(pp_help, stdout);
  // The two other endings give 0. A script that checks the status sees a non-zero value here
  // although the list was written, so code that merges the three endings has to keep the status a
  // parameter.
  end_process(1);
}
