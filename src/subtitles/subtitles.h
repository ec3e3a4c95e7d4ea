#pragma once
// Subtitle sources: the option handlers, the warning channel, the SubRip reader,
// text encodings, and the pipeline's entry points for input subtitle streams.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/av_owners.h"
#include "encoders/kate_encoder.h"
#include "job/subtitle_source.h"
#include "oggmux/oggmux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct convert_job;

// The subtitle code's way into the warning channel (common/warning.h): a
// {"WARNING": "..."} line (message JSON-escaped) on the front-end stream when
// there is one, otherwise "WARNING - [file:line: ]message\n" on standard
// error. file may be null.
void report_warning(FILE *frontend, const char *file, unsigned line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Option handlers (command-line order; the n-th value goes to the n-th file).
void add_subtitle_source(convert_job &job);
void set_subtitle_file(convert_job &job, const char *filename);
void set_subtitle_encoding(convert_job &job, const char *encoding);
void set_subtitle_language(convert_job &job, const char *language);
void set_subtitle_category(convert_job &job, const char *category);
bool is_known_encoding(const char *encoding);
void report_unknown_encoding(const char *encoding, FILE *frontend);
// The --subtitles-language / --subtitles-category handlers with their length warnings.
void handle_subtitle_language_option(convert_job &job, const char *value, FILE *frontend = nullptr);
void handle_subtitle_category_option(convert_job &job, const char *value, FILE *frontend = nullptr);
void handle_subtitle_encoding_option(convert_job &job, const char *value, FILE *frontend);
void free_subtitle_sources(convert_job &job);

// A SubRip file through the SubRip reader alone (load_subtitle_file in
// subtitle_file.h finds the format): returns the number of events now held, in
// start order, or -1.
int load_subrip_file(subtitle_source &source, int ignore_non_utf8, FILE *frontend);

// Pipeline entry points, called by convert() in this order (none in the analysis pass):
//
// The subtitle stage of a pass: which input streams it reads, their
// decoders, and one Kate encoder and track per source.
struct subtitle_stream_tables {
  std::vector<uint8_t> stream_used;           // per input stream
  std::vector<codec_context_ptr> decoders;    // opened subtitle decoders, closed by finish
  // Subtitle files were named or the input has subtitle streams: the output
  // carries a Kate track per source.
  bool wanted = false;
  std::vector<kate_encoder> encoders;  // one per source
  std::vector<track_id> tracks;        // one per source, once added
};

// Scans the input's streams for subtitle streams (stream choice steps 6 to 8):
// opens a decoder for each subtitle stream, appends a source for each supported
// one (marking stream_used), loads the subtitle files dropping those that yield no
// event, and makes an encoder for each source. stream_used is resized to the
// number of input streams.
// The analysis pass reads no subtitles.
void setup_subtitle_sources(convert_job &job, subtitle_stream_tables &tables, encoding_pass pass,
                            FILE *frontend, bool quiet);

// Sets each Kate encoder up from its source (language, category, granule rate).
void configure_kate_streams(convert_job &job, subtitle_stream_tables &tables, FILE *frontend);

// Starts the encoders and adds their tracks to the multiplexer, after the
// media tracks.
void add_subtitle_tracks(subtitle_stream_tables &tables, oggmux_state &mux);

// Called when the conversion starts at start_time: moves the events of subtitle
// files to output time (start_time becomes 0; events that end by then are
// dropped, one that straddles it begins at 0). Events of input streams are put
// in output time as their packets arrive.
void skip_subtitles_before_start(convert_job &job);

// One packet of an input subtitle stream that tables.stream_used marks: extracts
// its text by codec, cuts it at the start time and stores the event.
void handle_subtitle_packet(convert_job &job, const AVStream *stream, const AVPacket *packet,
                            FILE *frontend);

// Hands over the events that start within one second of the media time handed
// to the encoders (frames and samples so far), never past the end time.
void feed_subtitle_events(convert_job &job, subtitle_stream_tables &tables, oggmux_state &mux);

// Ends every Kate stream (each followed by oggmux_flush(final)) and closes the
// subtitle decoders.
void finish_subtitle_tracks(convert_job &job, oggmux_state &mux, subtitle_stream_tables &tables,
                            bool final);
