// One encoding pass: the set-up (pass_setup.cpp), then the packet loop that
// hands each packet to its stage (the video time line, the audio sample line,
// the subtitle stage), the stop rule that ends every track at the same
// instant, and the end of the pass.

#include "convert/convert.h"

#include <cstdio>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/interrupt.h"
#include "convert/audio_line.h"
#include "convert/one_encoder_sink.h"
#include "convert/pass_setup.h"
#include "convert/segment_sink.h"
#include "convert/time_line.h"
#include "convert/video_timeline.h"
#include "decode/decoding_start.h"
#include "oggmux/oggmux.h"
#include "subtitles/subtitles.h"

namespace {

// Everything one pass owns; released when the pass ends.
class pass_state {
 public:
  pass_state(const conversion_options &options, encoding_pass pass, pass_input &input, oggmux_state &mux)
      : input_(input), mux_(mux), setup_(plan_pass(options, pass, input, mux)), plan_(*setup_.plan),
        time_(plan_, mux.frontend) {}

  void start(const output_opener &open_output);
  void run();
  void finish();
  pass_outcome outcome() const;

 private:
  // --- Set-up ---
  void add_tracks();
  void start_at_start_time();
  void make_video_stages();
  void make_audio_line();

  // --- The loop ---
  bool packet_of(int index) const {
    return have_packet_ && index >= 0 && packet_->stream_index == index;
  }
  void run_iteration();
  bool reaches_start();
  void audio_step();
  bool is_used_subtitle_packet() const;
  double encoded_seconds() const;
  void feed_subtitles();

  // --- Stopping and ending ---
  bool stop_requested() const;
  void note_stop();
  int64_t sample_at_video_end() const;
  bool video_end_known() const;
  void cut_sound_at_video_end();
  void end_sound_with_video();
  bool ended_tracks() const;
  void end_video_without_pictures();
  void join_remaining_segments();
  bool video_done() const { return !video_ || video_->end.done; }
  bool audio_done() const { return !audio_ || plan_.analysis() || audio_->end.done; }
  bool quiet() const { return pass_is_quiet(plan_, mux_); }

  pass_input &input_;
  oggmux_state &mux_;
  pass_setup setup_;
  const conversion_plan &plan_;
  time_line time_;
  std::optional<track_id> video_track_, audio_track_;
  // The picture sink: the segment workers' (segments_ then points at it) or
  // the one encoder's.
  std::unique_ptr<picture_sink> sink_;
  segment_sink *segments_ = nullptr;
  std::optional<video_timeline> video_;
  std::optional<audio_line> audio_;
  packet_ptr packet_;
  bool have_packet_ = false;  // the last read succeeded
  // A stop (a signal, a segment that could not be encoded) ended the reading.
  // When it came while both tracks ran, the sound ends where the video does:
  // cut at that sample (once the video's end is known) or filled with silence
  // up to it.
  bool stopped_ = false;
  bool stop_cuts_sound_ = false;
};

// --- Set-up --------------------------------------------------------------

// The tracks in the file's order: video, sound, then one per subtitle source;
// each encoder draws its header packets for them.
void pass_state::add_tracks() {
  if (setup_.video_encoder) {
    setup_.video_encoder->draw_headers(plan_.video_comments);
    track_description video = setup_.video_encoder->describe_track();
    video.language = plan_.video_language_tag;
    video_track_ = oggmux_add_track(mux_, std::move(video));
  }
  if (setup_.sound_encoder) {
    track_description audio = setup_.sound_encoder->describe_track(plan_.audio_comments);
    audio.language = plan_.audio_language_tag;
    audio_track_ = oggmux_add_track(mux_, std::move(audio));
  }
  if (!plan_.analysis()) add_subtitle_tracks(setup_.subtitles, mux_, plan_.options.comment_options);
}

void pass_state::start_at_start_time() {
  const double start_time = plan_.options.start_time;
  time_.start_reached = start_time == 0.0;
  if (start_time == 0.0) return;
  // An input that cannot seek is read from its beginning.
  time_.began_at_seek(seek_for_start(*input_.context, reading_start(plan_)));
  if (!plan_.analysis()) skip_subtitles_before_start(setup_.subtitles, start_time);
}

// The segment workers when the input and the options allow them, else the
// stream's own encoder; then the time line that feeds them.
void pass_state::make_video_stages() {
  if (!plan_.has_video()) return;
  const auto say = [this](const std::string &line) {
    if (!quiet()) write_console_text(line);
  };
  std::unique_ptr<segment_sink> segments =
      start_segment_workers(setup_.plan, input_, *setup_.video_stream, *setup_.video_encoder, mux_,
                            *video_track_, [this] {
                              feed_subtitles();
                              oggmux_flush(mux_, false);
                            },
                            say);
  if (segments) {
    segments_ = segments.get();
    sink_ = std::move(segments);
    oggmux_cut_pages_on_arrival(mux_);
    oggmux_pace_by(mux_, *video_track_);
  } else {
    sink_ = std::make_unique<one_encoder_sink>(plan_, *setup_.filters, *setup_.video_encoder, mux_,
                                               *video_track_, [this] { return stop_requested(); });
  }
  video_.emplace(plan_, time_, *sink_, *setup_.video_stream, std::move(setup_.video_decoder),
                 [this](const char *line) {
                   if (quiet()) return;
                   write_console_text(oggmux_finish_progress(mux_));
                   write_console_text(line);
                 });
  // The segment workers decode the pictures; the pass only plans them: by
  // their packets where these time them as the decoder would, else by
  // decoding without the pixel work.
  if (!segments_) return;
  if (segments_->plans_by_packets()) video_->time_pictures_by_packets();
  else video_->time_pictures_only();
}

void pass_state::make_audio_line() {
  if (!plan_.has_audio()) return;
  audio_.emplace(plan_, time_, *setup_.audio_stream, std::move(setup_.audio_decoder),
                 std::move(setup_.converter), std::move(setup_.sound_encoder),
                 [this] { return stop_requested(); });
  audio_->use_track(mux_, *audio_track_);
}

void pass_state::start(const output_opener &open_output) {
  packet_.reset(av_packet_alloc());
  if (!packet_) fatal("Out of memory.\n");
  // Every check that can fail has passed: only now is the output opened.
  open_output(plan_.content);
  add_tracks();
  oggmux_init(mux_);
  start_at_start_time();
  make_video_stages();
  make_audio_line();
}

// --- Stopping ------------------------------------------------------------

// A signal, or a segment the workers could not encode: the input is read no
// further, and every long loop (silence, repeats, waiting for segments) ends.
bool pass_state::stop_requested() const {
  return interrupt_requested() || (segments_ && !segments_->failure().empty());
}

// The stop comes at a read: the tracks still running end where the video
// does (the sound once the video's end is known).
void pass_state::note_stop() {
  if (stopped_) return;
  stopped_ = true;
  stop_cuts_sound_ = !plan_.analysis() && !video_done() && audio_ && !audio_->end.done;
}

// The output sample where the frames in the stream so far end.
int64_t pass_state::sample_at_video_end() const {
  const AVRational fps = plan_.video.output_rate;
  if (fps.num <= 0 || fps.den <= 0) return 0;
  const int64_t frames = sink_ ? sink_->frames_out() : 0;
  return av_rescale(frames, static_cast<int64_t>(plan_.audio.sample_rate) * fps.den, fps.num);
}

// The video's last frame is known once its last picture went to the encoder;
// with segment workers only once every segment has joined (the frames out
// count the frames joined so far, and a stop leaves the workers where they are).
bool pass_state::video_end_known() const {
  return video_done() && !(segments_ && !segments_->all_joined());
}

// After a stop the sound goes no further than the video's end, once that is
// known: the multiplexer cuts what the encoder already took beyond it.
void pass_state::cut_sound_at_video_end() {
  if (!audio_->cut()) audio_->cut_at(sample_at_video_end());
}

// After a stop that came while both tracks ran, the sound ends where the
// video does, to the sample: cut there, or filled with silence up to it.
void pass_state::end_sound_with_video() {
  if (!stop_cuts_sound_) return;
  cut_sound_at_video_end();
  audio_->fill_to_cut();
}

// The flush may stop waiting for a counterpart page only once every track has
// reached its end: a track that ended at its limit while the other still runs
// must not have its last page written ahead of the other's earlier packets.
bool pass_state::ended_tracks() const {
  // Segments still to join: the video has pages to come.
  if (segments_ && !segments_->all_joined()) return false;
  // The sound ends with the video after a stop: its last pages are to come.
  if (stop_cuts_sound_ && !audio_->end.done) return false;
  const bool audio_eos = audio_ && audio_->end.eos;
  const bool video_eos = video_ && video_->end.eos;
  const bool all_ended = (!audio_ || plan_.analysis() || audio_eos) && (!video_ || video_eos);
  return all_ended && (audio_eos || video_eos);
}

// A video track that never got a picture gets its end packet before the pages
// held back for it go out at the end: its one page (time 0) then keeps time order.
void pass_state::end_video_without_pictures() {
  if (plan_.analysis() || video_done()) return;
  oggmux_end_track(mux_, *video_track_);
  video_->end.done = true;
}

// Every segment still encoding joins the stream, and the pages waiting for
// them go out.
void pass_state::join_remaining_segments() {
  if (!segments_) return;
  segments_->join_remaining();
  // Stopped before any picture was encoded: the video has none.
  if (segments_->frames_out() == 0) video_->end.done = false;
  // A stop that cut the video short (the input may have been read to its
  // end already) ends the sound with it too.
  if (segments_->cut_short() && !plan_.analysis() && audio_) stop_cuts_sound_ = true;
  // The sound held for the video goes out now: all of it, or up to the
  // video's end after a stop.
  end_sound_with_video();
  oggmux_stop_pacing(mux_);
  // A video that got no picture ends before the pages waiting for it go out.
  if (ended_tracks()) end_video_without_pictures();
  oggmux_flush(mux_, ended_tracks());
}

// --- The loop ------------------------------------------------------------

// The media time handed to the encoders so far. No page of media can be later
// than it, so an event handed over by this time never comes after the media
// pages it belongs between, however many pictures a page holds.
double pass_state::encoded_seconds() const {
  double encoded = 0.0;
  const AVRational rate = plan_.video.output_rate;
  if (video_track_ && sink_ && rate.num > 0 && rate.den > 0)
    encoded = static_cast<double>(sink_->frames_out()) / av_q2d(rate);
  if (audio_ && plan_.audio.sample_rate > 0)
    encoded = std::max(encoded, static_cast<double>(audio_->samples_out()) / plan_.audio.sample_rate);
  return encoded;
}

void pass_state::feed_subtitles() {
  if (!plan_.analysis()) feed_subtitle_events(setup_.subtitles, plan_.options, encoded_seconds(), mux_);
}

void pass_state::audio_step() {
  bool decoded_any = false;
  if (packet_of(plan_.audio_index)) {
    if (!audio_->decode_packet(*packet_, decoded_any)) return;
  } else if (!have_packet_ && !audio_->end.drain_sent) {
    if (stop_cuts_sound_ && video_end_known()) cut_sound_at_video_end();
    audio_->drain();
    if (audio_->end.done) return;
    decoded_any = false;
  }
  if (stop_cuts_sound_) {
    // The video's end decides: known now, or once the segments have joined.
    if (video_end_known()) end_sound_with_video();
    return;
  }
  if (audio_->end.eos && !decoded_any) audio_->end_track();
}

bool pass_state::is_used_subtitle_packet() const {
  if (!have_packet_ || plan_.analysis() || plan_.options.disable_subtitles) return false;
  const int index = packet_->stream_index;
  const auto &used = setup_.subtitles.stream_used;
  return index >= 0 && index < static_cast<int>(used.size()) && used[index];
}

// Returns false for a packet before the start time that no track cuts by its
// own times (subtitles), which ends the iteration.
bool pass_state::reaches_start() {
  if (time_.start_reached || !have_packet_) return true;
  const AVPacket &packet = *packet_;
  if (packet.pts != AV_NOPTS_VALUE) {
    const AVStream *stream = input_.context->streams[packet.stream_index];
    const double t = av_q2d(stream->time_base) * static_cast<double>(packet.pts) - plan_.timeline_origin -
                     plan_.options.start_time;
    time_.start_reached = t >= 0;
  } else if (packet_of(plan_.video_index) && packet.dts == AV_NOPTS_VALUE && !time_.sought()) {
    // A stream without timestamps (a raw elementary stream) read from its
    // beginning: its pictures are counted out at the input's rate instead.
    time_.start_reached = true;
    video_->drop_untimed_pictures(std::llround(plan_.options.start_time * av_q2d(plan_.video.input_rate)));
  }
  if (time_.start_reached) return true;
  // Pictures and sound before the start are cut by their own times, at the
  // same instant for every track.
  if (packet_of(plan_.video_index)) {
    video_->note_packet_before_start(packet);
    return true;
  }
  return packet_of(plan_.audio_index);
}

void pass_state::run_iteration() {
  const bool stop = stop_requested();
  if (stop) note_stop();
  have_packet_ =
      !stop && unless_out_of_memory(av_read_frame(input_.context, packet_.get()), "reading the input") >= 0;
  if (!have_packet_) {
    // A read error, or a signal that ends the run, is taken as the end of the input.
    if (audio_) audio_->end.eos = true;
    if (video_) video_->end.eos = true;
  }
  if (!reaches_start()) return;
  if (video_ && video_->frame_limit_reached()) video_->end.eos = true;
  if (!video_done() && (video_->end.eos || packet_of(plan_.video_index)))
    video_->step(packet_of(plan_.video_index) ? packet_.get() : nullptr, !have_packet_);
  if (!audio_done() && (audio_->end.eos || packet_of(plan_.audio_index))) audio_step();
  if (is_used_subtitle_packet())
    handle_subtitle_packet(setup_.subtitles, plan_, input_.context->streams[packet_->stream_index],
                           packet_.get(), mux_.frontend);
  feed_subtitles();
  if (ended_tracks()) end_video_without_pictures();
  oggmux_flush(mux_, ended_tracks());
}

void pass_state::run() {
  do {
    run_iteration();
    av_packet_unref(packet_.get());
  } while (have_packet_ && !(audio_done() && video_done()));
}

void pass_state::finish() {
  join_remaining_segments();
  end_sound_with_video();
  if (!plan_.analysis() && !video_done()) {
    end_video_without_pictures();
    oggmux_flush(mux_, ended_tracks());
  }
  if (!plan_.analysis())
    finish_subtitle_tracks(setup_.subtitles, plan_.options, encoded_seconds(), mux_, ended_tracks());
  if (video_) video_->close_decoder();
  if (audio_) audio_->close_decoder();
  if (!plan_.analysis()) write_seek_index(mux_);
  oggmux_close(mux_, (stopped_ || stop_requested()) ? media_end::stopped_early : media_end::as_expected);
  // A video stream that gave nothing at all is no video the file can carry:
  // a failure, not a file with an empty picture track.
  if (video_ && video_->pictures_decoded() == 0 && !interrupt_requested())
    fatal("\nThe video stream gave no picture: it cannot be decoded. Convert the sound alone with "
          "--novideo.\n");
}

pass_outcome pass_state::outcome() const {
  pass_outcome outcome;
  outcome.frames = sink_ ? sink_->frames_out() : 0;
  outcome.samples = audio_ ? audio_->samples_out() : 0;
  // The file is complete, ending where the failed segment would have begun.
  if (segments_) outcome.cut_short_by = segments_->failure();
  outcome.subtitle_texts = webvtt_tracks_of(setup_.subtitles);
  return outcome;
}

}  // namespace

pass_outcome convert(const conversion_options &options, encoding_pass pass, pass_input &input,
                     oggmux_state &mux, const output_opener &open_output) {
  pass_state state(options, pass, input, mux);
  state.start(open_output);
  state.run();
  state.finish();
  return state.outcome();
}
