#pragma once
// One subtitle source of a pass (a subtitle file from the command line or a
// text subtitle stream of the input) with its settings and its timed UTF-8
// events, and how far they have been handed over.

#include <cstddef>
#include <string>
#include <vector>

#include "common/av_owners.h"
#include "job/conversion_options.h"

// Times of file events are input times until the pass starts at the start
// time, output times from then on; those of stream events are output times.
struct subtitle_event {
  std::string text;  // UTF-8, no trailing line feeds or carriage returns; len is text.size()
  double t0 = 0.0;   // start, seconds
  double t1 = 0.0;   // end, seconds
};

struct subtitle_source {
  subtitle_source() = default;
  explicit subtitle_source(const subtitle_request &request)
      : filename(request.filename), encoding(request.encoding), language(request.language),
        category(request.category) {}

  const char *filename = nullptr;  // refers to the command-line argument
  std::vector<subtitle_event> events;
  int stream_index = -1;  // input stream number; -1 for a file source
  size_t cursor = 0;      // next event not yet handed to the multiplexer
  double latest_start_handed = -1.0;  // start of the last event handed over; -1 for none
  std::string encoding;   // empty = none given (read as UTF-8)
  std::string language;   // at most 15 bytes
  std::string category;   // at most 15 bytes
  // What an input stream says of itself, for the track's Skeleton bone: its
  // title ("English SDH"; empty when none) and whether it is marked as
  // captions or for the hearing impaired.
  std::string title;
  bool captions = false;
  bool hearing_impaired = false;
  // The decoder of an input stream whose codec is read through one (WebVTT and
  // the like); opened on its first packet.
  codec_context_ptr decoder;
};
