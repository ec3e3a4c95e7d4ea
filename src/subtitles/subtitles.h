#pragma once
// Subtitle sources: the option handlers, the warning channel, the SubRip reader,
// text encodings, and the pipeline's entry points for input subtitle streams.

#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/av_owners.h"
#include "encoders/kate_encoder.h"
#include "job/conversion_plan.h"
#include "job/subtitle_source.h"
#include "subtitles/webvtt.h"
#include "oggmux/oggmux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The subtitle code's way into the warning channel (common/warning.h): a
// {"WARNING": "..."} line (message JSON-escaped) on the front-end stream when
// there is one, otherwise "WARNING - [file:line: ]message\n" on standard
// error. file may be null.
void report_warning(FILE *frontend, const char *file, unsigned line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void report_warning_v(FILE *frontend, const char *file, unsigned line, const char *format,
                      va_list args) __attribute__((format(printf, 4, 0)));

// Option handlers (command-line order; the n-th value goes to the n-th file).
void add_subtitle_source(conversion_options &options);
void set_subtitle_file(conversion_options &options, const char *filename);
void set_subtitle_encoding(conversion_options &options, const char *encoding);
void set_subtitle_language(conversion_options &options, const char *language);
void set_subtitle_category(conversion_options &options, const char *category);
bool is_known_encoding(const char *encoding);
void report_unknown_encoding(const char *encoding, FILE *frontend);
// The --subtitles-language / --subtitles-category handlers with their length warnings.
void handle_subtitle_language_option(conversion_options &options, const char *value, FILE *frontend = nullptr);
void handle_subtitle_category_option(conversion_options &options, const char *value, FILE *frontend = nullptr);
void handle_subtitle_encoding_option(conversion_options &options, const char *value, FILE *frontend);

// A SubRip file through the SubRip reader alone (load_subtitle_file in
// subtitle_file.h finds the format): returns the number of events now held, in
// start order, or -1.
[[nodiscard]] int load_subrip_file(subtitle_source &source, int ignore_non_utf8, FILE *frontend);

// The subtitle stage of a pass, called by the pass in this order (nothing in
// the analysis pass): the pass's sources (the options' files, then the input's
// subtitle streams) with their events and cursors, which input streams it
// reads and their decoders, and one Kate encoder and track per source. The
// pass owns it; its sources go with it.
struct subtitle_tracks {
  std::vector<subtitle_source> sources;
  std::vector<uint8_t> stream_used;           // per input stream
  std::vector<codec_context_ptr> decoders;    // opened subtitle decoders, closed by finish
  // Subtitle files were named or the input has subtitle streams: the output
  // carries a Kate track per source.
  bool wanted = false;
  std::vector<kate_encoder> encoders;  // one per source
  std::vector<track_id> tracks;        // one per source, once added
  // With --webvtt, every event each track got, as it got it.
  bool keep_cues = false;
  std::vector<std::vector<webvtt_cue>> cues;  // one per track
};

// The tracks' languages and cues for the WebVTT side files (none without --webvtt).
std::vector<webvtt_track> webvtt_tracks_of(const subtitle_tracks &tracks);

// Scans the input's streams for subtitle streams (stream choice steps 6 to 8):
// opens a decoder for each subtitle stream, appends a source for each supported
// one (marking stream_used), loads the subtitle files dropping those that yield no
// event, and makes an encoder for each source. stream_used is resized to the
// number of input streams (none without an input). The analysis pass reads no
// subtitles.
void setup_subtitle_sources(subtitle_tracks &tracks, const conversion_options &options,
                            const AVFormatContext *input, encoding_pass pass, FILE *frontend,
                            bool quiet);

// Sets each Kate encoder up from its source (language, category, granule rate).
void configure_kate_streams(subtitle_tracks &tracks, const conversion_plan &plan,
                            const AVFormatContext *input, FILE *frontend);

// Starts the encoders and adds their tracks to the multiplexer, after the
// media tracks; their comment headers hold `comments` (those of --comment).
void add_subtitle_tracks(subtitle_tracks &tracks, oggmux_state &mux,
                         const stream_comments &comments = {});

// Called when the conversion starts at start_time: moves the events of subtitle
// files to output time (start_time becomes 0; events that end by then are
// dropped, one that straddles it begins at 0). Events of input streams are put
// in output time as their packets arrive.
void skip_subtitles_before_start(subtitle_tracks &tracks, double start_time);

// One packet of an input subtitle stream that stream_used marks: extracts its
// text by codec, cuts it at the start time and stores the event.
void handle_subtitle_packet(subtitle_tracks &tracks, const conversion_plan &plan, const AVStream *stream,
                            const AVPacket *packet, FILE *frontend);

// Hands over the events that start within one second of `encoded` (the media
// seconds handed to the encoders so far), never past the end time.
void feed_subtitle_events(subtitle_tracks &tracks, const conversion_options &options, double encoded,
                          oggmux_state &mux);

// Ends every Kate stream (each followed by oggmux_flush(final)) and closes the
// subtitle decoders; `encoded` as for feed_subtitle_events.
void finish_subtitle_tracks(subtitle_tracks &tracks, const conversion_options &options, double encoded,
                            oggmux_state &mux, bool final);
