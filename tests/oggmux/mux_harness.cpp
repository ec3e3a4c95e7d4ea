/*
 * Drives the multiplexer with real Theora, Vorbis and Kate encoders to make the small files the
 * tests read back. A run is mux_begin, which sets up the output and the tracks, then mux_encode,
 * which feeds pictures, sound and due subtitles one frame at a time, then mux_finish, which ends
 * the text streams, writes the index and closes; mux_to_file does all three. The encoders, track
 * ids and picture planes are file-scope variables, so just one run can be under way at a time, and
 * the mux_add functions rely on mux_begin having filled them.
 */
#include "mux_harness.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "common/program_name.h"
#include "encoders/kate_encoder.h"
#include "encoders/theora_encoder.h"
#include "encoders/theora_segment_join.h"
#include "encoders/vorbis_encoder.h"

namespace {

// The position of the highest set bit: 32 stays above 0 for shifts 0 to 5, so bits ends at 6 and
// the result is 5; 1 gives 0. The interval must be at least 1, as 0 would give -1.
int granule_shift_for(int keyint) {
  int bits = 0;
  while ((keyint >> bits) > 0) bits++;
  return bits - 1;
}

// A 4:2:0 picture with its own storage. The buffer points into the three vectors, so a copy of
// this struct would still point at the planes of the original.
struct picture_planes {
  std::vector<unsigned char> y, cb, cr;
  th_ycbcr_buffer buffer;

  // Must run before draw, which takes its sizes from the buffer. Chroma is half the size both
  // ways, rounded down, so width and height should be even.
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
      // The seed depends on the frame number alone, so a frame has the same noise in each run. The
      // arithmetic wraps modulo 2^32 and the top byte is used, since the low bits of such a
      // generator repeat after a short period.
      uint32_t seed = 2654435761u * (frame + 1);
      for (auto *plane : {&y, &cb, &cr})
        for (auto &v : *plane) v = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
      return;
    }
    // Luma stays within 16 to 235. Adding 3 * frame to c + r shifts the pattern by three pixels
    // per frame.
    for (int r = 0; r < buffer[0].height; r++)
      for (int c = 0; c < buffer[0].width; c++)
        y[r * buffer[0].stride + c] = static_cast<unsigned char>(16 + ((c + r + 3 * frame) * 3) % 220);
    // Chroma stays within 64 to 191; cb varies along the rows and cr down the columns.
    for (int r = 0; r < buffer[1].height; r++)
      for (int c = 0; c < buffer[1].width; c++) {
        cb[r * buffer[1].stride + c] = static_cast<unsigned char>(64 + (c * 4 + frame) % 128);
        cr[r * buffer[2].stride + c] = static_cast<unsigned char>(64 + (r * 4 + 2 * frame) % 128);
      }
  }
};

// The encoders of the harness's current run: made by mux_begin, kept until the next.
std::optional<theora_encoder> video_encoder;
std::unique_ptr<vorbis_encoder> sound_encoder;
std::vector<kate_encoder> kate_encoders;
// Empty when the run has no such track. The functions that dereference them may be called only for
// a track the run has.
std::optional<track_id> video_id, audio_id;
std::vector<track_id> kate_ids;

theora_stream_parameters theora_parameters(const mux_options &o) {
  theora_stream_parameters p;
  p.frame_width = o.width;
  p.frame_height = o.height;
  p.picture_width = o.width;
  p.picture_height = o.height;
  p.fps_numerator = o.fps_numerator;
  p.fps_denominator = o.fps_denominator;
  p.color_space = TH_CS_UNSPECIFIED;
  // Scales by 64870 / 65536, about 0.99: 1000000 becomes 989837. The product needs 64 bits, as it
  // passes the range of int even at that rate.
  p.target_bitrate = static_cast<int>((static_cast<int64_t>(o.video_bitrate) * 64870) >> 16);
  // With a target bit rate the quality is 0; without one the encoder runs at constant quality 38.
  p.quality = o.video_bitrate > 0 ? 0 : 38;
  p.keyframe_granule_shift = granule_shift_for(o.keyint);
  return p;
}

// A failed ASSERT leaves this function but not its caller, so mux_begin goes on after the failure
// is recorded.
void set_up_theora(const mux_options &o) {
  theora_encoder &encoder = video_encoder.emplace(theora_parameters(o));
  int keyint = o.keyint;
  ASSERT_GE(encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyint, sizeof(keyint)), 0);
  if (o.pass == encoding_pass::analysis) {
    unsigned char *header = nullptr;
    // Must come before the first picture: libtheora hands out a placeholder header here, to be
    // replaced at the start of the file once the last frame is done. The bytes belong to the
    // encoder.
    const int bytes = encoder.control(TH_ENCCTL_2PASS_OUT, &header, sizeof(header));
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(std::fseek(o.twopass_file, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(header, 1, bytes, o.twopass_file), static_cast<size_t>(bytes));
    std::fflush(o.twopass_file);
  }
  if (o.pass == encoding_pass::final_pass) {
    // A null buffer passes no data; it tells libtheora that this is the second pass.
    ASSERT_GE(encoder.control(TH_ENCCTL_2PASS_IN, nullptr, 0), 0);
    // When both passes run in turn, the first has left the position at the end of what it wrote.
    // In other modes the position is left alone.
    if (o.two_pass == two_pass_mode::both) ASSERT_EQ(std::fseek(o.twopass_file, 0, SEEK_SET), 0);
  }
  encoder.use_statistics(o.pass == encoding_pass::analysis     ? theora_statistics::written
                         : o.pass == encoding_pass::final_pass ? theora_statistics::read
                                                    : theora_statistics::none,
                         o.twopass_file);
}

void set_up_kate(const mux_options &o) {
  kate_encoders.clear();
  // Clearing first makes resize build new encoders, so no state is carried over from an earlier
  // run.
  kate_encoders.resize(static_cast<size_t>(o.kate_streams));
  for (int i = 0; i < o.kate_streams; i++) {
    kate_track_settings settings;
    settings.language = i == 0 ? "en" : "de";
    settings.category = "SUB";
    kate_encoders[i].configure(settings);
  }
}

// The comments of the program's own runs.
stream_comments run_comments(const mux_options &o) {
  stream_comments comments;
  comments.add("ENCODER", ENCODER_NAME);
  if (o.source_hash > "0000000000000000") comments.add("SOURCE_OSHASH", o.source_hash);
  return comments;
}

// Shared by mux_picture and mux_encode; drawing a frame overwrites the one before it.
picture_planes planes;
// The encoder of the current segment and its packets so far.
std::optional<theora_encoder> segment_encoder;
// Kept from the segment at frame 0, to compare with the headers of later segments.
std::vector<encoded_packet> first_segment_headers;
encoded_segment segment_packets;
std::optional<theora_segment_joiner> joiner;
std::vector<int16_t> tone;
// For each Kate stream, the number of its next event.
std::vector<int> kate_cursor;

}  // namespace

std::string kate_event_text(int stream, int event) {
  return "stream " + std::to_string(stream) + " line " + std::to_string(event);
}
double kate_event_start(int event) { return event + 0.25; }
double kate_event_end(int event) { return event + 0.75; }

// Reads the whole file through the handle and puts the position back, so writing can go on where
// it was. The handle must allow reading.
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

// Returns the shared buffer, so the picture holds until the next one is drawn. With still
// pictures, frame 0 is drawn each time.
th_ycbcr_buffer &mux_picture(const mux_options &options, int frame) {
  if (planes.y.size() != static_cast<size_t>(options.width) * options.height)
    planes.init(options.width, options.height);
  planes.draw(options.still_pictures ? 0 : frame, options.noisy_pictures);
  return planes.buffer;
}

// The order matters: settings, output and pass first, then the tracks, then oggmux_init once all
// are added. Adding them as video, audio, Kate gives the order of first pages the file tests
// expect.
void mux_begin(oggmux_state &state, const mux_options &o, FILE *output) {
  oggmux_set_defaults(state);
  mux_settings settings;
  settings.with_skeleton = o.skeleton;
  settings.with_seek_index = o.seek_index;
  settings.skeleton = o.skeleton4 ? skeleton_version::v4 : skeleton_version::v3;
  settings.index_interval = o.index_interval;
  settings.index_reserve[codec_index(ogg_codec::theora)] = o.theora_reserve;
  settings.index_reserve[codec_index(ogg_codec::vorbis)] = o.vorbis_reserve;
  settings.index_reserve[codec_index(ogg_codec::kate)] = o.kate_reserve;
  oggmux_configure(state, settings);
  oggmux_use_output(state, output, o.output_name);
  oggmux_start_pass(state, o.pass);
  // A duration of 0 in the options means that it follows from the frames: 150 at 25/1 make 6
  // seconds.
  oggmux_set_duration(state, o.duration != 0 ? o.duration
                                             : static_cast<double>(o.frames) * o.fps_denominator /
                                                   o.fps_numerator);
  const bool analysis = o.pass == encoding_pass::analysis;
  const stream_comments comments = analysis ? stream_comments{} : run_comments(o);
  video_id.reset();
  audio_id.reset();
  kate_ids.clear();
  if (o.video) {
    set_up_theora(o);
    planes.init(o.width, o.height);
    // libtheora gives out its headers, comments included, before the first picture, so this cannot
    // wait for encoding.
    video_encoder->draw_headers(comments);
    video_id = oggmux_add_track(state, video_encoder->describe_track());
  }
  if (o.audio) {
    vorbis_settings audio;
    audio.channels = o.channels;
    audio.sample_rate = o.sample_rate;
    audio.quality = 0.1;
    sound_encoder = std::make_unique<vorbis_encoder>(audio);
    audio_id = oggmux_add_track(state, sound_encoder->describe_track(comments));
  }
  // The analysis pass has no text tracks, and mux_encode and mux_finish skip them in the same way.
  if (!analysis) {
    set_up_kate(o);
    if (o.kate_streams > 0)
      for (kate_encoder &encoder : kate_encoders) kate_ids.push_back(oggmux_add_track(state, encoder.start(ENCODER_NAME)));
  }
  kate_cursor.assign(o.kate_streams, 0);
  oggmux_init(state);
}

// Drains the encoder after each picture, since one call may yield several packets. The last flag
// goes to next_packet so that the final packet can end the stream, and the statistics are finished
// after that packet has been taken.
void mux_add_picture(oggmux_state &state, th_ycbcr_buffer picture, bool last) {
  video_encoder->encode(picture);
  media_packet packet;
  while (video_encoder->next_packet(last, packet)) oggmux_add_packet(state, *video_id, packet);
  if (last) video_encoder->finish_statistics();
}

// One block of samples may yield no packet or several. To end the stream without sound, pass null,
// 0 frames and end set, as mux_encode does.
void mux_add_sound(oggmux_state &state, const int16_t *samples, int frames, bool end) {
  sound_encoder->encode(samples, frames, end);
  media_packet packet;
  while (sound_encoder->next_packet(packet)) oggmux_add_packet(state, *audio_id, packet);
}

// On an encoder error it reports to stderr, adds nothing to the stream and returns false.
bool mux_add_text(oggmux_state &state, int stream, double start, double end, const std::string &text) {
  media_packet packet;
  const int result = kate_encoders[stream].encode_text(static_cast<float>(start), static_cast<float>(end),
                                                       text.c_str(), text.size(), packet);
  if (result < 0) {
    std::fprintf(stderr, "Failed to encode kate data packet (%f --> %f, [%s]): %d\n", start, end,
                 text.c_str(), result);
    return false;
  }
  // Seconds to the nearest millisecond: 1.25 becomes 1250.5 and is cut to 1250.
  packet.own_span = media_span_ms{static_cast<int64_t>(1000.0 * start + 0.5),
                                  static_cast<int64_t>(1000.0 * end + 0.5)};
  oggmux_add_packet(state, kate_ids[stream], packet);
  return true;
}

void mux_end_text(oggmux_state &state, int stream, double time) {
  media_packet packet;
  ASSERT_GE(kate_encoders[stream].finish(static_cast<float>(time), packet), 0);
  const auto ms = static_cast<int64_t>(std::floor(static_cast<float>(1000.0 * time + 0.5)));
  // The end packet shows no text, so its span has no length.
  packet.own_span = media_span_ms{ms, ms};
  oggmux_add_packet(state, kate_ids[stream], packet);
}

const ogg_track &video_track(const oggmux_state &state) { return oggmux_track(state, *video_id); }
const ogg_track &audio_track(const oggmux_state &state) { return oggmux_track(state, *audio_id); }
const ogg_track &kate_track(const oggmux_state &state, int i) { return oggmux_track(state, kate_ids[i]); }
track_id video_track_id() { return *video_id; }
track_id audio_track_id() { return *audio_id; }

namespace {

// Frame f through the encoder of its segment; a finished segment is joined
// onto the stream. Every segment's headers must be the first segment's.
void add_segment_picture(oggmux_state &state, const mux_options &o, int f, bool last) {
  // The start of the frame's segment: with segments of 4 frames, frame 9 gives 9 - 1 = 8.
  const int64_t first_frame = f - f % o.segment_frames;
  if (f == first_frame) {
    // emplace destroys the previous segment's encoder, so each segment starts afresh, with a
    // keyframe.
    theora_encoder &encoder = segment_encoder.emplace(theora_parameters(o));
    int keyint = o.keyint;
    ASSERT_GE(encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyint, sizeof(keyint)), 0);
    std::vector<encoded_packet> headers;
    // These headers are compared but not muxed; the track's own came from video_encoder in
    // mux_begin.
    for (const auto &header : encoder.draw_headers(stream_comments{})) {
      media_packet packet;
      packet.bytes = header;
      packet.granulepos = 0;
      headers.push_back(copy_packet(packet));
    }
    if (f == 0) {
      first_segment_headers = headers;
      // Made once per run, as the joiner has to follow the stream from one segment to the next.
      joiner.emplace(granule_shift_for(o.keyint));
    }
    ASSERT_TRUE(same_headers(headers, first_segment_headers)) << "segment at " << f;
    segment_packets.clear();
  }
  // The last segment may be short: 10 frames in segments of 4 end at frames 3, 7 and 9.
  const bool segment_end = last || f - first_frame == o.segment_frames - 1;
  // The caller has already drawn frame f into the shared planes.
  segment_encoder->encode(planes.buffer);
  media_packet packet;
  while (segment_encoder->next_packet(segment_end, packet)) segment_packets.add(packet);
  if (!segment_end) return;
  // The joiner gets the segment's first frame and its length, which for the short one above are 8
  // and 9 + 1 - 8 = 2. Its packets go to the multiplexer only after this.
  ASSERT_TRUE(joiner->join(segment_packets, first_frame, f + 1 - first_frame, last));
  for (size_t i = 0; i < segment_packets.packets.size(); i++)
    oggmux_add_packet(state, *video_id, theora_segment_joiner::packet_of(segment_packets, i));
}

}  // namespace

void mux_encode(oggmux_state &state, const mux_options &o) {
  const bool analysis = o.pass == encoding_pass::analysis;
  for (int f = 0; f < o.frames; f++) {
    const bool last = f == o.frames - 1;
    if (o.video) {
      planes.draw(o.still_pictures ? 0 : f, o.noisy_pictures);
      if (o.segment_frames > 0) add_segment_picture(state, o, f, last);
      else mux_add_picture(state, planes.buffer, last);
      // The analysis pass sets the track's time by hand, to the end of the frame just encoded:
      // 0.04 s after frame 0 at 25 fps.
      if (analysis) oggmux_set_track_time(state, *video_id, (f + 1.0) * o.fps_denominator / o.fps_numerator);
    }
    if (o.audio && !analysis) {
      // Sample frames up to the end of this tick, so the total is exact.
      const int64_t begin = static_cast<int64_t>(f) * o.sample_rate * o.fps_denominator / o.fps_numerator;
      // This end is the next tick's begin, so no sample is lost or doubled. At 44100 Hz and
      // 30000/1001 fps the ends are 1471, 2942 and 4414, giving blocks of 1471, 1471 and 1472.
      const int64_t end = static_cast<int64_t>(f + 1) * o.sample_rate * o.fps_denominator / o.fps_numerator;
      const int count = static_cast<int>(end - begin);
      tone.resize(static_cast<size_t>(count) * o.channels);
      // The phase comes from the absolute sample number, begin + i, so the tone runs on without a
      // click between blocks. Channels are interleaved, each 110 Hz above the one before.
      for (int i = 0; i < count; i++)
        for (int ch = 0; ch < o.channels; ch++)
          tone[i * o.channels + ch] = static_cast<int16_t>(
              8000 * std::sin(2 * M_PI * (440.0 + 110 * ch) * (begin + i) / o.sample_rate));
      // Tests an end that arrives after the sound: the last block goes in unmarked, then an empty
      // one ends the stream.
      const bool empty_end = last && o.audio_ends_with_empty_block;
      mux_add_sound(state, tone.data(), count, last && !empty_end);
      if (empty_end) mux_add_sound(state, nullptr, 0, true);
    }
    if (o.kate_streams > 0 && !analysis) {
      // The time of the track that lags behind, or of the one there is. A run with Kate streams
      // therefore needs video or audio.
      double now = !o.video ? audio_track(state).time
                   : !o.audio ? video_track(state).time
                              : std::min(audio_track(state).time, video_track(state).time);
      // An event is handed over a second before it starts: event 3, at 3.25 s, goes out once the
      // media reach 2.25 s. The inner loop catches up if several are due, and an event that does
      // not fall due before the last frame is left out.
      for (int s = 0; s < o.kate_streams; s++)
        while (s != o.silent_kate_stream && kate_cursor[s] < o.kate_events && now >= kate_event_start(kate_cursor[s]) - 1.0) {
          mux_add_text(state, s, kate_event_start(kate_cursor[s]), kate_event_end(kate_cursor[s]),
                       kate_event_text(s, kate_cursor[s]));
          kate_cursor[s]++;
        }
    }
    oggmux_flush(state, last && (o.video || o.audio));
  }
}

// The text streams end after all media, at the media time written so far, and the index is written
// after the final flush. before_rewrite gets the file as it stood just before that step.
void mux_finish(oggmux_state &state, const mux_options &o, std::vector<unsigned char> *before_rewrite) {
  const bool final = o.video || o.audio;
  if (o.pass != encoding_pass::analysis) {
    for (int s = 0; s < o.kate_streams; s++) {
      // Like an input subtitle stream that delivered nothing.
      if (o.kate_events == 0 || s == o.silent_kate_stream) continue;
      mux_end_text(state, s, written_media_time(state));
      oggmux_flush(state, final);
    }
  }
  oggmux_flush(state, final);
  if (before_rewrite && state.output_file) *before_rewrite = file_bytes(state.output_file);
  if (o.pass != encoding_pass::analysis) write_seek_index(state);
  oggmux_close(state);
}

std::vector<unsigned char> mux_to_file(const mux_options &options, const std::string &path,
                                       std::vector<unsigned char> *before_rewrite) {
  // A snapshot is read back through this same handle, which needs "w+b"; otherwise writing is
  // enough.
  FILE *out = std::fopen(path.c_str(), before_rewrite ? "w+b" : "wb");
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  oggmux_state state;
  mux_begin(state, options, out);
  mux_encode(state, options);
  mux_finish(state, options, before_rewrite);
  // Opened anew by name, so the result is what reached the file after mux_finish closed the
  // output.
  FILE *in = std::fopen(path.c_str(), "rb");
  std::vector<unsigned char> bytes = file_bytes(in);
  std::fclose(in);
  return bytes;
}

uint32_t serial_of(const ogg_file &file, const std::string &kind, int nth) {
  // nth counts from 0 in order of first pages and goes down on a matching kind alone, as && skips
  // the decrement otherwise. With no such stream the result is 0.
  for (const auto &page : file.pages)
    if (page.bos() && ogg_stream_kind(file, page.serial) == kind && nth-- == 0) return page.serial;
  return 0;
}
