#include "convert/segment_sink.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "common/interrupt.h"
#include "convert/pass_setup.h"
#include "decode/packet_timing.h"
#include "parallel/parallel_choice.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

bool is_image_sequence(const AVInputFormat &format) {
  const std::string name = format.name;
  return name.find("image2") != std::string::npos || name.ends_with("_pipe");
}

bool input_seeks(const pass_input &input) {
  const AVFormatContext &context = *input.context;
  return input.open_again && !(context.iformat->flags & AVFMT_NOFILE) && context.pb &&
         (context.pb->seekable & AVIO_SEEKABLE_NORMAL);
}

// Output frames of the input's claimed duration after the start time (up to
// the end time); 0 when the duration is unknown.
int64_t estimated_output_frames(const conversion_plan &plan, const AVFormatContext &input,
                                const AVStream &video) {
  const conversion_options &options = plan.options;
  const AVRational rate = plan.video.output_rate;
  double seconds = 0.0;
  if (input.duration != AV_NOPTS_VALUE && input.duration > 0)
    seconds = static_cast<double>(input.duration) / AV_TIME_BASE;
  else if (video.duration != AV_NOPTS_VALUE && video.duration > 0)
    seconds = av_q2d(video.time_base) * static_cast<double>(video.duration);
  seconds -= options.start_time;
  if (options.end_time > 0) seconds = std::min(seconds, options.end_time - options.start_time);
  if (!(seconds > 0) || rate.num <= 0 || rate.den <= 0) return 0;
  return static_cast<int64_t>(std::llround(std::min(seconds * av_q2d(rate), 1e15)));
}

// The presentation time of the keyframe a seek to a time lands at, by the
// pass's own index of the stream (a demuxer that builds it while reading has
// read past any picture planned so far).
std::function<int64_t(int64_t)> keyframe_finder(AVStream &stream) {
  return [&stream](int64_t time) {
    const int entry = av_index_search_timestamp(&stream, time, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry *keyframe = entry >= 0 ? avformat_index_get_entry(&stream, entry) : nullptr;
    return keyframe ? keyframe->timestamp : AV_NOPTS_VALUE;
  };
}

// A decoded input picture or an output frame in YUV 4:2:0, the larger.
int64_t picture_bytes(const conversion_plan &plan, const AVStream &video) {
  const int64_t input = int64_t{video.codecpar->width} * video.codecpar->height;
  const int64_t output = int64_t{plan.video.frame_width} * plan.video.frame_height;
  return std::max(input, output) * 3 / 2;
}

// Whether the pictures are planned by their packets (packets_time_pictures,
// unless the environment of a test asked for decoding), not by decoding them.
bool plans_pictures_by_packets(const conversion_plan &plan, const AVFormatContext &input, const AVStream &video) {
  const conversion_options &options = plan.options;
  return !options.plan_by_decoding && packets_time_pictures(input, video, options.deinterlace);
}

parallel_facts parallel_facts_of(const conversion_plan &plan, const pass_input &input, const AVStream &video,
                                 bool by_packets) {
  const conversion_options &options = plan.options;
  parallel_facts facts;
  facts.threads_option = options.threads;
  facts.cores = usable_cores();
  facts.two_pass = options.two_pass != two_pass_mode::none;
  facts.image_sequence = is_image_sequence(*input.context->iformat);
  facts.input_seeks = input_seeks(input);
  facts.estimated_frames = estimated_output_frames(plan, *input.context, video);
  facts.duration_known = facts.estimated_frames > 0;
  facts.sync = options.sync != 0;
  facts.postprocessing = !options.pp_mode.empty();
  facts.keyint = plan.tuning.keyint;
  facts.picture_bytes = picture_bytes(plan, video);
  facts.pass_decodes = !by_packets;
  return facts;
}

// The trace of the plan, when a test asks for one: first how it is planned.
file_ptr open_trace(const std::string &path, bool by_packets) {
  if (path.empty()) return nullptr;
  file_ptr trace(std::fopen(path.c_str(), "w"));
  if (trace) std::fprintf(trace.get(), "planned by %s\n", by_packets ? "packets" : "decoding");
  return trace;
}

}  // namespace

segment_sink::segment_sink(parallel_video_settings settings, bool by_packets, oggmux_state &mux, track_id track,
                           std::function<void()> after_join)
    : output_rate_(av_q2d(settings.plan->video.output_rate)), by_packets_(by_packets), mux_(mux), track_(track),
      after_join_(std::move(after_join)), trace_(open_trace(settings.plan->options.plan_trace_path, by_packets)),
      workers_(std::move(settings)) {}

// One line per planned picture: its frames, timestamps and packet position.
void segment_sink::trace(const planned_picture &planned) {
  if (!trace_) return;
  const picture_identity &id = planned.picture;
  std::fprintf(trace_.get(), "%lld %lld pts=%lld best=%lld pos=%lld%s\n",
               static_cast<long long>(planned.first_frame), static_cast<long long>(planned.frames),
               static_cast<long long>(id.pts), static_cast<long long>(id.best_effort),
               static_cast<long long>(id.position), planned.last ? " last" : "");
}

void segment_sink::take(AVFrame &picture, int64_t ordinal) {
  // The segment workers filter their own pictures: here only its identity counts.
  taken_ = picture_identity::of(picture, ordinal);
}

// The oldest segment joins the stream: its pages go out, and the subtitle
// events due by then (as after pictures encoded on this thread).
void segment_sink::join_segment() {
  workers_.join_next([this](const media_packet &packet) { oggmux_add_packet(mux_, track_, packet); },
                     [this] {
                       // A signal stops the workers where they are, not at the ends of their segments.
                       if (interrupt_requested()) workers_.stop_early();
                       const double done = static_cast<double>(workers_.frames_encoded()) / output_rate_;
                       oggmux_report_media_done(mux_, done);
                     });
  after_join_();
}

// The buffered picture and its repeats go onto the segments' frame line; the
// segments the line has left behind join the stream first.
int64_t segment_sink::show_buffered(int64_t first_frame, int64_t frames, bool last) {
  planned_picture planned;
  planned.first_frame = first_frame;
  planned.frames = frames;
  planned.picture = buffered_;
  planned.last = last;
  while (workers_.must_join_before(planned.first_frame)) join_segment();
  trace(planned);
  workers_.plan(planned);
  return frames;
}

void segment_sink::join_remaining() {
  if (interrupt_requested()) workers_.stop_early();
  workers_.finish_plan();
  while (!workers_.all_joined()) join_segment();
}

std::unique_ptr<segment_sink> start_segment_workers(const settled_plan &plan, const pass_input &input,
                                                    const AVStream &video_stream,
                                                    const theora_encoder &stream_encoder, oggmux_state &mux,
                                                    track_id video, std::function<void()> after_join,
                                                    const std::function<void(const std::string &)> &say) {
  const bool by_packets = plans_pictures_by_packets(*plan, *input.context, video_stream);
  const parallel_choice choice = choose_video_encoders(parallel_facts_of(*plan, input, video_stream, by_packets));
  // Said in the first pass of a two-pass encode, which the second one follows.
  say(choice.report);
  if (choice.encoders <= 1 || plan->analysis()) return nullptr;
  const char *reason = nullptr;
  try {
    parallel_video_settings settings;
    settings.plan = plan;
    settings.reading.open_input = input.open_again;
    settings.reading.video_index = plan->video_index;
    if (plan->options.start_time != 0.0) settings.reading.start = reading_start(*plan);
    settings.reading.decoder_threads = choice.decoder_threads;
    settings.input_change_now = input.change_since_opened;
    settings.segment_frames = choice.segment_frames;
    settings.workers = choice.encoders;
    settings.cores = choice.cores;
    settings.keyframe_at_or_before = keyframe_finder(*input.context->streams[plan->video_index]);
    auto sink = std::make_unique<segment_sink>(std::move(settings), by_packets, mux, video, std::move(after_join));
    if (sink->decodes_stream_of(stream_encoder)) return sink;
    reason = "  Using one video encoder: the segment encoders' headers differ from the stream's.\n";
  } catch (const std::bad_alloc &) {
    reason = "  Using one video encoder: there is not enough memory for segment encoders.\n";
  } catch (const std::system_error &) {
    reason = "  Using one video encoder: no thread could be started for segment encoders.\n";
  }
  say(reason);
  return nullptr;
}
