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
