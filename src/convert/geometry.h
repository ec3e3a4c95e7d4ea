#pragma once
// Frame-rate and geometry planning of a pass: the rate the input is assumed to
// run at, the visible picture size, the aspect ratios and colour space of the
// Theora header, and the encoded frame size with the picture's place in it.
// Pure functions of the input's facts and the options, so they can be tested
// alone; they fill the plan's video part (start_video_plan gives its first values).

#include <string>

#include "decode/input_facts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "job/conversion_plan.h"

// The plan's first values: the size, aspect and rate the options ask for.
video_plan start_video_plan(const conversion_options &options);

// The input frame rate (video.input_rate, and video.input_fps as its value).
AVRational plan_input_rate(const conversion_options &options, video_plan &video,
                           const video_input_facts &facts);

// Picture size, aspect ratios, colour space, frame size and offsets, after
// plan_input_rate. Returns the report lines (pixel/frame aspect and
// deinterlace) unless quiet.
std::string plan_geometry(const conversion_options &options, video_plan &video,
                          const video_input_facts &facts, bool quiet);

// The frame size and the picture offsets from the picture size (the last steps
// of plan_geometry): the picture at the frame's top left corner, the padding
// right of and below it.
void plan_frame_size(video_plan &video, int in_w, int in_h);

// "  Resize: ..." line, always ending in a line end (an empty line when the
// picture is neither cropped nor resized).
std::string resize_report_line(const conversion_options &options, const video_plan &video, int in_w,
                               int in_h);

// "  Rotate: ..." line for a turn upright the input asks for; empty without one.
std::string rotation_report_line(picture_rotation rotation);

// "  Resample Framerate: ..." line when an output rate differs from the input
// rate; empty otherwise.
std::string framerate_report_line(const video_plan &video);

// Theora's colour space for the input's primaries (470M -> 1, 470BG -> 2), or
// current when the primaries are neither.
int theora_color_space(int primaries, int current);
