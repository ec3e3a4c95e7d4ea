#pragma once
// Drives the multiplexer through its own interface the way the pipeline does:
// a moving gradient for video, a tone for audio and timed subtitle lines, with
// real libtheora, libvorbis and libkate encoders.

#include <cstdio>
#include <string>
#include <vector>

#include <kate/kate.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>

#include "ogg_reader.h"
#include "oggmux/oggmux.h"

struct mux_options {
  bool video = true;
  bool audio = true;
  int kate_streams = 0;
  int kate_events = 3;        // per Kate stream, one a second from 0.25 s
  int silent_kate_stream = -1;  // this Kate stream gets no event and no end packet
  bool skeleton = true;
  bool seek_index = false;
  // The harness writes Skeleton 3.x files unless a test asks for 4.0.
  bool skeleton4 = false;
  int frames = 100;           // ticks of the clock; audio follows the same ticks
  int fps_numerator = 25;
  int fps_denominator = 1;
  int keyint = 16;
  int width = 64;
  int height = 48;
  int sample_rate = 44100;
  int channels = 2;
  double duration = 0;        // 0: frames / fps; -1: unknown
  int index_interval = 2000;
  int theora_reserve = -1;
  int vorbis_reserve = -1;
  int kate_reserve = -1;
  encoding_pass pass = encoding_pass::single;
  two_pass_mode two_pass = two_pass_mode::none;
  int video_bitrate = 0;      // bits per second; needed for two-pass
  FILE *twopass_file = nullptr;
  std::string source_hash = "0123456789abcdef";
  std::string output_name;  // names the output in the message of a failed write
  bool audio_ends_with_empty_block = false;  // the end mark comes on a block of no samples
  bool noisy_pictures = false;  // pictures that compress badly, so packets span pages
  bool still_pictures = false;  // the gradient stands still: inter frames are tiny packets
  // Frames per segment, each encoded by its own encoder and joined into the
  // stream as the parallel path does; 0: the stream's one encoder.
  int segment_frames = 0;
};

// The gradient picture of frame `frame` (valid until the next call).
th_ycbcr_buffer &mux_picture(const mux_options &options, int frame);

// Fills `state` as run control and the pipeline do: the settings, the
// encoders and their tracks (video, sound, then the Kate tracks), then oggmux_init.
void mux_begin(oggmux_state &state, const mux_options &options, FILE *output);
// One picture through the run's Theora encoder (`last`: the stream's last),
// its packets into the multiplexer.
void mux_add_picture(oggmux_state &state, th_ycbcr_buffer picture, bool last);
// Sample frames through the run's Vorbis encoder, its packets into the multiplexer.
void mux_add_sound(oggmux_state &state, const int16_t *samples, int frames, bool end);
// A timed text of Kate stream `stream`; false when libkate refused it (and
// nothing went to the multiplexer), with a message on standard error.
bool mux_add_text(oggmux_state &state, int stream, double start, double end, const std::string &text);
// The end packet of Kate stream `stream`.
void mux_end_text(oggmux_state &state, int stream, double time);
// Hands over every picture, sample block and subtitle event, flushing after each tick.
void mux_encode(oggmux_state &state, const mux_options &options);
// Ends the Kate streams, drains everything and closes; copies the file as it was
// before the index rewrite into `before_rewrite` when given (output must be a file).
void mux_finish(oggmux_state &state, const mux_options &options,
                std::vector<unsigned char> *before_rewrite = nullptr);

// The whole run into a new file at path. Returns the bytes of the file.
std::vector<unsigned char> mux_to_file(const mux_options &options, const std::string &path,
                                       std::vector<unsigned char> *before_rewrite = nullptr);

// Text and times of Kate event i of stream s.
std::string kate_event_text(int stream, int event);
double kate_event_start(int event);
double kate_event_end(int event);

// Reads the whole content of an open file.
std::vector<unsigned char> file_bytes(FILE *file);

// The run's tracks: its video and sound track, Kate track i (present in `state`).
const ogg_track &video_track(const oggmux_state &state);
const ogg_track &audio_track(const oggmux_state &state);
const ogg_track &kate_track(const oggmux_state &state, int i);
track_id video_track_id();
track_id audio_track_id();

// Serial number of the nth stream of a kind ("theora", "kate", ...), 0 when absent.
uint32_t serial_of(const ogg_file &file, const std::string &kind, int nth = 0);
