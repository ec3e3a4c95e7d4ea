#pragma once
// The Ogg multiplexer: owns the Ogg streams and the Vorbis and Kate encoders,
// writes all header pages (Skeleton included), encodes what the pipeline hands
// over, interleaves data pages by time and prints progress.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include <kate/kate.h>
#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "common/version.h"
#include "console/progress_meter.h"
#include "encoders/kate_encoder.h"
#include "encoders/theora_encoder.h"
#include "encoders/vorbis_encoder.h"
#include "keyframe_index/keyframe_index.h"
#include "theorautils/stream_serials.h"

inline constexpr int MAYBE_SEEKABLE = -1;
inline constexpr const char *ENCODER_NAME = "brindlecaster-" BRINDLECASTER_VERSION;

struct oggmux_kate_stream {
  kate_encoder encoder;  // made with the track, freed with it at the close
  ogg_stream_state ko{};
  int page_ready = 0;
  std::vector<unsigned char> page;  // waiting page: header bytes, then body bytes
  int page_len = 0;
  double page_time = 0.0;
  keyframe_index index;
  int64_t last_end_time = -1;  // ms
};

struct oggmux_state {
  FILE *output_file = nullptr;
  int output_seekable = MAYBE_SEEKABLE;
  std::string source_hash;  // 16 hex digits, "0000000000000000", or empty
  int no_video = 0;
  int no_audio = 0;
  int with_skeleton = 1;
  int with_seek_index = 0;
  int index_interval = 2000;
  int theora_index_reserve = -1;
  int vorbis_index_reserve = -1;
  int kate_index_reserve = -1;
  int index_complete = 0;
  FILE *frontend = nullptr;
  int quiet = 0;  // --quiet: warnings and errors only on standard error
  vorbis_comment vc{};
  th_info ti{};
  th_comment tc{};
  int speed_level = -1;
  theora_encoder *video_encoder = nullptr;  // not owned: their creator frees them after the close
  vorbis_encoder *audio_encoder = nullptr;
  int with_kate = 0;
  ogg_stream_state to{};
  ogg_stream_state vo{};
  ogg_stream_state so{};
  int audio_page_ready = 0;
  int video_page_ready = 0;
  std::vector<unsigned char> audio_page;  // slot buffers only grow
  std::vector<unsigned char> video_page;
  int video_page_len = 0;
  int audio_page_len = 0;
  double audio_time = 0.0;
  double video_time = 0.0;
  double duration = -1.0;
  int64_t input_size = -1;  // bytes of the input, or -1 when unknown (a pipe, a device)
  int video_kbps = 0;
  int audio_kbps = 0;
  int64_t audio_bytes_out = 0;
  int64_t video_bytes_out = 0;
  time_t wallclock_start = 0;
  progress_meter progress;  // the progress line for people on standard error
  int video_packets_pending = 0;
  int audio_packets_pending = 0;
  FILE *twopass_file = nullptr;
  int twopass = 0;
  int passno = 0;
  std::vector<oggmux_kate_stream> kate_streams;  // n_kate_streams is its size
  keyframe_index theora_index;
  keyframe_index vorbis_index;
  int64_t content_offset = 0;
  std::string output_name;  // names the output in the message of a failed write
  stream_serials serials;  // random, or fixed by --serial
};

// The one multiplexer state of the process.
extern oggmux_state info;

// Set-up.
void oggmux_set_defaults(oggmux_state &state);
void oggmux_setup_kate_streams(oggmux_state &state, int n);
// Language, category and granule rate of Kate track i, to be set before oggmux_init.
kate_info &oggmux_kate_info(oggmux_state &state, int i);
void oggmux_init(oggmux_state &state);
// The encoder of the Theora track; it must outlive the pass (oggmux_close).
void oggmux_use_video_encoder(oggmux_state &state, theora_encoder &encoder);
// The encoder of the Vorbis track, likewise.
void oggmux_use_audio_encoder(oggmux_state &state, vorbis_encoder &encoder);
void write_page(oggmux_state &state, const ogg_page &page);

// Packet intake. picture must stay valid for the duration of the call only.
void oggmux_add_video(oggmux_state &state, th_ycbcr_buffer picture, int last);
void oggmux_add_audio(oggmux_state &state, const int16_t *samples, int count, int frames, int eos);
void oggmux_add_kate_text(oggmux_state &state, int stream_index, double start, double end,
                          const char *text, size_t length);
void oggmux_add_kate_end(oggmux_state &state, int stream_index, double time);
// Ends a Theora track that never received a picture (the input ended before the
// start time, or the decoder gave nothing): an empty end-of-stream packet, so the
// track still gets its last page and the file stays valid.
void oggmux_end_video_without_pictures(oggmux_state &state);

// Output.
void oggmux_flush(oggmux_state &state, int final);
void oggmux_close(oggmux_state &state);
int packets_starting_on_page(std::span<const unsigned char> page);
int earliest_kate_page(const oggmux_state &state);

// Progress.
void print_stats(oggmux_state &state, double position);
double remaining_seconds(const oggmux_state &state, double position);
double estimated_size_mb(const oggmux_state &state, double position);

// Skeleton and keyframe index.
void add_fishead_packet(oggmux_state &state, int major, int minor);
void add_fisbone_packets(oggmux_state &state);
int write_index_placeholders(oggmux_state &state);
int write_seek_index(oggmux_state &state);
void write_vl_int(std::vector<unsigned char> &out, uint64_t value);
int bytes_required(uint64_t value);
