#pragma once
// The command line: option parsing into the job and the run settings (the
// multiplexer's among them; its comments go straight to it), and the value parsers the option handlers share.

#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/rational.h>
}

#include "common/file_owner.h"
#include "run/run_settings.h"

struct conversion_options;
struct oggmux_state;

// The short options; every letter takes an argument but -n, which takes none,
// and -h, whose argument is optional and ignored.
inline constexpr const char *SHORT_OPTIONS =
    "P:o:k:f:F:x:y:v:V:a:A:K:d:H:c:G:Z:C:B:p:N:s:e:D:nh::";

// A whole number as the integer options take it: an optional sign and decimal
// digits, within int; nothing for any other text ("5x", "2.5", "", " 5").
std::optional<long long> parse_whole_number(std::string_view text);

// A number as the decimal options take it: the whole text as strtod reads it
// ("2", "-0.25", "1e3"; "nan" and "inf" too, which the range checks refuse);
// nothing for any other text.
std::optional<double> parse_number(std::string_view text);

// A frame rate or aspect ratio: "W:H" or "W/H" with whole numbers and a
// denominator above 0, a whole number ("16"), or a decimal number ("29.97",
// taken to four places and reduced within 1048576); no sign. Nothing for any
// other text.
std::optional<AVRational> parse_rational(std::string_view text);

// A time in seconds: plain seconds ("12", "2.5", ".5", "1e3") or a clock time
// [[hh:]mm:]ss[.fraction] ("1:30", "00:00:10.5"), where the minutes and seconds
// after a larger field stay below 60. Nothing when the text is anything else
// (empty, signs, letters, spaces, an infinite value, more than three fields).
std::optional<double> parse_time(std::string_view text);

// parse_time for an option value: a text that is no time is fatal.
double parse_time_option(const char *text);

// The --threads value: 0 (one encoder per core) up to MAX_THREADS; nothing
// for any other text.
inline constexpr int MAX_THREADS = 256;
std::optional<int> parse_thread_count(const char *text);

// A crop size for side ("top", "bottom", "left", "right"): negative or odd sizes
// are fatal; nothing for a text that is no whole number.
std::optional<int> parse_crop(const char *side, const char *text);

// The --max_size box: "WxH", or one number for both sides; both above 0.
struct max_size_box {
  int width = 0;
  int height = 0;
};
std::optional<max_size_box> parse_max_size(std::string_view text);

// The files the options name are opened once their names have been checked
// against the input. The front-end file: no front-end stream when it cannot be
// opened.
void open_frontend_file(oggmux_state &mux, const run_settings &settings);
// The two-pass data file of the options' mode, a temporary one for --two-pass
// and for a dry run of --first-pass (none without two-pass); fatal when it
// cannot be opened.
file_ptr open_twopass_file(const run_settings &settings);

// Reads every option in command-line order (getopt_long); leaves optind at the
// first argument that is not an option. Ends the process for -h, -p info and
// --pp help; an unknown option, an ambiguous prefix, a missing value, an
// unknown preset and every failed value check are fatal.
void parse_options(int argc, char **argv, conversion_options &options, oggmux_state &mux,
                   run_settings &settings);
