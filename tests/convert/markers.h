#pragma once
// Reading back the markers of a test input or a converted file: the times at
// which a white picture begins and a beep begins, decoded by ffmpeg with the
// file's own timestamps.

#include <string>
#include <vector>

struct marker_times {
  std::vector<double> flashes;  // seconds of input timestamp at which a white picture begins
  std::vector<double> beeps;    // seconds at which a beep begins
  double start = 0.0;           // the container's start time
};

// `with_sound` false: a file without sound (its flashes only).
marker_times measure_markers(const std::string &path, bool with_sound = true);

// The number ffprobe prints for argv (which must succeed).
double probed_number(const std::vector<std::string> &argv);

// Inputs with one white picture and a 20 ms beep of 1 kHz at every whole
// second, 12 s, on the containers and codecs people bring every day.
// H.264 with B-frames in MPEG-TS, with the encoder's own keyframe distance
// (250 pictures) and no keyframes added at the flashes.
std::string h264_transport_stream();
// MPEG-2 in open GOPs of 12 pictures with B-frames (the first B-frames of each
// GOP refer to the GOP before), in MPEG-TS and in an MPEG program stream.
std::string mpeg2_transport_stream();
std::string mpeg2_program_stream();
std::string mpeg4_mp3_avi();
std::string h264_mp4();
// The pictures alone as a raw H.264 stream (no timestamps).
std::string h264_raw_stream();
