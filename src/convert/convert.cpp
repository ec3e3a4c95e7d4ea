// One encoding pass: the set-up in its fixed order, then the packet loop that
// decodes, keeps the pictures in step with the timestamps, filters and converts,
// and hands pictures, sample blocks and subtitle events to the multiplexer.

#include "convert/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "common/fatal.h"
#include "common/interrupt.h"
#include "common/program_name.h"
#include "convert/audio_convert.h"
#include "convert/correction_tables.h"
#include "convert/decoding_start.h"
#include "convert/encoder_setup.h"
#include "convert/geometry.h"
#include "convert/stream_choice.h"
#include "convert/sync_rule.h"
#include "convert/video_filter.h"
#include "encoders/theora_encoder.h"
#include "encoders/audio_encoder.h"
#include "job/convert_job.h"
#include "subtitles/subtitles.h"
#include "oggmux/oggmux.h"
#include "parallel/parallel_choice.h"
#include "parallel/parallel_video.h"

namespace {

// Which track measured a timestamp jump that the other has not met yet.
enum class jump_measure { none, by_video, by_audio, by_audio_until_video };

// Everything one pass owns; released when the pass ends.
struct pass_state {
  convert_job &job;
  oggmux_state &mux;
  bool analysis = false;  // the first pass of a two-pass encode: video statistics only

  // Set by the decoders when memory ran out for a buffer (they outlive them).
  memory_failure_flag video_memory_failed{false};
  memory_failure_flag audio_memory_failed{false};
  codec_context_ptr video_decoder;
  codec_context_ptr audio_decoder;
  AVStream *video_stream = nullptr;
  AVStream *audio_stream = nullptr;
  AVRational input_rate{0, 1};
  video_filter_chain video;
  audio_converter audio;
  subtitle_stream_tables subtitle_tables;
  frame_ptr picture;  // decoded picture
  frame_ptr samples;  // decoded audio block
  packet_ptr packet;

  bool have_packet = false;  // the last read succeeded
  bool start_reached = true;
  // Reading began at a seek for the start time: the first timestamps are where
  // it landed. (It landed before the keyframe that the pictures from one frame
  // before the start on need: the pictures decoded with errors after it, which
  // refer to pictures before that keyframe, all lie before the start.)
  bool sought = false;
  // A stop (a signal, a segment that could not be encoded) ended the reading.
  // When it came while both tracks ran, the sound ends where the video does:
  // cut at that sample (stop_sample, once the video's end is known) or filled
  // with silence up to it.
  bool stopped = false;
  bool stop_cuts_sound = false;
  int64_t stop_sample = -1;
  // How far each track is on its way to its end.
  struct track_end {
    bool eos = false;          // no more input for it (end of input or its limit)
    bool done = false;         // its last packet went to the encoder
    bool drain_sent = false;   // its decoder was asked for what it still holds
  };
  track_end video_end, audio_end;
  bool picture_buffered = false;
  bool deinterlacing_told = false;
  // Video packets decoded before the start: their pictures may come out of the
  // decoder's worker threads only after the start was reached.
  bool discarded_video = false;
  bool discarded_positions_known = true;
  int64_t last_discarded_pos = -1;
  int64_t dups = 0;
  end_limits limits;

  // The buffered picture sits at output frame frame_count: how far (in frames)
  // its own time lies from that frame, and the output time it lasts until (NaN
  // when unknown).
  double buffered_distance = 0.0;
  double buffered_end = NAN;
  // Output time of the last picture.
  bool have_picture_time = false;
  double last_picture_time = 0.0;
  // Seconds taken out of each track's time line at timestamp jumps. The track
  // that meets a jump first measures it; the other takes the same amount when
  // it meets the jump itself, so that the tracks keep their offset after it.
  // In a two-pass encode the pictures measure (alike in both passes), and
  // sound that meets the jump first goes on without a gap until they have.
  double video_shift = 0.0, audio_shift = 0.0;
  jump_measure pending_jump = jump_measure::none;
  double measured_shift = 0.0;

  // The output's sample line: where the next converted sample goes (negative
  // before the start time), set by the first block; sample_count samples are
  // out, so a position beyond them is filled with silence and one before them
  // cut off.
  bool audio_placed = false;
  int64_t audio_position = 0;
  std::vector<int16_t> silence;  // one block of silence, for a track that starts late

  // The Theora encoder of this pass; the multiplexer uses it until its close
  // (for its header packets alone when segments are encoded in parallel).
  theora_stream_parameters video_encoder_parameters;
  std::optional<theora_encoder> video_encoder;
  std::unique_ptr<audio_encoder> sound_encoder;
  // The multiplexer's tracks of the pass's video and sound, once added.
  std::optional<track_id> video_track;
  std::optional<track_id> audio_track;

  // Parallel video encoding: the segment workers, the frames placed on the
  // output's frame line (job.frame_count then counts the frames joined onto
  // the stream), and the identity of each decoded picture.
  std::optional<parallel_video_encoder> parallel;
  int64_t frames_planned = 0;
  int64_t pictures_decoded = 0;
  picture_identity decoded_identity;
  picture_identity buffered_identity;

  pass_state(convert_job &j, oggmux_state &m) : job(j), mux(m), analysis(m.pass == encoding_pass::analysis) {}

  // The output frames placed so far: the frames handed to the encoder, or
  // planned for the segment workers.
  int64_t &frames_placed() { return parallel ? frames_planned : job.frame_count; }
  int64_t frames_placed() const { return parallel ? frames_planned : job.frame_count; }

  bool quiet() const { return mux.frontend || mux.settings.quiet || (job.two_pass == two_pass_mode::both && mux.pass == encoding_pass::final_pass); }
  bool has_video() const { return job.video_index != -1; }
  bool has_audio() const { return job.audio_index != -1; }
  bool packet_of(int index) const { return have_packet && index >= 0 && packet->stream_index == index; }
  bool frame_limit_reached() const {
    return limits.frames_needed > 0 && frames_placed() >= limits.frames_needed;
  }
};

void print(const std::string &text) {
  if (!text.empty()) std::fputs(text.c_str(), stderr);
}

// A media library result that says memory ran out (or a decoder that noted
// it) ends the run as such: taken as a decoding or read error it would drop
// pictures or end the input early, and the run would succeed with less.
int unless_out_of_memory(int result, const char *doing, const memory_failure_flag *noted = nullptr) {
  if (result == AVERROR(ENOMEM) || (noted && noted->load())) fatal_out_of_memory(doing);
  return result;
}

frame_ptr new_frame() {
  frame_ptr frame(av_frame_alloc());
  if (!frame) fatal("Out of memory.\n");
  return frame;
}

// --- Set-up --------------------------------------------------------------

// The analysis pass encodes no sound, but it sets the encoder up all the same:
// a quality or bit rate no mode fits ends the run before the long first pass.
void set_up_sound_encoder(pass_state &pass) {
  pass.sound_encoder = make_audio_encoder(
      audio_codec::vorbis,
      audio_encoder_settings_for(pass.job, vorbis_channel_order(pass.audio.output_layout()),
                                 pass.mux.frontend, pass.analysis));
}

void setup_video(pass_state &pass) {
  convert_job &job = pass.job;
  if (job.video_index < 0) return;
  pass.video_stream = job.context->streams[job.video_index];
  pass.video_decoder = open_decoder(*pass.video_stream, DECODER_THREADS, &pass.video_memory_failed);
  if (!pass.video_decoder || pass.video_decoder->width <= 0 || pass.video_decoder->height <= 0) {
    pass.video_decoder.reset();
    pass.video_stream = nullptr;
    job.video_index = -1;
    return;
  }
  const AVCodecContext &decoder = *pass.video_decoder;
  video_input_facts facts = read_video_input_facts(*pass.video_stream, decoder, !job.no_autorotate);
  if (!pass.quiet()) print(rotation_report_line(facts.rotation));
  pass.input_rate = plan_input_rate(job, facts);
  print(plan_geometry(job, facts, pass.input_rate, pass.quiet()));
  print(pass.video.setup_postprocessing(job, facts.stored_width, facts.stored_height, pass.quiet()));
  pass.video.setup_pictures(job, facts.stored_width, facts.stored_height, decoder.pix_fmt,
                            facts.rotation);
  if (!pass.quiet()) print(resize_report_line(job, facts.width, facts.height));
  const std::string corrections = build_correction_tables(job);
  if (!pass.mux.settings.quiet) print(corrections);
  if (!pass.quiet()) print(framerate_report_line(job, pass.input_rate));
}

void setup_audio(pass_state &pass) {
  convert_job &job = pass.job;
  if (job.audio_index < 0) return;
  pass.audio_stream = job.context->streams[job.audio_index];
  const AVCodecParameters &par = *pass.audio_stream->codecpar;
  plan_audio_format(job, par.sample_rate, par.ch_layout.nb_channels);
  pass.audio_decoder = open_decoder(*pass.audio_stream, DECODER_THREADS, &pass.audio_memory_failed);
  std::string report;
  if (!pass.audio_decoder || pass.audio_decoder->sample_rate <= 0 ||
      pass.audio_decoder->ch_layout.nb_channels <= 0 ||
      !pass.audio.setup(job, *pass.audio_decoder, pass.mux.frontend, report)) {
    pass.audio_decoder.reset();
    pass.audio_stream = nullptr;
    job.audio_index = -1;
    return;
  }
  if (!pass.mux.settings.quiet) print(report);
}

// Sample frames of the silence block.
constexpr int SILENCE_BLOCK_FRAMES = 4096;

// At a timestamp jump the time line pauses this long (the last picture held,
// silence): the tracks rarely end together before a join, and this way the one
// that ran longer is not cut off.
constexpr double PAUSE_AT_JUMP = 0.1;

// Pictures less than this before the start time are taken as at it (timestamps
// in milliseconds or 90 kHz ticks rarely give a whole second exactly).
constexpr double START_TOLERANCE = 0.5e-6;

// Output time 0 (before the start time) is the earliest start of the converted
// streams, so that each track keeps its offset from the others; the container's
// start time when neither stream knows its own.
double timeline_origin(const pass_state &pass) {
  double origin = INFINITY;
  for (const AVStream *stream : {pass.video_stream, pass.audio_stream})
    if (stream && stream->start_time != AV_NOPTS_VALUE)
      origin = std::min(origin, av_q2d(stream->time_base) * static_cast<double>(stream->start_time));
  if (std::isfinite(origin)) return origin;
  int64_t container_start = pass.job.context->start_time;
  return container_start == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(container_start) / AV_TIME_BASE;
}

// Where reading begins for the start time: the pictures that may show at
// output time 0 begin up to one output frame before it.
start_point start_point_of(const pass_state &pass) {
  const convert_job &job = pass.job;
  start_point point;
  point.video_index = job.video_index;
  point.time = job.timeline_origin + job.start_time;
  if (job.video_index >= 0 && av_q2d(job.output_fps) > 0) point.lead = 1.0 / av_q2d(job.output_fps);
  return point;
}

void start_at_start_time(pass_state &pass) {
  convert_job &job = pass.job;
  pass.start_reached = job.start_time == 0.0;
  if (job.start_time != 0.0) {
    // An input that cannot seek is read from its beginning.
    pass.sought = seek_for_start(*job.context, start_point_of(pass));
    if (!pass.analysis) skip_subtitles_before_start(job);
  }
}

// The cores beside the workers, shared out among their decoders (at most the
// pass's own count each).
int worker_decoder_threads(int workers) {
  return std::clamp(usable_cores() / std::max(workers, 1), 1, DECODER_THREADS);
}

bool is_image_sequence(const AVInputFormat &format) {
  const std::string name = format.name;
  return name.find("image2") != std::string::npos || name.ends_with("_pipe");
}

bool input_seeks(const convert_job &job) {
  const AVFormatContext &input = *job.context;
  return job.open_input_again && !(input.iformat->flags & AVFMT_NOFILE) && input.pb &&
         (input.pb->seekable & AVIO_SEEKABLE_NORMAL);
}

// Output frames of the input's claimed duration after the start time (up to
// the end time); 0 when the duration is unknown.
int64_t estimated_output_frames(const pass_state &pass) {
  const convert_job &job = pass.job;
  double seconds = 0.0;
  if (job.context->duration != AV_NOPTS_VALUE && job.context->duration > 0)
    seconds = static_cast<double>(job.context->duration) / AV_TIME_BASE;
  else if (pass.video_stream->duration != AV_NOPTS_VALUE && pass.video_stream->duration > 0)
    seconds = av_q2d(pass.video_stream->time_base) * static_cast<double>(pass.video_stream->duration);
  seconds -= job.start_time;
  if (job.end_time > 0) seconds = std::min(seconds, job.end_time - job.start_time);
  if (!(seconds > 0) || job.output_fps.num <= 0 || job.output_fps.den <= 0) return 0;
  return static_cast<int64_t>(std::llround(std::min(seconds * av_q2d(job.output_fps), 1e15)));
}

parallel_facts parallel_facts_of(const pass_state &pass) {
  const convert_job &job = pass.job;
  parallel_facts facts;
  facts.threads_option = job.threads;
  facts.cores = usable_cores();
  facts.two_pass = pass.job.two_pass != two_pass_mode::none;
  facts.image_sequence = is_image_sequence(*job.context->iformat);
  facts.input_seeks = input_seeks(job);
  facts.estimated_frames = estimated_output_frames(pass);
  facts.duration_known = facts.estimated_frames > 0;
  facts.sync = job.sync != 0;
  facts.postprocessing = !job.pp_mode.empty();
  facts.keyint = job.keyint;
  return facts;
}

// With segment workers the pass only places pictures by their times: its
// decoder skips the work that only makes pixels (frame threads take the
// settings over with each packet). Its frame threads stay (the same count on
// every machine: they decide when pictures come out, and so the bytes).
void time_pictures_only(pass_state &pass) {
  pass.video_decoder->skip_loop_filter = AVDISCARD_ALL;
  pass.video_decoder->skip_idct = AVDISCARD_ALL;
}

// Segment workers when the input and the options allow them, with the line
// that says why not otherwise. The stream's headers (written by now) must be
// the segment encoders' own: their packets join the stream.
void set_up_parallel_video(pass_state &pass) {
  if (!pass.has_video()) return;
  const parallel_choice choice = choose_video_encoders(parallel_facts_of(pass));
  // Said in the first pass of a two-pass encode, which the second one follows.
  if (!pass.quiet()) print(choice.report);
  if (choice.encoders <= 1 || pass.analysis) return;
  const convert_job &job = pass.job;
  parallel_video_settings settings;
  settings.job = &job;
  settings.parameters = pass.video_encoder_parameters;
  settings.tuning = theora_tuning_for(job);
  settings.reading.open_input = job.open_input_again;
  settings.reading.video_index = job.video_index;
  if (job.start_time != 0.0) settings.reading.start = start_point_of(pass);
  settings.segment_frames = choice.segment_frames;
  settings.workers = choice.encoders;
  settings.reading.decoder_threads = worker_decoder_threads(choice.encoders);
  pass.parallel.emplace(std::move(settings));
  if (!pass.parallel->decodes_stream_of(*pass.video_encoder)) {
    pass.parallel.reset();
    if (!pass.quiet()) print("  Using one video encoder: the segment encoders' headers differ from the stream's.\n");
    return;
  }
  oggmux_cut_pages_on_arrival(pass.mux);
  oggmux_pace_by(pass.mux, *pass.video_track);
  time_pictures_only(pass);
}

// The segment workers, or one encoder with the line that says why when the
// process cannot give them memory or threads.
void start_parallel_video(pass_state &pass) {
  const char *reason = nullptr;
  try {
    set_up_parallel_video(pass);
    return;
  } catch (const std::bad_alloc &) {
    reason = "  Using one video encoder: there is not enough memory for segment encoders.\n";
  } catch (const std::system_error &) {
    reason = "  Using one video encoder: no thread could be started for segment encoders.\n";
  }
  pass.parallel.reset();
  if (!pass.quiet()) print(reason);
}

// What decides the name of a derived output. The analysis pass reads no
// subtitles: there only the options tell.
output_content output_content_of(const pass_state &pass) {
  output_content content;
  content.has_video = pass.has_video();
  content.has_skeleton = pass.mux.settings.with_skeleton;
  content.has_kate = pass.job.subtitles_named || pass.subtitle_tables.wanted ||
                     !pass.subtitle_tables.encoders.empty();
  return content;
}

// The comments of the Theora and Vorbis headers: the options' and the
// input's, then the program's own (not in the analysis pass, which writes none).
stream_comments output_comments(const pass_state &pass) {
  stream_comments comments = pass.job.comments;
  if (pass.analysis) return comments;
  comments.add("ENCODER", ENCODER_NAME);
  constexpr const char *NO_SOURCE_HASH = "0000000000000000";
  if (pass.job.source_hash > NO_SOURCE_HASH) comments.add("SOURCE_OSHASH", pass.job.source_hash);
  return comments;
}

// The tracks in the file's order: video, sound, then one per subtitle source;
// each encoder draws its header packets for them.
void add_tracks(pass_state &pass) {
  const stream_comments comments = output_comments(pass);
  if (pass.video_encoder) {
    pass.video_encoder->draw_headers(comments);
    pass.video_track = oggmux_add_track(pass.mux, pass.video_encoder->describe_track());
  }
  if (pass.sound_encoder)
    pass.audio_track = oggmux_add_track(pass.mux, pass.sound_encoder->describe_track(comments));
  if (!pass.analysis) add_subtitle_tracks(pass.subtitle_tables, pass.mux);
}

// An input without a usable video or audio stream is fatal.
void set_up_pass(pass_state &pass, const output_opener &open_output) {
  convert_job &job = pass.job;
  oggmux_state &mux = pass.mux;
  choose_streams(job, mux.settings.quiet);
  setup_video(pass);
  setup_audio(pass);
  setup_subtitle_sources(job, pass.subtitle_tables, mux.pass, mux.frontend, mux.settings.quiet);
  if (job.video_index == -1 && job.audio_index == -1) fatal("No video or audio stream found.\n");
  pass.video_end.done = !pass.has_video();
  pass.audio_end.done = !pass.has_audio() || pass.analysis;
  pass.picture = new_frame();
  pass.samples = new_frame();
  pass.packet.reset(av_packet_alloc());
  if (!pass.packet) fatal("Out of memory.\n");
  if (!pass.audio_end.done) pass.silence.assign(static_cast<size_t>(job.channels) * SILENCE_BLOCK_FRAMES, 0);
  job.timeline_origin = timeline_origin(pass);
  if (pass.has_video()) {
    pass.video_encoder_parameters = theora_parameters_for(job, pass.input_rate);
    pass.video_encoder.emplace(pass.video_encoder_parameters);
    if (!pass.video_encoder->usable() && theora_encoder::takes(pass.video_encoder_parameters))
      fatal_out_of_memory("making the Theora encoder");
    configure_theora_encoder(job, mux.pass, mux.frontend, *pass.video_encoder);
  }
  if (!pass.analysis) configure_kate_streams(job, pass.subtitle_tables, mux.frontend);
  if (pass.has_audio()) set_up_sound_encoder(pass);
  if (job.framerate.num > 0) job.fps = av_q2d(job.framerate);  // from here on the output rate
  pass.limits = compute_end_limits(job.start_time, job.end_time, job.fps, job.sample_rate);
  int leading = !pass.has_video() ? pass.limits.samples_needed : pass.limits.frames_needed;
  if (job.end_time > 0 && leading <= 0) fatal("End time has to be bigger than start time.\n");
  // Every check that can fail has passed: only now is the output opened.
  open_output(output_content_of(pass));
  add_tracks(pass);
  oggmux_init(mux);
  start_at_start_time(pass);
  start_parallel_video(pass);
}

// --- Stopping ------------------------------------------------------------

// A signal, or a segment the workers could not encode: the input is read no
// further, and every long loop (silence, repeats, waiting for segments) ends.
bool stop_requested(const pass_state &pass) {
  return interrupt_requested() || (pass.parallel && !pass.parallel->failure().empty());
}

// The output sample where the frames placed so far end.
int64_t sample_at_video_end(const pass_state &pass) {
  const AVRational fps = pass.job.output_fps;
  if (fps.num <= 0 || fps.den <= 0) return 0;
  return av_rescale(pass.job.frame_count, static_cast<int64_t>(pass.job.sample_rate) * fps.den, fps.num);
}

// --- Video ---------------------------------------------------------------

// A jump far beyond any real gap is a discontinuity of the timestamps: the
// time line goes on after it without the jump. Said once, by the track that
// meets it first, in the first pass only.
void warn_of_jump(const pass_state &pass, double jump) {
  if (pass.job.two_pass == two_pass_mode::both && pass.mux.pass == encoding_pass::final_pass) return;
  report_warning(pass.mux.frontend, nullptr, 0,
                 "timestamp jump of %.3f s in the input; continuing the time line after it.", jump);
}

bool converts_sound(const pass_state &pass) { return pass.audio_stream && !pass.analysis; }

// The other track's measure of a jump is taken only where it puts this
// track's time line on without a jump: a jump that track met alone (or a
// different one) is measured anew.
bool measure_fits(double jump, double own_shift, double measured_shift) {
  return !is_timestamp_jump(0.0, jump - (measured_shift - own_shift));
}

// The pictures' shift at a jump, their own measure or the sound's.
void shift_pictures_at_jump(pass_state &pass, double jump, double step) {
  if (pass.pending_jump == jump_measure::by_audio) {
    pass.pending_jump = jump_measure::none;
    if (measure_fits(jump, pass.video_shift, pass.measured_shift)) {
      pass.video_shift = pass.measured_shift;
      return;
    }
  }
  pass.video_shift += jump - step - PAUSE_AT_JUMP;
  if (pass.pending_jump == jump_measure::by_audio_until_video) {
    // The sound still to come moves to the pictures' shift.
    pass.pending_jump = jump_measure::none;
    const double moved = pass.audio_shift - pass.video_shift;
    pass.audio_position += static_cast<int64_t>(std::llround(moved * pass.job.sample_rate));
    pass.audio_shift = pass.video_shift;
    return;
  }
  warn_of_jump(pass, jump);
  if (converts_sound(pass)) {
    pass.pending_jump = jump_measure::by_video;
    pass.measured_shift = pass.video_shift;
  }
}

// The sound's shift at a jump (gap is how far the block lies from where it
// would go on without one), its own measure or the pictures'.
void shift_sound_at_jump(pass_state &pass, double gap) {
  if (pass.pending_jump == jump_measure::by_video) {
    pass.pending_jump = jump_measure::none;
    if (measure_fits(gap, pass.audio_shift, pass.measured_shift)) {
      pass.audio_shift = pass.measured_shift;
      return;
    }
  }
  warn_of_jump(pass, gap);
  if (pass.job.two_pass != two_pass_mode::none && pass.video_stream) {
    pass.audio_shift += gap;
    pass.pending_jump = jump_measure::by_audio_until_video;
    return;
  }
  pass.audio_shift += gap - PAUSE_AT_JUMP;
  if (pass.video_stream) {
    pass.pending_jump = jump_measure::by_audio;
    pass.measured_shift = pass.audio_shift;
  }
}

// The jump before a track's first timestamp t: one far after the start of the
// time line is a jump, not a late start, and is taken out of the track's time
// line (said once). After a seek the first timestamp is where the seek landed,
// which measures nothing (nor does its distance to the start time): the
// stream's own start tells instead.
double jump_before_first_timestamp(const pass_state &pass, const AVStream &stream, double t) {
  double jump = t + pass.job.start_time;
  if (pass.sought)
    jump = stream.start_time == AV_NOPTS_VALUE
               ? 0.0
               : av_q2d(stream.time_base) * static_cast<double>(stream.start_time) - pass.job.timeline_origin;
  if (!(jump > TIMESTAMP_JUMP_SECONDS)) return 0.0;
  warn_of_jump(pass, jump);
  return jump;
}

// Seconds of input timestamp on the output's time line, before any jump is
// taken out.
double unshifted_time(const pass_state &pass, const AVStream &stream, int64_t ts) {
  return av_q2d(stream.time_base) * static_cast<double>(ts) - pass.job.timeline_origin -
         pass.job.start_time;
}

// Whole wraps of the stream's timestamps in a step of `step` seconds (0
// for any other step): taken out of the time line exactly, with no pause and
// nothing said, as if the timestamps had gone on counting.
double wrapped_seconds(const AVStream &stream, double step) {
  const double period = timestamp_wrap_period(stream.pts_wrap_bits, av_q2d(stream.time_base));
  return static_cast<double>(wraps_in_step(step, period)) * period;
}

// The picture's time on the output's time line, or NaN without a timestamp.
// After a jump the picture follows the one before it.
double picture_time(pass_state &pass, const AVFrame &picture) {
  int64_t ts = picture.best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) return NAN;
  const double unshifted = unshifted_time(pass, *pass.video_stream, ts);
  double t = unshifted - pass.video_shift;
  if (!pass.have_picture_time) {
    pass.video_shift = jump_before_first_timestamp(pass, *pass.video_stream, t);
    t -= pass.video_shift;
  } else if (is_timestamp_jump(pass.last_picture_time, t)) {
    pass.video_shift += wrapped_seconds(*pass.video_stream, t - pass.last_picture_time);
    t = unshifted - pass.video_shift;
    if (is_timestamp_jump(pass.last_picture_time, t)) {
      shift_pictures_at_jump(pass, t - pass.last_picture_time, 1.0 / av_q2d(pass.input_rate));
      t = unshifted - pass.video_shift;
    }
  }
  pass.have_picture_time = true;
  pass.last_picture_time = t;
  return t;
}

// How long the picture shows: its own duration, else one frame of the input rate.
double picture_duration(const pass_state &pass, const AVFrame &picture) {
  double duration = picture.pkt_duration > 0
                        ? av_q2d(pass.video_stream->time_base) * static_cast<double>(picture.pkt_duration)
                        : 1.0 / av_q2d(pass.input_rate);
  return std::min(duration, TIMESTAMP_JUMP_SECONDS);
}

// A picture without a timestamp from a packet before the start is thrown away,
// however late the decoder hands it out: packet positions tell (they rise in
// decoding order). When the input ends before the start, nothing is encoded.
bool decoded_before_start(const pass_state &pass, const AVFrame &picture) {
  if (!pass.start_reached) return true;
  if (!pass.discarded_video) return false;
  return pass.discarded_positions_known && picture.pkt_pos >= 0 &&
         picture.pkt_pos <= pass.last_discarded_pos;
}

// With sync a picture within half a frame of output frame 0 may show there;
// without, only pictures from the start time on are kept.
bool before_start(const pass_state &pass, double t, double rate) {
  return pass.job.sync ? before_first_frame(t, rate) : t < -START_TOLERANCE;
}

// Where a decoded picture goes on the output's frame line: each output frame
// shows the picture nearest to its instant, and a picture repeats until the
// next one's frame. The buffered picture holds frame frame_count; the first
// picture is held from frame 0 until its own time. Returns false when the
// picture is dropped (before the start, or not the nearest to any frame).
bool place_decoded_picture(pass_state &pass, const AVFrame &picture, picture_decision &decision,
                           double &distance, double &end) {
  convert_job &job = pass.job;
  const double t = picture_time(pass, picture);
  const bool timed = !std::isnan(t);
  const double rate = av_q2d(job.output_fps);
  if (timed ? before_start(pass, t, rate) : decoded_before_start(pass, picture)) return false;
  decision = picture_decision{};
  distance = 0.0;
  end = NAN;
  // Without sync, or without a timestamp, every picture is kept once.
  if (!job.sync || !timed) return true;
  end = t + picture_duration(pass, picture);
  if (!pass.picture_buffered) {
    distance = frame_distance(t, rate, pass.frames_placed());
    return true;
  }
  const int64_t placed = pass.frames_placed();
  decision = place_picture(t, rate, placed, pass.buffered_distance);
  if (decision.place == picture_place::drop) return false;
  int64_t frame = decision.place == picture_place::replace_buffered ? placed : placed + decision.dups + 1;
  distance = frame_distance(t, rate, frame);
  return true;
}

// Pictures marked interlaced are deinterlaced (all of them with --deinterlace,
// which the set-up has told): said once, at the first, ending the progress line
// it may interrupt.
void tell_of_deinterlacing(pass_state &pass, const AVFrame &picture) {
  if (pass.deinterlacing_told || pass.job.deinterlace || !picture.interlaced_frame) return;
  pass.deinterlacing_told = true;
  if (pass.quiet()) return;
  print(oggmux_finish_progress(pass.mux));
  print("  Deinterlace: on, the input's pictures are interlaced\n");
}

// A picture through the stream's encoder; its packets go to the multiplexer.
void encode_picture(pass_state &pass, th_ycbcr_buffer picture, bool last) {
  theora_encoder &encoder = *pass.video_encoder;
  encoder.encode(picture);
  media_packet packet;
  while (encoder.next_packet(last, packet)) oggmux_add_packet(pass.mux, *pass.video_track, packet);
  if (last) encoder.finish_statistics();
}

// Sample frames through the sound encoder; its packets go to the multiplexer.
void encode_sound(pass_state &pass, const int16_t *samples, int frames, bool end) {
  audio_encoder &encoder = *pass.sound_encoder;
  encoder.encode(samples, frames, end);
  media_packet packet;
  while (encoder.next_packet(packet)) oggmux_add_packet(pass.mux, *pass.audio_track, packet);
}

// The buffered picture's repeats, never past the frame limit of the end time.
int64_t repeats_of_buffered_picture(const pass_state &pass) {
  int64_t repeats = pass.dups;
  if (pass.limits.frames_needed > 0)
    repeats = std::min(repeats, std::max<int64_t>(0, pass.limits.frames_needed - pass.frames_placed()));
  return repeats;
}

// The oldest segment joins the stream: its pages go out, and the subtitle
// events due by then (as after pictures encoded on this thread).
void join_segment(pass_state &pass) {
  pass.parallel->join_next(pass.mux, *pass.video_track, [&pass] {
    // A signal stops the workers where they are, not at the ends of their segments.
    if (interrupt_requested()) pass.parallel->stop_early();
    const double done = static_cast<double>(pass.parallel->frames_encoded()) / av_q2d(pass.job.output_fps);
    oggmux_report_media_done(pass.mux, done);
  });
  pass.job.frame_count = pass.parallel->frames_joined();
  feed_subtitle_events(pass.job, pass.subtitle_tables, pass.mux);
  oggmux_flush(pass.mux, false);
}

// The buffered picture and its repeats go onto the segments' frame line; the
// segments the line has left behind join the stream first.
void plan_buffered_picture(pass_state &pass, bool last) {
  planned_picture planned;
  planned.first_frame = pass.frames_planned;
  planned.frames = repeats_of_buffered_picture(pass) + 1;
  planned.picture = pass.buffered_identity;
  planned.last = last;
  while (pass.parallel->must_join_before(planned.first_frame)) join_segment(pass);
  pass.parallel->plan(planned);
  pass.frames_planned += planned.frames;
  if (last) pass.video_end.done = true;
}

// Hands the buffered picture over with pass.dups repeats. Long runs of repeats
// are written in parts, each one encoded picture with its empty repeats, and
// pages and progress keep going between them.
void hand_over_buffered_picture(pass_state &pass, bool last) {
  if (pass.parallel) return plan_buffered_picture(pass, last);
  convert_job &job = pass.job;
  oggmux_state &mux = pass.mux;
  th_ycbcr_buffer ycbcr;
  pass.video.picture_to_ycbcr(job, ycbcr);
  const int64_t repeats = repeats_of_buffered_picture(pass);
  int64_t pictures_left = repeats + 1;
  while (pictures_left > 0) {
    // A stop cuts a long run of repeats short; the stream's last picture still
    // goes out, once, with the end mark.
    if (pictures_left < repeats + 1 && stop_requested(pass)) {
      if (!last) break;
      pictures_left = 1;
    }
    if (pictures_left < repeats + 1) oggmux_flush(mux, false);
    const int dups = pass.video_encoder->announce_repeats(pictures_left, job.keyint);
    pictures_left -= dups + 1;
    encode_picture(pass, ycbcr, last && pictures_left == 0);
    job.frame_count += dups + 1;
    if (pass.analysis) oggmux_set_track_time(mux, *pass.video_track, job.frame_count / av_q2d(job.output_fps));
  }
  if (last) pass.video_end.done = true;
}

// Repeats of the last picture so that the track lasts as long as the input's
// pictures do (when no frame limit ended it).
int64_t repeats_at_the_end(const pass_state &pass) {
  if (!pass.job.sync || std::isnan(pass.buffered_end) || pass.frame_limit_reached()) return 0;
  return repeats_until(pass.buffered_end, av_q2d(pass.job.output_fps), pass.frames_placed());
}

// Sends the packet (or, at the end of the input, the drain request) and takes
// every picture the decoder has for it.
void video_step(pass_state &pass) {
  AVCodecContext *decoder = pass.video_decoder.get();
  if (pass.packet_of(pass.job.video_index)) {
    // After a decoding error the rest of the packet is not decoded; pictures the
    // decoder already holds are still taken.
    unless_out_of_memory(avcodec_send_packet(decoder, pass.packet.get()), "decoding the video",
                         &pass.video_memory_failed);
  } else if (pass.video_end.eos && !pass.have_packet && !pass.video_end.drain_sent) {
    unless_out_of_memory(avcodec_send_packet(decoder, nullptr), "decoding the video",
                         &pass.video_memory_failed);
    pass.video_end.drain_sent = true;
  }
  while (!pass.video_end.done) {
    pass.dups = 0;
    picture_decision decision;
    double distance = 0.0, end = NAN;
    bool got = unless_out_of_memory(avcodec_receive_frame(decoder, pass.picture.get()),
                                    "decoding the video", &pass.video_memory_failed) >= 0;
    if (got) {
      const int64_t ordinal = pass.pictures_decoded++;
      bool kept = place_decoded_picture(pass, *pass.picture, decision, distance, end);
      if (kept) tell_of_deinterlacing(pass, *pass.picture);
      // The segment workers filter their own pictures: here only their identity counts.
      if (kept && pass.parallel) pass.decoded_identity = picture_identity::of(*pass.picture, ordinal);
      else if (kept) pass.video.filter_picture(pass.job, *pass.picture);
      av_frame_unref(pass.picture.get());
      if (!kept) continue;  // dropped; the decoder may hold further pictures
      if (decision.place == picture_place::replace_buffered) {
        pass.video.buffer_picture();
        pass.buffered_identity = pass.decoded_identity;
        pass.buffered_distance = distance;
        pass.buffered_end = end;
        continue;
      }
      pass.dups = decision.dups;
    }
    if (pass.picture_buffered && (got || pass.video_end.eos)) {
      bool last = pass.video_end.eos && (pass.frame_limit_reached() || !got);
      if (!got) pass.dups = repeats_at_the_end(pass);
      hand_over_buffered_picture(pass, last);
    }
    if (!got) break;
    pass.video.buffer_picture();
    pass.buffered_identity = pass.decoded_identity;
    pass.picture_buffered = true;
    pass.buffered_distance = distance;
    pass.buffered_end = end;
  }
}

// Before the start time the packet is decoded all the same (so that decoding
// can go on from the seek point); its pictures are cut by their own times. The
// positions are noted for pictures without one.
void note_video_before_start(pass_state &pass) {
  pass.discarded_video = true;
  if (pass.packet->pos < 0) pass.discarded_positions_known = false;
  pass.last_discarded_pos = pass.packet->pos;
}

// --- Audio ---------------------------------------------------------------

// Applies the sample limit and hands the block over. Returns false when the
// audio step ends here.
bool hand_over_audio(pass_state &pass, const int16_t *samples, int frames, bool end) {
  convert_job &job = pass.job;
  if (pass.limits.samples_needed > 0 && job.sample_count + frames > pass.limits.samples_needed) {
    pass.audio_end.eos = true;
    end = true;
    frames = static_cast<int>(pass.limits.samples_needed - job.sample_count);
    if (frames <= 0) return false;
  }
  // After a stop the sound goes no further than the video.
  const bool at_stop = pass.stop_sample >= 0 && job.sample_count + frames >= pass.stop_sample;
  if (at_stop) {
    end = true;
    frames = static_cast<int>(std::max<int64_t>(pass.stop_sample - job.sample_count, 0));
  }
  encode_sound(pass, samples, frames, end);
  job.sample_count += frames;
  // What the encoder took beyond the stop is cut off in the multiplexer.
  if (at_stop) job.sample_count = pass.stop_sample;
  if (end) {
    pass.audio_end.done = true;
    return false;
  }
  return true;
}

// Hands over count sample frames of silence; false when the limit (or, where
// `interruptible`, a stop) ended it.
bool hand_over_silence(pass_state &pass, int64_t count, bool interruptible) {
  const int block = static_cast<int>(pass.silence.size() / static_cast<size_t>(pass.job.channels));
  while (count > 0) {
    if (interruptible && stop_requested(pass)) return false;
    int frames = static_cast<int>(std::min<int64_t>(count, block));
    if (!hand_over_audio(pass, pass.silence.data(), frames, false)) return false;
    count -= frames;
  }
  return true;
}

// The output sample at output time t.
int64_t output_sample_of(const pass_state &pass, double t) {
  return static_cast<int64_t>(std::llround(t * pass.job.sample_rate));
}

// Sound goes on without gaps; a block whose timestamp lies far from where it
// goes is a jump of the timestamps. The sound after it goes where the shift of
// the jump puts it.
void check_audio_jump(pass_state &pass, int64_t ts) {
  if (ts == AV_NOPTS_VALUE) return;
  const double unshifted = unshifted_time(pass, *pass.audio_stream, ts);
  const double expected = static_cast<double>(pass.audio_position) / pass.job.sample_rate;
  if (!is_timestamp_jump(expected, unshifted - pass.audio_shift)) return;
  pass.audio_shift += wrapped_seconds(*pass.audio_stream, unshifted - pass.audio_shift - expected);
  const double t = unshifted - pass.audio_shift;
  if (!is_timestamp_jump(expected, t)) return;
  shift_sound_at_jump(pass, t - expected);
  pass.audio_position = output_sample_of(pass, unshifted - pass.audio_shift);
}

// Puts a converted block on the output's sample line. The first block with a
// timestamp decides where the sound begins: silence comes before sound that
// starts after output time 0, and sound before it is cut at the exact sample;
// the blocks after it follow without gaps. Returns false when the audio step ends.
bool place_audio(pass_state &pass, const audio_block &block, int64_t ts, bool end) {
  convert_job &job = pass.job;
  if (!pass.audio_placed) {
    if (ts == AV_NOPTS_VALUE && !pass.start_reached) return true;  // before the start, time unknown
    pass.audio_placed = true;
    double t = ts == AV_NOPTS_VALUE ? 0.0 : unshifted_time(pass, *pass.audio_stream, ts);
    if (ts != AV_NOPTS_VALUE) {
      pass.audio_shift = jump_before_first_timestamp(pass, *pass.audio_stream, t);
      t -= pass.audio_shift;
    }
    // Without sync the sound is only cut at the start time, never delayed.
    if (!job.sync) t = std::min(t, 0.0);
    pass.audio_position = output_sample_of(pass, t);
  } else {
    check_audio_jump(pass, ts);
  }
  if (pass.audio_position - job.sample_count > output_sample_of(pass, MAX_FILLED_GAP_SECONDS)) {
    // Longer than any pause of a real input: a discontinuity.
    const double gap = static_cast<double>(pass.audio_position - job.sample_count) / job.sample_rate;
    warn_of_jump(pass, gap);
    pass.audio_shift += gap - PAUSE_AT_JUMP;
    pass.audio_position = job.sample_count + output_sample_of(pass, PAUSE_AT_JUMP);
  }
  if (pass.audio_position > job.sample_count &&
      !hand_over_silence(pass, pass.audio_position - job.sample_count, true))
    return false;
  int64_t skip = std::clamp<int64_t>(job.sample_count - pass.audio_position, 0, block.frames);
  pass.audio_position += block.frames;
  int frames = block.frames - static_cast<int>(skip);
  if (frames == 0 && !end) return true;
  return hand_over_audio(pass, block.samples + skip * job.channels, frames, end);
}

// The video's last frame is known once its last picture went to the encoder;
// with segment workers only once every segment has joined (frame_count counts
// the frames joined so far, and a stop leaves the workers where they are).
bool video_end_known(const pass_state &pass) {
  return pass.video_end.done && !(pass.parallel && !pass.parallel->all_joined());
}

// After a stop the sound goes no further than the video's end, once that is
// known: the multiplexer cuts what the encoder already took beyond it.
void cut_sound_at_video_end(pass_state &pass) {
  if (pass.stop_sample >= 0) return;
  pass.stop_sample = sample_at_video_end(pass);
  oggmux_end_track_at(pass.mux, *pass.audio_track, pass.stop_sample);
}

// After a stop that came while both tracks ran, the sound ends where the
// video does, to the sample: cut there, or filled with silence up to it.
void end_sound_with_video(pass_state &pass) {
  if (!pass.stop_cuts_sound) return;
  cut_sound_at_video_end(pass);
  // Sound that ended already loses only what lies beyond the video.
  if (pass.audio_end.done) return;
  if (pass.job.sample_count < pass.stop_sample)
    hand_over_silence(pass, pass.stop_sample - pass.job.sample_count, false);
  if (!pass.audio_end.done) hand_over_audio(pass, nullptr, 0, true);
}

// Takes every block the decoder has. Returns false when the audio step ends;
// the blocks left of the packet are then decoded and discarded, so that the
// decoder takes the next packet.
bool take_audio_blocks(pass_state &pass, bool end, bool &decoded_any) {
  AVCodecContext *decoder = pass.audio_decoder.get();
  bool going_on = true;
  while (unless_out_of_memory(avcodec_receive_frame(decoder, pass.samples.get()), "decoding the sound",
                              &pass.audio_memory_failed) >= 0) {
    if (going_on) {
      audio_block block = pass.audio.convert(pass.job, *pass.samples);
      if (block.frames > 0) {
        decoded_any = true;
        going_on = place_audio(pass, block, pass.samples->best_effort_timestamp, end);
      }
    }
    av_frame_unref(pass.samples.get());
  }
  return going_on;
}

void audio_step(pass_state &pass) {
  bool decoded_any = false;
  if (pass.packet_of(pass.job.audio_index)) {
    if (pass.packet->size > 0) {
      // A decoding error drops the rest of the packet.
      if (unless_out_of_memory(avcodec_send_packet(pass.audio_decoder.get(), pass.packet.get()),
                               "decoding the sound", &pass.audio_memory_failed) < 0)
        return;
      if (!take_audio_blocks(pass, pass.audio_end.eos, decoded_any)) return;
    }
  } else if (!pass.have_packet && !pass.audio_end.drain_sent) {
    // The end of the input: what the decoder and the resampler still hold comes
    // before the end mark. A limit already reached (on a block boundary) discards
    // those samples, and the empty end-marked block follows all the same.
    pass.audio_end.drain_sent = true;
    if (pass.stop_cuts_sound && video_end_known(pass)) cut_sound_at_video_end(pass);
    unless_out_of_memory(avcodec_send_packet(pass.audio_decoder.get(), nullptr), "decoding the sound",
                         &pass.audio_memory_failed);
    if (take_audio_blocks(pass, false, decoded_any)) {
      audio_block rest = pass.audio.drain(pass.job);
      if (rest.frames > 0) place_audio(pass, rest, AV_NOPTS_VALUE, false);
    }
    if (pass.audio_end.done) return;
    decoded_any = false;
  }
  if (pass.stop_cuts_sound) {
    // The video's end decides: known now, or once the segments have joined.
    if (video_end_known(pass)) end_sound_with_video(pass);
    return;
  }
  if (pass.audio_end.eos && !decoded_any) hand_over_audio(pass, nullptr, 0, true);
}

// --- Subtitles -----------------------------------------------------------

bool is_used_subtitle_packet(const pass_state &pass) {
  if (!pass.have_packet || pass.analysis || pass.job.disable_subtitles) return false;
  int index = pass.packet->stream_index;
  const auto &used = pass.subtitle_tables.stream_used;
  return index >= 0 && index < static_cast<int>(used.size()) && used[index];
}

// --- The loop ------------------------------------------------------------

// Returns false for a packet before the start time that no track cuts by its
// own times (subtitles), which ends the iteration.
bool reaches_start(pass_state &pass) {
  if (pass.start_reached || !pass.have_packet) return true;
  const AVPacket &packet = *pass.packet;
  if (packet.pts != AV_NOPTS_VALUE) {
    const AVStream *stream = pass.job.context->streams[packet.stream_index];
    double t = av_q2d(stream->time_base) * static_cast<double>(packet.pts) -
               pass.job.timeline_origin - pass.job.start_time;
    pass.start_reached = t >= 0;
  }
  if (pass.start_reached) return true;
  // Pictures and sound before the start are cut by their own times, at the
  // same instant for every track.
  if (pass.packet_of(pass.job.video_index)) {
    note_video_before_start(pass);
    return true;
  }
  return pass.packet_of(pass.job.audio_index);
}

// The flush may stop waiting for a counterpart page only once every track has
// reached its end: a track that ended at its limit while the other still runs
// must not have its last page written ahead of the other's earlier packets.
bool ended_tracks(const pass_state &pass) {
  // Segments still to join: the video has pages to come.
  if (pass.parallel && !pass.parallel->all_joined()) return false;
  // The sound ends with the video after a stop: its last pages are to come.
  if (pass.stop_cuts_sound && !pass.audio_end.done) return false;
  const bool all_ended = (!pass.has_audio() || pass.analysis || pass.audio_end.eos) &&
                         (!pass.has_video() || pass.video_end.eos);
  return all_ended && (pass.audio_end.eos || pass.video_end.eos);
}

// A video track that never got a picture gets its end packet before the pages
// held back for it go out at the end: its one page (time 0) then keeps time order.
void end_video_without_pictures(pass_state &pass) {
  if (pass.analysis || pass.video_end.done) return;
  if (pass.video_track) oggmux_end_track(pass.mux, *pass.video_track);
  pass.video_end.done = true;
}

// The stop comes at a read: the tracks still running end where the video
// does (the sound once the video's end is known).
void note_stop(pass_state &pass) {
  if (pass.stopped) return;
  pass.stopped = true;
  pass.stop_cuts_sound = !pass.analysis && pass.has_video() && !pass.video_end.done &&
                         pass.has_audio() && !pass.audio_end.done;
}

void run_iteration(pass_state &pass) {
  convert_job &job = pass.job;
  const bool stop = stop_requested(pass);
  if (stop) note_stop(pass);
  pass.have_packet =
      !stop && unless_out_of_memory(av_read_frame(job.context.get(), pass.packet.get()), "reading the input") >= 0;
  if (!pass.have_packet) {
    // A read error, or a signal that ends the run, is taken as the end of the input.
    if (pass.has_audio()) pass.audio_end.eos = true;
    if (pass.has_video()) pass.video_end.eos = true;
  }
  if (!reaches_start(pass)) return;
  if (pass.frame_limit_reached()) pass.video_end.eos = true;
  if (!pass.video_end.done && (pass.video_end.eos || pass.packet_of(job.video_index))) video_step(pass);
  if (!pass.analysis && !pass.audio_end.done && (pass.audio_end.eos || pass.packet_of(job.audio_index)))
    audio_step(pass);
  if (is_used_subtitle_packet(pass))
    handle_subtitle_packet(job, job.context->streams[pass.packet->stream_index], pass.packet.get(),
                           pass.mux.frontend);
  if (!pass.analysis) feed_subtitle_events(job, pass.subtitle_tables, pass.mux);
  if (ended_tracks(pass)) end_video_without_pictures(pass);
  oggmux_flush(pass.mux, ended_tracks(pass));
}

// Every segment still encoding joins the stream, and the pages waiting for
// them go out.
void join_remaining_segments(pass_state &pass) {
  if (!pass.parallel) return;
  if (interrupt_requested()) pass.parallel->stop_early();
  pass.parallel->finish_plan();
  while (!pass.parallel->all_joined()) join_segment(pass);
  pass.job.frame_count = pass.parallel->frames_joined();
  // Stopped before any picture was encoded: the video has none.
  if (pass.parallel->frames_joined() == 0) pass.video_end.done = false;
  // A stop that cut the video short (the input may have been read to its
  // end already) ends the sound with it too.
  if (pass.parallel->cut_short() && !pass.analysis && pass.has_audio()) pass.stop_cuts_sound = true;
  // The sound held for the video goes out now: all of it, or up to the
  // video's end after a stop.
  end_sound_with_video(pass);
  oggmux_stop_pacing(pass.mux);
  // A video that got no picture ends before the pages waiting for it go out.
  if (ended_tracks(pass)) end_video_without_pictures(pass);
  oggmux_flush(pass.mux, ended_tracks(pass));
}

void finish_pass(pass_state &pass) {
  convert_job &job = pass.job;
  oggmux_state &mux = pass.mux;
  join_remaining_segments(pass);
  end_sound_with_video(pass);
  if (!pass.analysis && !pass.video_end.done) {
    end_video_without_pictures(pass);
    oggmux_flush(mux, ended_tracks(pass));
  }
  if (!pass.analysis)
    finish_subtitle_tracks(job, mux, pass.subtitle_tables, ended_tracks(pass));
  pass.video_decoder.reset();
  job.audio_resample_ctx.reset();
  pass.audio_decoder.reset();
  if (!pass.analysis) write_seek_index(mux);
  oggmux_close(mux);
}

}  // namespace

std::string convert(convert_job &job, oggmux_state &mux, const output_opener &open_output) {
  pass_state pass(job, mux);
  set_up_pass(pass, open_output);
  do {
    run_iteration(pass);
    av_packet_unref(pass.packet.get());
  } while (pass.have_packet && !(pass.audio_end.done && pass.video_end.done));
  finish_pass(pass);
  // A video stream that gave nothing at all is no video the file can carry:
  // a failure, not a file with an empty picture track.
  if (pass.video_stream && pass.pictures_decoded == 0 && !interrupt_requested())
    fatal("\nThe video stream gave no picture: it cannot be decoded. Convert the sound alone with "
          "--novideo.\n");
  // The file is complete, ending where the failed segment would have begun.
  return pass.parallel ? pass.parallel->failure() : std::string();
}
