#pragma once
// The command line: option parsing into the job, the multiplexer state and the
// run settings, and the value parsers the option handlers share.

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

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

// A crop size for side ("top", "bottom", "left", "right"): negative or odd sizes
// are fatal.
int parse_crop(const char *side, const char *text);

// The --max_size box: "WxH", or one number for both sides.
void parse_max_size(const char *text, int &width, int &height);

// Reads every option in command-line order (getopt_long); leaves optind at the
// first argument that is not an option. Ends the process for -h, -p info, an
// unknown preset, --pp help and every failed value check.
void parse_options(int argc, char **argv, convert_job &job, oggmux_state &mux,
                   run_settings &settings);
