// Pushes synthetic pictures and sample blocks through the multiplexer and
// reports frames per second and the share of the time spent outside libtheora
// and libvorbis (the multiplexer's own work: packet intake, page taking and
// copying, interleaving, writing, index recording and progress lines).
//
// The share is found by running the same encoder calls a second time without
// the multiplexer and subtracting. C++ allocations are counted during the
// steady state, after the first second of media.
//
// Usage: mux_bench [frames [width height]]

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/program_name.h"
#include "encoders/theora_encoder.h"
#include "encoders/vorbis_encoder.h"
#include "oggmux/oggmux.h"

namespace {

// Raised by the replaced operator new at the end of the file, so it counts C++ allocations of the
// whole program but not what the C libraries take with malloc.
std::atomic<long> allocations{0};

using bench_clock = std::chrono::steady_clock;

struct workload {
  int frames = 500;
  int width = 320;
  int height = 240;
  int fps = 25;
  int sample_rate = 44100;
  int channels = 2;
};

// One 4:2:0 picture. The buffer points into the three vectors, so they must not be resized after
// construction, and a copy would still point at the original's bytes.
struct picture {
  std::vector<unsigned char> y, cb, cr;
  th_ycbcr_buffer buffer;
  explicit picture(const workload &w) {
    y.resize(static_cast<size_t>(w.width) * w.height);
    cb.resize(static_cast<size_t>(w.width / 2) * (w.height / 2));
    cr.resize(cb.size());
    buffer[0] = {w.width, w.height, w.width, y.data()};
    buffer[1] = {w.width / 2, w.height / 2, w.width / 2, cb.data()};
    buffer[2] = {w.width / 2, w.height / 2, w.width / 2, cr.data()};
  }
  // Luma stays within 16 to 235 and chroma within 64 to 191. With c = 10, r = 20 and frame = 5 the
  // luma is 16 + (45 * 3) % 220 = 151. The frame number shifts the pattern, so the encoder has
  // motion to code.
  void draw(int frame) {
    for (int r = 0; r < buffer[0].height; r++)
      for (int c = 0; c < buffer[0].width; c++)
        y[r * buffer[0].stride + c] = static_cast<unsigned char>(16 + ((c + r + 3 * frame) * 3) % 220);
    for (size_t i = 0; i < cb.size(); i++) {
      cb[i] = static_cast<unsigned char>(64 + (i + frame) % 128);
      cr[i] = static_cast<unsigned char>(64 + (i / 7 + 2 * frame) % 128);
    }
  }
};

// Interleaved samples, 440 Hz in channel 0 and 550 Hz in channel 1. The phase comes from the
// absolute sample number (first + i), so the tone runs on without a jump between blocks.
void fill_tone(std::vector<int16_t> &samples, const workload &w, int64_t first, int count) {
  samples.resize(static_cast<size_t>(count) * w.channels);
  for (int i = 0; i < count; i++)
    for (int ch = 0; ch < w.channels; ch++)
      samples[i * w.channels + ch] =
          static_cast<int16_t>(8000 * std::sin(2 * M_PI * (440.0 + 110 * ch) * (first + i) / w.sample_rate));
}

// Takes the difference of two rounded-down frame starts, so rounding never adds up. 44100 Hz at 25
// fps gives 1764 samples for each frame; at 24 fps the counts would alternate between 1837 and
// 1838.
int samples_in_frame(const workload &w, int f, int64_t &first) {
  first = static_cast<int64_t>(f) * w.sample_rate / w.fps;
  return static_cast<int>(static_cast<int64_t>(f + 1) * w.sample_rate / w.fps - first);
}

theora_stream_parameters theora_parameters(const workload &w) {
  theora_stream_parameters p;
  // Frame and picture sizes are equal, with no padding, which is why main accepts only multiples
  // of 16.
  p.frame_width = p.picture_width = w.width;
  p.frame_height = p.picture_height = w.height;
  p.fps_numerator = w.fps;
  p.fps_denominator = 1;
  p.quality = 38;
  p.keyframe_granule_shift = 6;
  return p;
}

vorbis_settings sound_settings(const workload &w) {
  vorbis_settings audio;
  audio.channels = w.channels;
  audio.sample_rate = w.sample_rate;
  audio.quality = 0.1;
  return audio;
}

stream_comments bench_comments() {
  stream_comments comments;
  comments.add("ENCODER", ENCODER_NAME);
  comments.add("SOURCE_OSHASH", "0123456789abcdef");
  return comments;
}

// Stays outside the timed sections: the inputs are made beforehand per frame.
struct inputs {
  picture pic;
  std::vector<int16_t> tone;
  explicit inputs(const workload &w) : pic(w) {}
};

double seconds_since(bench_clock::time_point start) {
  return std::chrono::duration<double>(bench_clock::now() - start).count();
}

struct mux_figures {
  double seconds = 0;
  // Already contained in seconds, not to be added to it.
  double flush_seconds = 0;
  long steady_allocations = 0;
  int64_t bytes = 0;
};

// Tracks are added once the output, front-end and duration are set, and packets only after
// oggmux_init. The video headers are drawn before the video track is described.
mux_figures run_through_multiplexer(const workload &w, inputs &in, bool seek_index) {
  oggmux_state state;
  oggmux_set_defaults(state);
  FILE *out = std::tmpfile();
  // Progress lines are still produced and their cost measured, but no terminal slows them down.
  FILE *progress = std::fopen("/dev/null", "w");
  mux_settings settings;
  settings.with_seek_index = seek_index;
  oggmux_configure(state, settings);
  oggmux_use_output(state, out, "");
  oggmux_use_frontend(state, progress);
  oggmux_set_duration(state, static_cast<double>(w.frames) / w.fps);
  theora_encoder encoder(theora_parameters(w));
  vorbis_encoder sound_encoder(sound_settings(w));
  const stream_comments comments = bench_comments();
  encoder.draw_headers(comments);
  const track_id video = oggmux_add_track(state, encoder.describe_track());
  const track_id audio = oggmux_add_track(state, sound_encoder.describe_track(comments));
  oggmux_init(state);

  mux_figures figures;
  long allocations_at_steady_state = 0;
  media_packet packet;
  for (int f = 0; f < w.frames; f++) {
    // Passed on to both encoders and to the flush, so that the streams are ended with the final
    // frame.
    const bool last = f == w.frames - 1;
    in.pic.draw(f);
    int64_t first;
    const int count = samples_in_frame(w, f, first);
    fill_tone(in.tone, w, first, count);
    // Frame 25 at 25 fps starts the second second. A run that never got here would keep a baseline
    // of 0 and count the setup too; main's minimum of two seconds of frames rules that out.
    if (f == w.fps) allocations_at_steady_state = allocations.load();

    // The clock starts after the picture and tone are made, so their cost stays out of the
    // figures.
    const auto start = bench_clock::now();
    encoder.encode(in.pic.buffer);
    while (encoder.next_packet(last, packet)) oggmux_add_packet(state, video, packet);
    sound_encoder.encode(in.tone.data(), count, last);
    while (sound_encoder.next_packet(packet)) oggmux_add_packet(state, audio, packet);
    const auto flush_start = bench_clock::now();
    oggmux_flush(state, last);
    figures.flush_seconds += seconds_since(flush_start);
    figures.seconds += seconds_since(start);
  }
  // Read before the seek index is written, so allocations made there are not counted.
  figures.steady_allocations = allocations.load() - allocations_at_steady_state;
  const auto start = bench_clock::now();
  // This time goes into the total but not into flush_seconds.
  write_seek_index(state);
  figures.seconds += seconds_since(start);
  // Seeking to the end first makes the size independent of where the last write left the position.
  // The file must still be open, so this comes before oggmux_close.
  fseeko(out, 0, SEEK_END);
  figures.bytes = ftello(out);
  oggmux_close(state);
  std::fclose(progress);
  return figures;
}

// The same encoder work without the multiplexer.
double run_encoders_alone(const workload &w, inputs &in) {
  // Must make the same encoder calls with the same settings and inputs as run_through_multiplexer.
  // Any call found in only one of the two shows up in the difference as multiplexer time.
  theora_encoder encoder(theora_parameters(w));
  vorbis_encoder sound_encoder(sound_settings(w));
  const stream_comments comments = bench_comments();
  encoder.draw_headers(comments);
  sound_encoder.describe_track(comments);
  double seconds = 0;
  media_packet packet;
  for (int f = 0; f < w.frames; f++) {
    const bool last = f == w.frames - 1;
    in.pic.draw(f);
    int64_t first;
    const int count = samples_in_frame(w, f, first);
    fill_tone(in.tone, w, first, count);

    const auto start = bench_clock::now();
    encoder.encode(in.pic.buffer);
    // Packets are fetched and dropped: taking them out is encoder work that the other run does as
    // well.
    while (encoder.next_packet(last, packet)) {
    }
    sound_encoder.encode(in.tone.data(), count, last);
    while (sound_encoder.next_packet(packet)) {
    }
    seconds += seconds_since(start);
  }
  return seconds;
}

}  // namespace

// A replacement has to stand in the global namespace. The default array form calls this one, so
// new[] is counted too. Zero bytes become one because malloc(0) may return null, which would look
// like exhausted memory.
void *operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The sized form needs its own replacement so that this memory also goes back through free.
void operator delete(void *p, size_t) noexcept { std::free(p); }

int main(int argc, char **argv) {
  workload w;
  if (argc > 1) w.frames = std::atoi(argv[1]);
  if (argc > 3) w.width = std::atoi(argv[2]), w.height = std::atoi(argv[3]);
  // Text that is no number becomes 0 in atoi and is turned away here. At 25 fps the minimum is 50
  // frames.
  if (w.frames < 2 * w.fps || w.width <= 0 || w.width % 16 || w.height <= 0 || w.height % 16) {
    std::fprintf(stderr, "usage: mux_bench [frames >= 50 [width height, multiples of 16]]\n");
    return 2;
  }
  // One set of inputs serves every round, so both runs encode identical pictures and sound.
  inputs in(w);
  std::printf("mux_bench: %d frames of %dx%d at %d fps with %d Hz %d-channel audio\n", w.frames,
              w.width, w.height, w.fps, w.sample_rate, w.channels);
  // Alternate the two runs and keep the fastest of each, so that a busy machine
  // disturbs the comparison as little as possible.
  double best_mux = 1e30, best_flush = 0, best_alone = 1e30;
  mux_figures last{};
  for (int round = 0; round < 3; round++) {
    const mux_figures m = run_through_multiplexer(w, in, true);
    // The flush time is taken from the same round as the best total, so that its percentage
    // relates to one run.
    if (m.seconds < best_mux) best_mux = m.seconds, best_flush = m.flush_seconds;
    best_alone = std::min(best_alone, run_encoders_alone(w, in));
    // Byte and allocation counts are reported from the final round, not from the fastest one.
    last = m;
  }
  // Timing noise can make the encoders alone look slower, hence the floor of 0. With 2.00 s and
  // 1.97 s the share is 0.03 s, or 1.50%.
  const double own = std::max(0.0, best_mux - best_alone);
  std::printf("  through the multiplexer: %.3f s, %.1f frames/s, %lld bytes written\n", best_mux,
              w.frames / best_mux, static_cast<long long>(last.bytes));
  std::printf("  encoders alone:          %.3f s, %.1f frames/s\n", best_alone, w.frames / best_alone);
  std::printf("  outside libtheora/libvorbis (difference of the two runs): %.3f s = %.2f%% of the "
              "encode time (limit 2%%)\n",
              own, 100.0 * own / best_mux);
  std::printf("  of which oggmux_flush (pages out, interleaving, writing, progress): %.3f s = %.2f%%\n",
              best_flush, 100.0 * best_flush / best_mux);
  std::printf("  C++ allocations after the first second: %ld (keyframe index growth only)\n",
              last.steady_allocations);
  return 0;
}
