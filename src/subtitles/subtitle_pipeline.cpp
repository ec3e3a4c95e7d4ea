// The subtitle steps of an encoding pass: choosing the input's subtitle streams
// and loading the files, describing the Kate tracks, turning packets into events,
// handing events to the multiplexer in time and ending every Kate track.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/program_name.h"
#include "iso639/iso639.h"
#include "metadata/stream_disposition.h"
#include "subtitles/stream_subtitles.h"
#include "subtitles/subtitle_codecs.h"
#include "subtitles/subtitle_file.h"
#include "subtitles/subtitles.h"
#include "oggmux/oggmux.h"

namespace {

constexpr float DEFAULT_SUBTITLE_DURATION = 2.0f;
constexpr double HAND_OVER_AHEAD_SECONDS = 1.0;
constexpr AVRational FALLBACK_KATE_GRANULE_RATE{1000, 1};
constexpr int KATE_GRANULE_SHIFT = 32;

bool is_supported_subtitle_stream(const AVStream *stream) {
  const AVCodecParameters *par = stream->codecpar;
  return par->codec_type == AVMEDIA_TYPE_SUBTITLE && is_text_subtitle_codec(par->codec_id);
}

// A decoder for a stream whose packets are read directly is never used for
// decoding; it is opened like the media decoders and closed at the end of the
// pass.
codec_context_ptr open_subtitle_decoder(const AVStream *stream) {
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  codec_context_ptr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

// Every supported subtitle stream becomes a track: the console says which.
void tell_subtitle_stream_taken(int index, const char *language) {
  if (language)
    write_console_note("  Using stream #0.%d as subtitles input, language %s\n", index, language);
  else
    write_console_note("  Using stream #0.%d as subtitles input\n", index);
}

// The stream's title and disposition, which its Skeleton bone tells.
void note_stream_role(subtitle_source &source, const AVStream &stream) {
  if (const AVDictionaryEntry *title = av_dict_get(stream.metadata, "title", nullptr, 0))
    source.title = title->value;
  const stream_disposition disposition = disposition_of(stream);
  source.captions = disposition.captions;
  source.hearing_impaired = disposition.hearing_impaired;
}

void scan_subtitle_streams(subtitle_tracks &tables, const conversion_options &options,
                           const AVFormatContext *input, FILE *frontend, bool quiet) {
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream *stream = input->streams[i];
    if (options.disable_subtitles || stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    codec_context_ptr text_decoder =
        open_subtitle_text_decoder(*stream->codecpar, stream->time_base);
    if (!text_decoder) {
      if (codec_context_ptr decoder = open_subtitle_decoder(stream))
        tables.decoders.push_back(std::move(decoder));
    }
    const bool usable = is_supported_subtitle_stream(stream) &&
                        (text_decoder || !needs_subtitle_decoder(stream->codecpar->codec_id));
    if (usable) {
      tables.stream_used[i] = 1;
      const char *language = stream_language(stream, frontend);
      add_subtitle_stream(tables.sources, static_cast<int>(i), language, nullptr);
      tables.sources.back().decoder = std::move(text_decoder);
      note_stream_role(tables.sources.back(), *stream);
      if (!frontend && !quiet) tell_subtitle_stream_taken(static_cast<int>(i), language);
    } else if (!frontend) {
      write_console_note("Subtitle stream %d codec not supported, ignored\n", static_cast<int>(i));
    }
  }
}

// Loads every file source, dropping those that give no event (fatal with
// --subtitles-strict); input stream sources turn Kate on.
void load_subtitle_files(subtitle_tracks &tables, const conversion_options &options, FILE *frontend) {
  auto &sources = tables.sources;
  for (size_t i = 0; i < sources.size();) {
    subtitle_source &source = sources[i];
    source.cursor = 0;
    source.latest_start_handed = -1.0;
    if (source.stream_index >= 0) {
      if (!options.disable_subtitles) tables.wanted = true;
      ++i;
    } else if (load_subtitle_file(source, options.ignore_non_utf8, frontend) <= 0) {
      // Its warning has said why.
      if (options.subtitles_strict)
        fatal("\nSubtitles file `%s' gave no subtitles; not converting without them "
              "(--subtitles-strict).\n",
              source.filename ? source.filename : "(none named)");
      sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

bool is_usable_rate(AVRational rate) { return rate.num > 0 && rate.den > 0; }

// The granule rate as the source suggests it: the frame rate, else the stream's
// own time base.
AVRational suggested_granule_rate(const conversion_plan &plan, const AVFormatContext *input,
                                  const subtitle_source &source) {
  if (source.stream_index < 0) return FALLBACK_KATE_GRANULE_RATE;
  if (is_usable_rate(plan.options.input_fps)) return plan.options.input_fps;
  if (is_usable_rate(plan.video.framerate)) return plan.video.framerate;
  if (input && static_cast<unsigned>(source.stream_index) < input->nb_streams) {
    const AVRational base = input->streams[source.stream_index]->time_base;
    if (is_usable_rate(base)) return AVRational{base.den, base.num};
  }
  // The video input rate, which the Theora set-up left in output_fps when no
  // output rate was given; without video there is none.
  if (is_usable_rate(plan.video.output_rate)) return plan.video.output_rate;
  return FALLBACK_KATE_GRANULE_RATE;
}

// With a granule shift of 32, libkate refuses times whose granule count reaches
// 2^31: at a time-base rate such as 1000000/1 (timed text in MP4) that is after
// 36 minutes, and then every later event and the end packet fail, leaving an
// Ogg stream without its end. Finer than milliseconds buys nothing for
// subtitles, so faster rates become 1000/1 (about 24 days of range).
AVRational kate_granule_rate(const conversion_plan &plan, const AVFormatContext *input,
                             const subtitle_source &source) {
  const AVRational rate = suggested_granule_rate(plan, input, source);
  if (av_cmp_q(rate, FALLBACK_KATE_GRANULE_RATE) > 0) return FALLBACK_KATE_GRANULE_RATE;
  return rate;
}

// The decoder that reads the packets of stream, for codecs that need one: the
// one its source holds, opened here when the source has none for this codec.
AVCodecContext *text_decoder_of(subtitle_tracks &tables, const AVStream *stream) {
  const AVCodecParameters &par = *stream->codecpar;
  if (!needs_subtitle_decoder(par.codec_id)) return nullptr;
  for (subtitle_source &source : tables.sources) {
    if (source.stream_index != stream->index) continue;
    if (!source.decoder || source.decoder->codec_id != par.codec_id)
      source.decoder = open_subtitle_text_decoder(par, stream->time_base);
    return source.decoder.get();
  }
  return nullptr;
}

// Events are handed over this far ahead of the encoded media, but never past the
// end time asked for (in output time), after which no media comes.
double hand_over_limit(const conversion_options &options, double media_time) {
  const double limit = media_time + HAND_OVER_AHEAD_SECONDS;
  if (options.end_time > 0) return std::min(limit, options.end_time - options.start_time);
  return limit;
}

// The Kate encoder refuses an event that ends before it starts or starts before
// the last one handed over (a stream packet that came too late): such an event
// is dropped with a warning on the subtitle channel.
bool is_encodable(const subtitle_source &source, const subtitle_event &event, FILE *frontend) {
  if (event.t1 >= event.t0 && event.t0 >= source.latest_start_handed) return true;
  report_warning(frontend, nullptr, 0,
                 "Subtitle (%f --> %f, [%s]) ends before it starts or comes after a later one, "
                 "dropped",
                 event.t0, event.t1, event.text.c_str());
  return false;
}

// Hands over, in table order, every event that starts at or before limit (output
// time, as the events' own).
// The milliseconds of an event for the keyframe index.
int64_t event_ms(double seconds) { return static_cast<int64_t>(1000.0 * seconds + 0.5); }

void encode_event(subtitle_tracks &tables, oggmux_state &mux, size_t i,
                  const subtitle_event &event) {
  media_packet packet;
  const int result = tables.encoders[i].encode_text(static_cast<float>(event.t0), static_cast<float>(event.t1),
                                                    event.text.c_str(), event.text.size(), packet);
  if (result < 0) {
    write_console_note("Failed to encode kate data packet (%f --> %f, [%s]): %d\n", event.t0,
                 event.t1, event.text.c_str(), result);
    return;
  }
  packet.own_span = media_span_ms{event_ms(event.t0), event_ms(event.t1)};
  oggmux_add_packet(mux, tables.tracks[i], packet);
  // The times as the Kate track holds them (in single precision).
  if (tables.keep_cues)
    tables.cues[i].push_back({static_cast<float>(event.t0), static_cast<float>(event.t1), event.text});
}

void encode_end(subtitle_tracks &tables, oggmux_state &mux, size_t i, double time) {
  media_packet packet;
  const int result = tables.encoders[i].finish(static_cast<float>(time), packet);
  if (result < 0) {
    write_console_note("Failed to encode kate end packet at %f: %d\n", time, result);
    return;
  }
  const auto ms = static_cast<int64_t>(std::floor(static_cast<float>(1000.0 * time + 0.5)));
  packet.own_span = media_span_ms{ms, ms};
  oggmux_add_packet(mux, tables.tracks[i], packet);
}

void hand_over_events_due(subtitle_tracks &tables, oggmux_state &mux, double limit) {
  for (size_t i = 0; i < tables.sources.size() && i < tables.tracks.size(); ++i) {
    subtitle_source &source = tables.sources[i];
    while (source.cursor < source.events.size() && source.events[source.cursor].t0 <= limit) {
      const subtitle_event &event = source.events[source.cursor++];
      if (!is_encodable(source, event, mux.frontend)) continue;
      encode_event(tables, mux, i, event);
      source.latest_start_handed = event.t0;
    }
  }
}

// File events in output time: the start time becomes 0; an event that ends by
// then is dropped, one that straddles it begins at 0.
void move_to_output_time(std::vector<subtitle_event> &events, double start_time) {
  std::erase_if(events, [start_time](const subtitle_event &e) { return e.t1 <= start_time; });
  for (subtitle_event &event : events) {
    event.t0 = std::max(event.t0 - start_time, 0.0);
    event.t1 -= start_time;
  }
}

}  // namespace

void setup_subtitle_sources(subtitle_tracks &tables, const conversion_options &options,
                            const AVFormatContext *input, encoding_pass pass, FILE *frontend,
                            bool quiet) {
  const unsigned streams = input ? input->nb_streams : 0;
  tables.decoders.clear();
  tables.stream_used.assign(streams, 0);
  tables.encoders.clear();
  tables.sources.clear();
  if (pass == encoding_pass::analysis) return;  // the analysis pass reads no subtitles
  tables.wanted = options.subtitles_named;
  tables.keep_cues = options.webvtt != 0;
  tables.cues.clear();
  for (const subtitle_request &request : options.subtitles) tables.sources.emplace_back(request);
  if (input) scan_subtitle_streams(tables, options, input, frontend, quiet);
  load_subtitle_files(tables, options, frontend);
  tables.encoders.resize(tables.sources.size());
}

void configure_kate_streams(subtitle_tracks &tables, const conversion_plan &plan,
                            const AVFormatContext *input, FILE *frontend) {
  for (size_t i = 0; i < tables.sources.size(); ++i) {
    const subtitle_source &source = tables.sources[i];
    if (source.stream_index < 0 && source.events.empty()) continue;
    if (source.language.empty())
      report_warning(frontend, nullptr, 0, "Subtitles language not set for input file %d",
                     static_cast<int>(i));
    kate_track_settings settings;
    settings.language = source.language;
    settings.category = source.category.empty() ? "SUB" : source.category;
    const AVRational rate = kate_granule_rate(plan, input, source);
    settings.granule_rate_numerator = static_cast<uint32_t>(rate.num);
    settings.granule_rate_denominator = static_cast<uint32_t>(rate.den);
    settings.granule_shift = KATE_GRANULE_SHIFT;
    tables.encoders[i].configure(settings);
  }
}

void add_subtitle_tracks(subtitle_tracks &tables, oggmux_state &mux, const stream_comments &comments) {
  tables.tracks.clear();
  if (!tables.wanted) return;
  for (size_t i = 0; i < tables.encoders.size(); ++i) {
    track_description track = tables.encoders[i].start(ENCODER_NAME, comments);
    const subtitle_source &source = tables.sources[i];
    track.language = rfc5646_language_tag(source.language);
    track.title = source.title;
    track.disposition.captions = source.captions;
    track.disposition.hearing_impaired = source.hearing_impaired;
    tables.tracks.push_back(oggmux_add_track(mux, std::move(track)));
  }
  tables.cues.assign(tables.tracks.size(), {});
}

void skip_subtitles_before_start(subtitle_tracks &tables, double start_time) {
  for (subtitle_source &source : tables.sources) {
    // Stream events are cut and counted from the start time as they arrive.
    if (source.stream_index < 0) move_to_output_time(source.events, start_time);
    source.cursor = 0;
  }
}

void handle_subtitle_packet(subtitle_tracks &tables, const conversion_plan &plan, const AVStream *stream,
                            const AVPacket *packet, FILE *frontend) {
  if (plan.options.disable_subtitles || packet->pts == AV_NOPTS_VALUE) return;
  const double time_base = av_q2d(stream->time_base);
  float t = static_cast<float>(time_base * static_cast<double>(packet->pts) - plan.timeline_origin -
                               plan.options.start_time);
  float duration = packet->duration > 0
                       ? static_cast<float>(static_cast<double>(packet->duration) * time_base)
                       : DEFAULT_SUBTITLE_DURATION;
  const AVCodecID codec = stream->codecpar->codec_id;
  const std::optional<std::string> text =
      subtitle_packet_text(codec, text_decoder_of(tables, stream), *packet, duration);
  // An event that began before the start time is cut to begin at it.
  if (t < 0 && t + duration > 0) {
    duration += t;
    t = 0;
  }
  if (!text || t < 0) return;
  // Memory running out loses the event, as the warning channel tells; the
  // conversion goes on without it.
  (void)store_stream_event(tables.sources, stream->index, t, duration, *text, frontend);
}

void feed_subtitle_events(subtitle_tracks &tables, const conversion_options &options, double encoded,
                          oggmux_state &mux) {
  if (tables.tracks.empty()) return;
  hand_over_events_due(tables, mux, hand_over_limit(options, encoded));
}

void finish_subtitle_tracks(subtitle_tracks &tables, const conversion_options &options, double encoded,
                            oggmux_state &mux, bool final) {
  if (!tables.tracks.empty()) {
    // The media ends here: events that start within the lead after it are still
    // handed over (an event of the last second may run past the end).
    const double media_end = std::max(written_media_time(mux), encoded);
    hand_over_events_due(tables, mux, hand_over_limit(options, media_end));
    // Every Kate track ends, also one that never got an event: an Ogg stream
    // without its end page makes the whole file invalid. All end with the media,
    // no earlier than any event already handed over (libkate refuses an end
    // before the start of the last event).
    double end_time = media_end;
    for (size_t i = 0; i < tables.sources.size() && i < tables.tracks.size(); ++i)
      end_time = std::max(end_time, tables.sources[i].latest_start_handed);
    for (size_t i = 0; i < tables.tracks.size(); ++i) {
      encode_end(tables, mux, i, end_time);
      oggmux_flush(mux, final);
    }
  }
  tables.decoders.clear();
}

std::vector<webvtt_track> webvtt_tracks_of(const subtitle_tracks &tables) {
  std::vector<webvtt_track> tracks;
  if (!tables.keep_cues) return tracks;
  for (size_t i = 0; i < tables.cues.size(); ++i)
    tracks.push_back({rfc5646_language_tag(tables.sources[i].language), tables.cues[i]});
  return tracks;
}
