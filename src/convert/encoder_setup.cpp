/*
 * Translates the conversion options and the plans into encoder settings, and puts a Theora encoder
 * into one-pass, first-pass or second-pass mode. The stream parameters come first, because working
 * them out settles the output frame rate that the tuning uses. configure_theora_encoder applies
 * the tuning and prepares the statistics file, which the second pass checks whole before the
 * encoder reads it. A refused keyframe interval or buffer only gives a message, while trouble with
 * the statistics ends the run.
 */
#include "convert/encoder_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/file_owner.h"
#include "common/warning.h"
#include "encoders/theora_encoder.h"
#include "job/conversion_plan.h"

// Counts the bits needed for keyint - 1, the longest distance of a frame from its keyframe, so
// that the granule position can hold it. 64 gives a shift of 6, 65 gives 7, and 1 or less gives 0.
int keyframe_granule_shift(int keyint) {
  int shift = 0;
  for (unsigned v = keyint > 1 ? static_cast<unsigned>(keyint - 1) : 0u; v; v >>= 1) shift++;
  return shift;
}

// Scales by 64870/65536, about 0.99, rounding down: 1000000 becomes 989837. The product is 64-bit
// because an int would overflow from a bitrate of about 33000 on.
int theora_target_bitrate(int video_bitrate) {
  return static_cast<int>((static_cast<int64_t>(video_bitrate) * 64870) >> 16);
}

// The result is in frames: the larger of three and a half keyframe intervals and five seconds of
// output. At 30 fps an interval of 64 gives max(224, 150) = 224. With a zero denominator the
// interval alone decides.
int soft_target_buffer(int keyint, AVRational output_fps) {
  int five_seconds = output_fps.den ? 5 * output_fps.num / output_fps.den : 0;
  return std::max(keyint * 7 / 2, five_seconds);
}

// Also changes the plan: output_rate becomes the requested frame rate or, without one, the
// input's. theora_tuning_for reads it, so it must come after this.
theora_stream_parameters theora_parameters_for(const conversion_options &options, video_plan &video) {
  theora_stream_parameters p;
  p.frame_width = video.frame_width;
  p.frame_height = video.frame_height;
  p.picture_width = video.picture_width;
  p.picture_height = video.picture_height;
  p.picture_x = video.frame_x_offset;
  p.picture_y = video.frame_y_offset;
  video.output_rate = video.framerate.num > 0 ? video.framerate : video.input_rate;
  p.fps_numerator = video.output_rate.num;
  p.fps_denominator = video.output_rate.den;
  // Theora takes 0:0 as an unspecified aspect, so square pixels are passed that way, and the plan
  // keeps the changed value.
  if (video.pixel_aspect.num == 1 && video.pixel_aspect.den == 1) video.pixel_aspect = AVRational{0, 0};
  p.aspect_numerator = video.pixel_aspect.num;
  p.aspect_denominator = video.pixel_aspect.den;
  p.color_space = video.color_space;
  p.target_bitrate = theora_target_bitrate(options.video_bitrate);
  p.quality = options.video_quality;
  p.keyframe_granule_shift = keyframe_granule_shift(options.keyint);
  return p;
}

namespace {

// libtheora's first-pass statistics: a summary of 38 bytes ("OT2P", version 1,
// keyframe, delta frame and duplicate counts, two exponents, two scale sums),
// then 8 bytes per encoded frame (duplicates and frame type, log scale), all
// little-endian.
constexpr unsigned char TWO_PASS_MAGIC[4] = {'O', 'T', '2', 'P'};
constexpr uint32_t TWO_PASS_VERSION = 1;
constexpr size_t TWO_PASS_SUMMARY_SIZE = 38;
constexpr size_t TWO_PASS_RECORD_SIZE = 8;
constexpr uint32_t TWO_PASS_DELTA_FRAME_BIT = 0x80000000u;
constexpr size_t TWO_PASS_READ_RECORDS = 512;

uint32_t read_le32(const unsigned char *bytes) {
  // The top byte is made unsigned before the shift: as an int, a value of 128 or more would run
  // into the sign bit.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The figures the records must add up to.
struct two_pass_tally {
  uint64_t keyframes = 0;
  uint64_t delta_frames = 0;
  uint64_t duplicates = 0;
  bool operator==(const two_pass_tally &) const = default;
};

// The top bit of a record's first word marks a delta frame and the other 31 bits count duplicates:
// 0x80000002 adds one delta frame and two duplicates. The log scale is not looked at.
void tally_record(two_pass_tally &tally, const unsigned char *record) {
  const uint32_t word = read_le32(record);
  if (word & TWO_PASS_DELTA_FRAME_BIT) tally.delta_frames++;
  else tally.keyframes++;
  tally.duplicates += word & ~TWO_PASS_DELTA_FRAME_BIT;
}

// A level above the encoder's fastest is its fastest.
void set_speed_level(const conversion_options &options, theora_encoder &encoder) {
  if (options.speed_level < 0) return;
  int level = options.speed_level;
  int max_level = 0;
  if (encoder.control(TH_ENCCTL_GET_SPLEVEL_MAX, &max_level, sizeof max_level) >= 0 &&
      level > max_level)
    level = max_level;
  encoder.control(TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
}

void set_soft_target(const conversion_options &options, const theora_tuning &tuning,
                     theora_encoder &encoder) {
  // This replaces the encoder's whole set of flags, so its defaults of dropping frames and capping
  // overflow are switched off.
  int flags = TH_RATECTL_CAP_UNDERFLOW;
  if (encoder.control(TH_ENCCTL_SET_RATE_FLAGS, &flags, sizeof flags) < 0)
    write_console_note("Could not set encoder flags for --soft-target\n");
  // Only a one-pass run without a requested delay gets this buffer; a requested delay is set later
  // by set_buffer_delay.
  if (options.two_pass == two_pass_mode::none && options.buf_delay < 0) {
    int buffer = tuning.soft_target_buffer;
    if (encoder.control(TH_ENCCTL_SET_RATE_BUFFER, &buffer, sizeof buffer) < 0)
      write_console_note("Could not set rate control buffer for --soft-target\n");
  }
}

void start_first_pass(FILE *statistics, theora_encoder &encoder) {
  unsigned char *header = nullptr;
  // The encoder hands out a pointer to its own buffer, which must not be freed. These bytes hold
  // the summary's place at the start of the file until the final counts are known.
  int bytes = encoder.control(TH_ENCCTL_2PASS_OUT, &header, sizeof header);
  if (bytes < 0)
    fatal("Could not set up the first pass of two-pass mode.\n"
          "Did you remember to specify an estimated bitrate?\n");
  if (!statistics || fseeko(statistics, 0, SEEK_SET) < 0)
    fatal("Unable to seek in two-pass data file.\n");
  if (fwrite(header, 1, bytes, statistics) < static_cast<size_t>(bytes))
    fatal("Unable to write to two-pass data file.\n");
  fflush(statistics);
}

// Copies what is left of `file` into an anonymous temporary file and returns
// the copy, positioned at its start; `file` is closed when its owner goes.
file_ptr seekable_copy(FILE *file) {
  file_ptr copy(std::tmpfile());
  if (!copy) fatal("Unable to seek in two-pass data file.\n");
  std::vector<unsigned char> chunk(64 * 1024);
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
    if (std::fwrite(chunk.data(), 1, got, copy.get()) != got)
      fatal("Unable to write to two-pass data file.\n");
  // fread returns 0 both at the end and on an error, and a partial copy must not pass for the
  // whole file.
  if (std::ferror(file)) fatal("Could not read frame data from two-pass data file!\n");
  if (fseeko(copy.get(), 0, SEEK_SET) < 0) fatal("Unable to seek in two-pass data file.\n");
  return copy;
}

void start_second_pass(two_pass_mode mode, file_ptr &statistics, theora_encoder &encoder) {
  if (encoder.control(TH_ENCCTL_2PASS_IN, nullptr, 0) < 0)
    fatal("Could not set up the second pass of two-pass mode.\n");
  if (!statistics) fatal("Unable to seek in two-pass data file.\n");
  if (fseeko(statistics.get(), 0, SEEK_SET) < 0) {
    // Statistics from a pipe are read once into a file of our own to be checked.
    if (mode == two_pass_mode::both) fatal("Unable to seek in two-pass data file.\n");
    // The copy is finished before the assignment releases the original, and the caller's owner
    // then holds the copy.
    statistics = seekable_copy(statistics.get());
  }
  // The encoder checks the summary's magic and version only: counts or
  // exponents that disagree with the records make it divide by zero.
  if (!two_pass_data_is_consistent(statistics.get()))
    fatal("Two-pass data file is damaged or does not belong to this input.\n");
  // The check has read to the end, and the encoder needs the file from its summary on.
  if (fseeko(statistics.get(), 0, SEEK_SET) < 0) fatal("Unable to seek in two-pass data file.\n");
}

// The delay the encoder settled on goes into the tuning.
void set_buffer_delay(theora_tuning &tuning, theora_encoder &encoder, FILE *frontend) {
  const int wanted = tuning.buf_delay;
  int result = encoder.control(TH_ENCCTL_SET_RATE_BUFFER, &tuning.buf_delay, sizeof tuning.buf_delay);
  if (tuning.buf_delay != wanted)
    warn(frontend, WARNING_WORD, "could not set desired buffer delay of %d, using %d instead.",
         wanted, tuning.buf_delay);
  if (result < 0) warn(frontend, WARNING_WORD, "could not set desired buffer delay.");
}

}  // namespace

// Reads from the current position, which must be the summary, to the end. A summary declaring 1
// keyframe, 2 delta frames and 1 duplicate needs exactly 3 records with those totals, 62 bytes in
// all.
bool two_pass_data_is_consistent(FILE *file) {
  unsigned char summary[TWO_PASS_SUMMARY_SIZE];
  if (std::fread(summary, 1, sizeof summary, file) != sizeof summary) return false;
  if (std::memcmp(summary, TWO_PASS_MAGIC, sizeof TWO_PASS_MAGIC) != 0 ||
      read_le32(summary + 4) != TWO_PASS_VERSION)
    return false;
  const two_pass_tally declared{read_le32(summary + 8), read_le32(summary + 12),
                                read_le32(summary + 16)};
  // The rate model divides by both exponents.
  if (summary[20] == 0 || summary[21] == 0) return false;

  two_pass_tally counted;
  std::vector<unsigned char> records(TWO_PASS_READ_RECORDS * TWO_PASS_RECORD_SIZE);
  size_t got;
  while ((got = std::fread(records.data(), 1, records.size(), file)) > 0) {
    // The buffer holds 512 whole records and fread falls short only at the end or on an error, so
    // a remainder means a cut-off record.
    if (got % TWO_PASS_RECORD_SIZE != 0) return false;
    for (size_t at = 0; at < got; at += TWO_PASS_RECORD_SIZE) tally_record(counted, &records[at]);
  }
  // The first picture is always a keyframe.
  return !std::ferror(file) && counted.keyframes > 0 && counted == declared;
}

theora_tuning theora_tuning_for(const conversion_options &options, const video_plan &video) {
  theora_tuning tuning;
  tuning.speed_level = options.speed_level;
  tuning.keyint = options.keyint;
  tuning.soft_target = options.soft_target != 0;
  tuning.soft_target_buffer = soft_target_buffer(options.keyint, video.output_rate);
  tuning.buf_delay = options.buf_delay;
  return tuning;
}

void configure_theora_encoder(const conversion_options &options, encoding_pass pass, FILE *frontend,
                              file_ptr &statistics, theora_encoder &encoder, theora_tuning &tuning) {
  // Without an encoder the requests below fail with their messages and the
  // header step ends the run.
  set_speed_level(options, encoder);
  if (encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &tuning.keyint, sizeof tuning.keyint) < 0)
    write_console_note("Could not set keyframe interval to %d.\n", tuning.keyint);
  if (options.soft_target) set_soft_target(options, tuning, encoder);
  if (pass == encoding_pass::analysis) start_first_pass(statistics.get(), encoder);
  if (pass == encoding_pass::final_pass) start_second_pass(options.two_pass, statistics, encoder);
  if (pass != encoding_pass::analysis && tuning.buf_delay >= 0) set_buffer_delay(tuning, encoder, frontend);
  const theora_statistics direction = pass == encoding_pass::analysis     ? theora_statistics::written
                                      : pass == encoding_pass::final_pass ? theora_statistics::read
                                                                          : theora_statistics::none;
  // The handle is fetched only now, because start_second_pass may have replaced the file with a
  // copy.
  encoder.use_statistics(direction, statistics.get());
}

audio_encoder_settings audio_encoder_settings_for(const conversion_options &options, const audio_plan &audio,
                                                  std::vector<int> channel_source, FILE *frontend,
                                                  bool analysis) {
  audio_encoder_settings settings;
  settings.channels = audio.channels;
  settings.sample_rate = audio.sample_rate;
  // A quality at or below the mark means bitrate mode: it is cleared, so that its absence tells
  // the two modes apart. The bitrate is filled in either way.
  if (options.audio_quality > AUDIO_BITRATE_MODE_MARK) settings.quality = options.audio_quality;
  else settings.quality.reset();
  settings.bitrate = options.audio_bitrate;
  settings.channel_source = std::move(channel_source);
  settings.frontend = frontend;
  settings.quiet_warnings = analysis;
  return settings;
}
