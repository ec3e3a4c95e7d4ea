#pragma once
// Frame-rate and geometry planning of a pass: the rate the input is assumed to
// run at, the visible picture size, the aspect ratios and colour space of the
// Theora header, and the encoded frame size with the picture's place in it.
// Pure functions of the input's facts and the job, so they can be tested alone.

#include <string>

#include "convert/rotation.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct convert_job;

// What the planning reads of the chosen video stream and its decoder. The
// planning works on the picture as it is shown: turned upright when the stream
// says so.
struct video_input_facts {
  int width = 0;                  // picture size as shown
  int height = 0;
  int stored_width = 0;           // decoded picture size
  int stored_height = 0;
  picture_rotation rotation = picture_rotation::none;  // stored -> shown
  AVRational stream_time_base{0, 1};
  AVRational decoder_rate{0, 1};  // rate the decoder reports (rarely known before decoding)
  AVRational real_base_rate{0, 1};  // the stream's real base frame rate
  AVRational average_rate{0, 1};  // the stream's average frame rate
  int ticks_per_frame = 1;        // the decoder's time-base ticks per picture
  AVRational stream_sar{0, 1};    // the stream's sample aspect ratio
  AVRational codec_sar{0, 1};     // the codec's sample aspect ratio
  int primaries = AVCOL_PRI_UNSPECIFIED;  // an AVColorPrimaries value, or any other number
};

// The facts of the stream; autorotate takes the stream's display matrix into
// account (otherwise the stored orientation is kept).
video_input_facts read_video_input_facts(const AVStream &stream, const AVCodecContext &decoder,
                                         bool autorotate);

// Turns the facts of a stored picture upright: for a quarter turn the sides
// swap and the sample aspect ratios are inverted.
void turn_upright(video_input_facts &facts, picture_rotation rotation);

// The input frame rate (and job.fps as its value).
AVRational plan_input_rate(convert_job &job, const video_input_facts &facts);

// Picture size, aspect ratios, colour space, frame size and offsets. Returns the
// report lines (pixel/frame aspect and deinterlace) unless quiet.
std::string plan_geometry(convert_job &job, const video_input_facts &facts,
                          AVRational input_rate, bool quiet);

// The frame size and the picture offsets from the picture size (the last steps
// of plan_geometry): the picture at the frame's top left corner, the padding
// right of and below it.
void plan_frame_size(convert_job &job, int in_w, int in_h);

// "  Resize: ..." line, always ending in a line end (an empty line when the
// picture is neither cropped nor resized).
std::string resize_report_line(const convert_job &job, int in_w, int in_h);

// "  Rotate: ..." line for a turn upright the input asks for; empty without one.
std::string rotation_report_line(picture_rotation rotation);

// "  Resample Framerate: ..." line when an output rate differs from the input
// rate; empty otherwise.
std::string framerate_report_line(const convert_job &job, AVRational input_rate);

// Theora's colour space for the input's primaries (470M -> 1, 470BG -> 2), or
// current when the primaries are neither.
int theora_color_space(int primaries, int current);
