#pragma once
// Reading back one Kate track of an Ogg file with GStreamer's own demuxer and
// Kate decoder (oggdemux ! katedec), as a GStreamer player would.

#include <cstdint>
#include <string>
#include <vector>

#include "kate_track.h"

struct gst_kate_result {
  bool ran = false;  // the pipeline ran to its end
  std::string log;   // what gst-launch printed, for failure messages
  std::vector<decoded_kate_event> events;
};

// The events of the Kate track with this serial number, in the order katedec
// gives them: start and end from the buffers' timestamps, text from their bytes.
gst_kate_result gst_decode_kate_track(const std::string &path, uint32_t serial);

// The duration GStreamer's discoverer reads for the file, in seconds (-1 when it
// fails).
double gst_duration(const std::string &path);
