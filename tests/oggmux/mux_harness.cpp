#include "mux_harness.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include "encoders/theora_segment_join.h"

namespace {

int granule_shift_for(int keyint) {
  int bits = 0;
  while ((keyint >> bits) > 0) bits++;
  return bits - 1;
}

struct picture_planes {
  std::vector<unsigned char> y, cb, cr;
  th_ycbcr_buffer buffer;

  void init(int width, int height) {
    y.resize(static_cast<size_t>(width) * height);
    cb.resize(static_cast<size_t>(width / 2) * (height / 2));
    cr.resize(cb.size());
    buffer[0] = {width, height, width, y.data()};
    buffer[1] = {width / 2, height / 2, width / 2, cb.data()};
    buffer[2] = {width / 2, height / 2, width / 2, cr.data()};
  }
  // A gradient that moves by a few pixels per frame, or noise.
  void draw(int frame, bool noisy) {
    if (noisy) {
      uint32_t seed = 2654435761u * (frame + 1);
      for (auto *plane : {&y, &cb, &cr})
        for (auto &v : *plane) v = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
      return;
    }
    for (int r = 0; r < buffer[0].height; r++)
      for (int c = 0; c < buffer[0].width; c++)
        y[r * buffer[0].stride + c] = static_cast<unsigned char>(16 + ((c + r + 3 * frame) * 3) % 220);
    for (int r = 0; r < buffer[1].height; r++)
      for (int c = 0; c < buffer[1].width; c++) {
        cb[r * buffer[1].stride + c] = static_cast<unsigned char>(64 + (c * 4 + frame) % 128);
        cr[r * buffer[2].stride + c] = static_cast<unsigned char>(64 + (r * 4 + 2 * frame) % 128);
      }
  }
};

// The encoder of the harness's current run: made by mux_begin, kept until the next.
std::optional<theora_encoder> video_encoder;
std::optional<vorbis_encoder> audio_encoder;

void set_up_theora(oggmux_state &state, const mux_options &o) {
  th_info &ti = oggmux_theora_info(state);
  th_info_init(&ti);
  ti.frame_width = o.width;
  ti.frame_height = o.height;
  ti.pic_width = o.width;
  ti.pic_height = o.height;
  ti.pic_x = 0;
  ti.pic_y = 0;
  ti.fps_numerator = o.fps_numerator;
  ti.fps_denominator = o.fps_denominator;
  ti.aspect_numerator = 0;
  ti.aspect_denominator = 0;
  ti.colorspace = TH_CS_UNSPECIFIED;
  ti.target_bitrate = static_cast<int>((static_cast<int64_t>(o.video_bitrate) * 64870) >> 16);
  ti.quality = o.video_bitrate > 0 ? 0 : 38;
  ti.keyframe_granule_shift = granule_shift_for(o.keyint);
  ti.pixel_fmt = TH_PF_420;
  theora_encoder &encoder = video_encoder.emplace(ti);
  int keyint = o.keyint;
  ASSERT_GE(encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyint, sizeof(keyint)), 0);
  if (o.pass == encoding_pass::analysis) {
    unsigned char *header = nullptr;
    const int bytes = encoder.control(TH_ENCCTL_2PASS_OUT, &header, sizeof(header));
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(std::fseek(o.twopass_file, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(header, 1, bytes, o.twopass_file), static_cast<size_t>(bytes));
    std::fflush(o.twopass_file);
  }
  if (o.pass == encoding_pass::final_pass) {
    ASSERT_GE(encoder.control(TH_ENCCTL_2PASS_IN, nullptr, 0), 0);
    if (o.two_pass == two_pass_mode::both) {
      oggmux_set_video_time(state, 0.0);
      ASSERT_EQ(std::fseek(o.twopass_file, 0, SEEK_SET), 0);
    }
  }
  encoder.use_statistics(o.pass == encoding_pass::analysis     ? theora_statistics::written
                         : o.pass == encoding_pass::final_pass ? theora_statistics::read
                                                    : theora_statistics::none,
                         o.twopass_file);
  oggmux_use_video_encoder(state, encoder);
}

void set_up_kate(oggmux_state &state, const mux_options &o) {
  oggmux_setup_kate_streams(state, o.kate_streams);
  for (int i = 0; i < o.kate_streams; i++) {
    kate_info &ki = oggmux_kate_info(state, i);
    kate_info_set_language(&ki, i == 0 ? "en" : "de");
    kate_info_set_category(&ki, "SUB");
    ki.gps_numerator = 1000;
    ki.gps_denominator = 1;
    ki.granule_shift = 32;
  }
}

picture_planes planes;
// The encoder of the current segment and its packets so far.
std::optional<theora_encoder> segment_encoder;
std::vector<encoded_packet> first_segment_headers;
encoded_segment segment_packets;
std::optional<theora_segment_joiner> joiner;
std::vector<int16_t> tone;
std::vector<int> kate_cursor;

}  // namespace

std::string kate_event_text(int stream, int event) {
  return "stream " + std::to_string(stream) + " line " + std::to_string(event);
}
double kate_event_start(int event) { return event + 0.25; }
double kate_event_end(int event) { return event + 0.75; }

std::vector<unsigned char> file_bytes(FILE *file) {
  std::fflush(file);
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  const off_t here = ftello(file);
  fseeko(file, 0, SEEK_SET);
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fseeko(file, here, SEEK_SET);
  return bytes;
}

th_ycbcr_buffer &mux_picture(const mux_options &options, int frame) {
  if (planes.y.size() != static_cast<size_t>(options.width) * options.height)
    planes.init(options.width, options.height);
  planes.draw(options.still_pictures ? 0 : frame, options.noisy_pictures);
  return planes.buffer;
}

void mux_begin(oggmux_state &state, const mux_options &o, FILE *output) {
  oggmux_set_defaults(state);
  mux_settings settings;
  settings.source_hash = o.source_hash;
  settings.with_skeleton = o.skeleton;
  settings.with_seek_index = o.seek_index;
  settings.index_interval = o.index_interval;
  settings.theora_index_reserve = o.theora_reserve;
  settings.vorbis_index_reserve = o.vorbis_reserve;
  settings.kate_index_reserve = o.kate_reserve;
  settings.with_kate = o.kate_streams > 0;
  settings.two_pass = o.two_pass;
  oggmux_configure(state, settings);
  oggmux_use_output(state, output, o.output_name);
  oggmux_set_media_tracks(state, o.video, o.audio);
  oggmux_start_pass(state, o.pass);
  oggmux_set_duration(state, o.duration != 0 ? o.duration
                                             : static_cast<double>(o.frames) * o.fps_denominator /
                                                   o.fps_numerator);
  if (o.video) {
    set_up_theora(state, o);
    planes.init(o.width, o.height);
  }
  if (o.audio) {
    vorbis_settings audio;
    audio.channels = o.channels;
    audio.sample_rate = o.sample_rate;
    audio.quality = 0.1;
    oggmux_use_audio_encoder(state, audio_encoder.emplace(audio));
  }
  if (o.pass != encoding_pass::analysis) set_up_kate(state, o);
  kate_cursor.assign(o.kate_streams, 0);
  oggmux_init(state);
}

namespace {

// Frame f through the encoder of its segment; a finished segment is joined
// onto the stream. Every segment's headers must be the first segment's.
void add_segment_picture(oggmux_state &state, const mux_options &o, int f, bool last) {
  const int64_t first_frame = f - f % o.segment_frames;
  if (f == first_frame) {
    theora_encoder &encoder = segment_encoder.emplace(state.ti);
    int keyint = o.keyint;
    ASSERT_GE(encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyint, sizeof(keyint)), 0);
    th_comment comment;
    th_comment_init(&comment);
    std::vector<encoded_packet> headers;
    ogg_packet packet;
    while (encoder.next_header(comment, packet) > 0) headers.push_back(copy_packet(packet));
    th_comment_clear(&comment);
    if (f == 0) {
      first_segment_headers = headers;
      joiner.emplace(state.ti.keyframe_granule_shift, 3);
    }
    ASSERT_TRUE(same_headers(headers, first_segment_headers)) << "segment at " << f;
    segment_packets.clear();
  }
  const bool segment_end = last || f - first_frame == o.segment_frames - 1;
  segment_encoder->encode(planes.buffer);
  ogg_packet packet;
  while (segment_encoder->next_packet(segment_end, packet)) segment_packets.add(packet);
  if (!segment_end) return;
  ASSERT_TRUE(joiner->join(segment_packets, first_frame, f + 1 - first_frame, last));
  for (size_t i = 0; i < segment_packets.packets.size(); i++)
    oggmux_add_video_packet(state, joiner->as_ogg_packet(segment_packets, i));
}

}  // namespace

void mux_encode(oggmux_state &state, const mux_options &o) {
  const bool analysis = o.pass == encoding_pass::analysis;
  for (int f = 0; f < o.frames; f++) {
    const bool last = f == o.frames - 1;
    if (o.video) {
      planes.draw(o.still_pictures ? 0 : f, o.noisy_pictures);
      if (o.segment_frames > 0) add_segment_picture(state, o, f, last);
      else oggmux_add_video(state, planes.buffer, last);
      if (analysis) oggmux_set_video_time(state, (f + 1.0) * o.fps_denominator / o.fps_numerator);
    }
    if (o.audio && !analysis) {
      // Sample frames up to the end of this tick, so the total is exact.
      const int64_t begin = static_cast<int64_t>(f) * o.sample_rate * o.fps_denominator / o.fps_numerator;
      const int64_t end = static_cast<int64_t>(f + 1) * o.sample_rate * o.fps_denominator / o.fps_numerator;
      const int count = static_cast<int>(end - begin);
      tone.resize(static_cast<size_t>(count) * o.channels);
      for (int i = 0; i < count; i++)
        for (int ch = 0; ch < o.channels; ch++)
          tone[i * o.channels + ch] = static_cast<int16_t>(
              8000 * std::sin(2 * M_PI * (440.0 + 110 * ch) * (begin + i) / o.sample_rate));
      const bool empty_end = last && o.audio_ends_with_empty_block;
      oggmux_add_audio(state, tone.data(), count * o.channels, count, last && !empty_end);
      if (empty_end) oggmux_add_audio(state, nullptr, 0, 0, 1);
    }
    if (state.with_kate && !analysis) {
      const double audio_time = audio_track(state).time, video_time = video_track(state).time;
      double now = state.no_video ? audio_time
                   : state.no_audio ? video_time
                                    : std::min(audio_time, video_time);
      for (int s = 0; s < o.kate_streams; s++)
        while (s != o.silent_kate_stream && kate_cursor[s] < o.kate_events && now >= kate_event_start(kate_cursor[s]) - 1.0) {
          const std::string text = kate_event_text(s, kate_cursor[s]);
          oggmux_add_kate_text(state, s, kate_event_start(kate_cursor[s]),
                               kate_event_end(kate_cursor[s]), text.c_str(), text.size());
          kate_cursor[s]++;
        }
    }
    oggmux_flush(state, last ? (o.video ? 1 : 0) + (o.audio ? 1 : 0) : 0);
  }
}

void mux_finish(oggmux_state &state, const mux_options &o, std::vector<unsigned char> *before_rewrite) {
  const int final = (o.video ? 1 : 0) + (o.audio ? 1 : 0);
  if (o.pass != encoding_pass::analysis) {
    for (int s = 0; s < o.kate_streams; s++) {
      // Like an input subtitle stream that delivered nothing.
      if (o.kate_events == 0 || s == o.silent_kate_stream) continue;
      oggmux_add_kate_end(state, s, std::max(audio_track(state).time, video_track(state).time));
      oggmux_flush(state, final);
    }
  }
  oggmux_flush(state, final);
  if (before_rewrite && state.output_file) *before_rewrite = file_bytes(state.output_file);
  if (o.pass != encoding_pass::analysis && state.with_seek_index) write_seek_index(state);
  oggmux_close(state);
}

std::vector<unsigned char> mux_to_file(const mux_options &options, const std::string &path,
                                       std::vector<unsigned char> *before_rewrite) {
  FILE *out = std::fopen(path.c_str(), before_rewrite ? "w+b" : "wb");
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  oggmux_state state;
  mux_begin(state, options, out);
  mux_encode(state, options);
  mux_finish(state, options, before_rewrite);
  FILE *in = std::fopen(path.c_str(), "rb");
  std::vector<unsigned char> bytes = file_bytes(in);
  std::fclose(in);
  return bytes;
}

uint32_t serial_of(const ogg_file &file, const std::string &kind, int nth) {
  for (const auto &page : file.pages)
    if (page.bos() && ogg_stream_kind(file, page.serial) == kind && nth-- == 0) return page.serial;
  return 0;
}
