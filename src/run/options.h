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

struct convert_job;
struct oggmux_state;

// The short options; every letter takes an argument but -h, whose argument is
// optional and ignored.
inline constexpr const char *SHORT_OPTIONS =
    "P:o:k:f:F:x:y:v:V:a:A:K:d:H:c:G:Z:C:B:p:N:s:e:D:h::";

// A frame rate or aspect ratio: "4:3", "16/9", "29.97" or "16". Starts as -1/1;
// with a separator a numerator <= 0 becomes -1 and a denominator <= 0 becomes 1.
AVRational parse_rational(const char *text);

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
// are fatal.
int parse_crop(const char *side, const char *text);

// The --max_size box: "WxH", or one number for both sides.
void parse_max_size(const char *text, int &width, int &height);

// The files the options name are opened once their names have been checked
// against the input. The front-end file: no front-end stream when it cannot be
// opened.
void open_frontend_file(oggmux_state &mux, const run_settings &settings);
// The two-pass data file of the options' mode, a temporary one for --two-pass
// (none without two-pass); fatal when it cannot be opened.
file_ptr open_twopass_file(const run_settings &settings);

// Reads every option in command-line order (getopt_long); leaves optind at the
// first argument that is not an option. Ends the process for -h, -p info, an
// unknown preset, --pp help and every failed value check.
void parse_options(int argc, char **argv, convert_job &job, oggmux_state &mux,
                   run_settings &settings);
