#include "convert/pass_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/program_name.h"
#include "common/warning.h"
#include "convert/encoder_setup.h"
#include "convert/geometry.h"
#include "convert/metadata_import.h"
#include "convert/stream_choice.h"
#include "convert/sync_rule.h"
#include "encoders/opus_encoder.h"
#include "filters/correction_tables.h"
#include "iso639/iso639.h"
#include "metadata/chapter_comments.h"
#include "metadata/chapters.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// What the set-up works on: the plan while it is still being built.
struct planning {
  conversion_plan &plan;
  pass_setup &setup;
  pass_input &input;
  const oggmux_state &mux;
  bool quiet() const { return pass_is_quiet(plan, mux); }
};

// The video stream's decoder, rates, geometry and filter chain; a stream that
// cannot be decoded is left out.
void plan_video(planning &p) {
  conversion_plan &plan = p.plan;
  if (plan.video_index < 0) return;
  const AVStream &stream = *p.input.context->streams[plan.video_index];
  opened_decoder decoder = open_stream_decoder(stream);
  if (!decoder || decoder.context->width <= 0 || decoder.context->height <= 0) {
    plan.video_index = -1;
    return;
  }
  const AVCodecContext &context = *decoder.context;
  const video_input_facts facts = read_video_input_facts(stream, context, !plan.options.no_autorotate);
  if (!p.quiet()) write_console_text(rotation_report_line(facts.rotation));
  plan_input_rate(plan.options, plan.video, facts);
  write_console_text(plan_geometry(plan.options, plan.video, facts, p.quiet()));
  auto filters = std::make_unique<video_filter_chain>();
  write_console_text(filters->setup_postprocessing(plan, facts.stored_width, facts.stored_height, p.quiet()));
  filters->setup_pictures(plan, facts.stored_width, facts.stored_height, context.pix_fmt, facts.rotation);
  if (!p.quiet()) write_console_text(resize_report_line(plan.options, plan.video, facts.width, facts.height));
  const std::string corrections = build_correction_tables(plan.options, plan.video);
  if (!p.mux.settings.quiet) write_console_text(corrections);
  if (!p.quiet()) write_console_text(framerate_report_line(plan.video));
  p.setup.video_stream = &stream;
  p.setup.video_decoder = std::move(decoder);
  p.setup.filters = std::move(filters);
}

// What Opus makes of the sample rate and channels asked for: the rate is
// always 48 kHz, and more than eight channels are mixed down to 7.1. Said
// once, in the pass that writes the output.
void warn_about_opus_format(const planning &p, int in_channels) {
  const conversion_plan &plan = p.plan;
  if (plan.options.audio_codec_choice != audio_codec::opus || plan.analysis()) return;
  if (plan.options.sample_rate > 0 && plan.options.sample_rate != plan.audio.sample_rate)
    warn(p.mux.frontend, WARNING_COLON,
         "Opus audio is always %d Hz: the sample rate asked for (%d Hz) is ignored.",
         plan.audio.sample_rate, plan.options.sample_rate);
  const int asked = plan.options.channels > 0 ? plan.options.channels : in_channels;
  if (asked > plan.audio.channels)
    warn(p.mux.frontend, WARNING_COLON,
         "Opus audio holds at most %d channels: %d channels are mixed down to 7.1.",
         plan.audio.channels, asked);
}

// The audio stream's format, decoder and converter; a stream that cannot be
// decoded or converted is left out.
void plan_audio(planning &p) {
  conversion_plan &plan = p.plan;
  if (plan.audio_index < 0) return;
  const AVStream &stream = *p.input.context->streams[plan.audio_index];
  const AVCodecParameters &par = *stream.codecpar;
  plan.audio = plan_audio_format(plan.options, par.sample_rate, par.ch_layout.nb_channels);
  warn_about_opus_format(p, par.ch_layout.nb_channels);
  opened_decoder decoder = open_stream_decoder(stream);
  auto converter = std::make_unique<audio_converter>();
  std::string report;
  if (!decoder || decoder.context->sample_rate <= 0 || decoder.context->ch_layout.nb_channels <= 0 ||
      !converter->setup(plan.audio, *decoder.context, p.mux.frontend, report)) {
    plan.audio_index = -1;
    return;
  }
  // A resampler that could not be made leaves the input's format, which
  // Opus may not take.
  if (plan.options.audio_codec_choice == audio_codec::opus &&
      (plan.audio.sample_rate != OPUS_SAMPLE_RATE || plan.audio.channels > OPUS_MAX_CHANNELS))
    fatal("The sound could not be converted to %d Hz with at most %d channels for Opus.\n",
          OPUS_SAMPLE_RATE, OPUS_MAX_CHANNELS);
  if (!p.mux.settings.quiet) write_console_text(report);
  p.setup.audio_stream = &stream;
  p.setup.audio_decoder = std::move(decoder);
  p.setup.converter = std::move(converter);
}

// Output time 0 (before the start time) is the earliest start of the converted
// streams, so that each track keeps its offset from the others; the container's
// start time when neither stream knows its own.
double timeline_origin(const pass_setup &setup, const AVFormatContext &input) {
  double origin = INFINITY;
  for (const AVStream *stream : {setup.video_stream, setup.audio_stream})
    if (stream && stream->start_time != AV_NOPTS_VALUE)
      origin = std::min(origin, av_q2d(stream->time_base) * static_cast<double>(stream->start_time));
  if (std::isfinite(origin)) return origin;
  const int64_t container_start = input.start_time;
  return container_start == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(container_start) / AV_TIME_BASE;
}

// The stream's Theora encoder, tuned for the pass (what it settled on goes
// into the plan's tuning).
void set_up_video_encoder(planning &p) {
  conversion_plan &plan = p.plan;
  plan.theora = theora_parameters_for(plan.options, plan.video);
  plan.tuning = theora_tuning_for(plan.options, plan.video);
  auto encoder = std::make_unique<theora_encoder>(plan.theora);
  if (!encoder->usable() && theora_encoder::takes(plan.theora))
    fatal_out_of_memory("making the Theora encoder");
  configure_theora_encoder(plan.options, plan.pass, p.mux.frontend, *p.input.twopass_file, *encoder,
                           plan.tuning);
  p.setup.video_encoder = std::move(encoder);
}

// The analysis pass encodes no sound, but it sets the encoder up all the same:
// a quality or bit rate no mode fits ends the run before the long first pass.
void set_up_sound_encoder(planning &p) {
  const conversion_plan &plan = p.plan;
  audio_encoder_settings settings =
      audio_encoder_settings_for(plan.options, plan.audio, ogg_channel_order(p.setup.converter->output_layout()),
                                 p.mux.frontend, plan.analysis());
  settings.input_sample_rate = p.setup.audio_stream->codecpar->sample_rate;
  p.setup.sound_encoder = make_audio_encoder(plan.options.audio_codec_choice, std::move(settings));
}

// The comments of the media headers: the options' (--comment's after the
// metadata options') and the input's, then the program's own (not in the
// analysis pass, which writes none).
stream_comments output_comments(const conversion_plan &plan, const pass_input &input) {
  stream_comments comments = plan.options.comments;
  for (const stream_comment &entry : plan.options.comment_options.entries)
    comments.add(entry.key, entry.value);
  if (!plan.options.disable_metadata) import_input_metadata(comments, input.context);
  if (plan.analysis()) return comments;
  comments.add("ENCODER", ENCODER_NAME);
  constexpr const char *NO_SOURCE_HASH = "0000000000000000";
  if (input.source_hash > NO_SOURCE_HASH) comments.add("SOURCE_OSHASH", input.source_hash);
  return comments;
}

// The language an input stream is tagged with, as the input writes it
// ("fra"); empty without one, or for "und" (undetermined).
std::string input_language_of(const AVFormatContext &input, int stream_index) {
  if (stream_index < 0) return {};
  const AVDictionaryEntry *tag = av_dict_get(input.streams[stream_index]->metadata, "language", nullptr, 0);
  if (!tag || !tag->value[0] || std::string_view(tag->value) == "und") return {};
  return tag->value;
}

// The input's chapters as the output shows them (after -s and -e), as comments.
std::vector<comment_field> output_chapter_comments(const conversion_plan &plan, const AVFormatContext &input) {
  if (plan.options.disable_chapters) return {};
  const std::vector<chapter> chapters = chapters_in_output(
      input_chapters(input),
      shown_span_of_cut(plan.timeline_origin, plan.options.start_time, plan.options.end_time));
  return chapter_comments(chapters);
}

// Each media stream's comments: the shared ones, its own LANGUAGE, and on the
// first content stream (the video, else the sound) the chapters. Its language
// also goes to its Skeleton bone in RFC 5646 form.
void plan_stream_comments(conversion_plan &plan, const pass_input &input) {
  const stream_comments shared = output_comments(plan, input);
  plan.video_comments = shared;
  plan.audio_comments = shared;
  if (plan.analysis()) return;
  const std::string video_language = input_language_of(*input.context, plan.video_index);
  const std::string audio_language = input_language_of(*input.context, plan.audio_index);
  if (!video_language.empty()) plan.video_comments.add("LANGUAGE", video_language);
  if (!audio_language.empty()) plan.audio_comments.add("LANGUAGE", audio_language);
  plan.video_language_tag = rfc5646_language_tag(video_language);
  plan.audio_language_tag = rfc5646_language_tag(audio_language);
  stream_comments &first = plan.has_video() ? plan.video_comments : plan.audio_comments;
  for (comment_field &field : output_chapter_comments(plan, *input.context))
    first.add(std::move(field.name), std::move(field.value));
}

// What decides the name of a derived output. The analysis pass reads no
// subtitles: there only the options tell.
output_content content_of(const conversion_plan &plan, const pass_setup &setup, const oggmux_state &mux) {
  output_content content;
  content.has_video = plan.has_video();
  content.has_skeleton = mux.settings.with_skeleton;
  content.has_kate = plan.options.subtitles_named || setup.subtitles.wanted || !setup.subtitles.encoders.empty();
  content.opus_audio = plan.has_audio() && plan.options.audio_codec_choice == audio_codec::opus;
  return content;
}

// The end time's limits: frames at the output rate (the input's without one),
// samples at the output's sample rate.
void plan_limits(conversion_plan &plan) {
  const double fps = plan.video.framerate.num > 0 ? av_q2d(plan.video.framerate) : plan.video.input_fps;
  plan.limits = compute_end_limits(plan.options.start_time, plan.options.end_time, fps, plan.audio.sample_rate);
  const int leading = !plan.has_video() ? plan.limits.samples_needed : plan.limits.frames_needed;
  if (plan.options.end_time > 0 && leading <= 0) fatal("End time has to be bigger than start time.\n");
}

}  // namespace

bool pass_is_quiet(const conversion_plan &plan, const oggmux_state &mux) {
  return mux.frontend || mux.settings.quiet ||
         (plan.options.two_pass == two_pass_mode::both && plan.pass == encoding_pass::final_pass);
}

start_point reading_start(const conversion_plan &plan) {
  start_point point;
  point.video_index = plan.video_index;
  point.time = plan.timeline_origin + plan.options.start_time;
  if (plan.video_index >= 0 && av_q2d(plan.video.output_rate) > 0)
    point.lead = 1.0 / av_q2d(plan.video.output_rate);
  return point;
}

pass_setup plan_pass(const conversion_options &options, encoding_pass pass, pass_input &input,
                     const oggmux_state &mux) {
  auto plan = std::make_shared<conversion_plan>();
  plan->options = options;
  plan->pass = pass;
  plan->video = start_video_plan(options);
  plan->audio = audio_plan{options.sample_rate, options.channels};
  pass_setup setup;
  planning p{*plan, setup, input, mux};
  choose_streams(*input.context, *plan, mux.settings.quiet);
  plan_video(p);
  plan_audio(p);
  setup_subtitle_sources(setup.subtitles, options, input.context, pass, mux.frontend, mux.settings.quiet);
  if (!plan->has_video() && !plan->has_audio()) fatal("No video or audio stream found.\n");
  plan->timeline_origin = timeline_origin(setup, *input.context);
  if (plan->has_video()) set_up_video_encoder(p);
  if (!plan->analysis()) configure_kate_streams(setup.subtitles, *plan, input.context, mux.frontend);
  if (plan->has_audio()) set_up_sound_encoder(p);
  plan_limits(*plan);
  plan_stream_comments(*plan, input);
  plan->content = content_of(*plan, setup, mux);
  setup.plan = std::move(plan);
  return setup;
}
