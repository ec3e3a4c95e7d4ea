#include "media_report/media_report.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "common/frontend_events.h"
#include "common/json.h"
#include "filters/rotation.h"
#include "media_report/report_parts.h"
#include "metadata/chapters.h"
#include "subtitles/subtitle_codecs.h"

namespace {

void indent(FILE *out, int level) {
  for (int i = 0; i < level; ++i) std::fputs("  ", out);
}

void end_line(FILE *out, bool last) { std::fputs(last ? "\n" : ",\n", out); }

// One "key": value line of each kind. Keys are escaped too, so that a
// container tag with a quote in its name still gives valid JSON.
void info_string(FILE *out, const char *key, const std::string &value, bool last, int level) {
  indent(out, level);
  std::fprintf(out, "\"%s\": \"%s\"", json_escape(key).c_str(), json_escape(value).c_str());
  end_line(out, last);
}

void info_int(FILE *out, const char *key, int value, bool last, int level) {
  indent(out, level);
  std::fprintf(out, "\"%s\": %d", key, value);
  end_line(out, last);
}

void info_int64(FILE *out, const char *key, int64_t value, bool last, int level) {
  indent(out, level);
  std::fprintf(out, "\"%s\": %lld", key, static_cast<long long>(value));
  end_line(out, last);
}

void info_float(FILE *out, const char *key, float value, bool last, int level) {
  indent(out, level);
  std::fprintf(out, "\"%s\": %f", key, static_cast<double>(value));
  end_line(out, last);
}

std::string ratio_text(AVRational r) { return std::to_string(r.num) + ":" + std::to_string(r.den); }

// The display aspect ratio of a width x height picture with sample aspect sar.
AVRational display_aspect(int width, int height, AVRational sar) {
  AVRational dar{0, 1};
  av_reduce(&dar.num, &dar.den, static_cast<int64_t>(width) * sar.num,
            static_cast<int64_t>(height) * sar.den, 1048576);
  return dar;
}

void info_aspect_ratios(FILE *out, int width, int height, AVRational sar, int level) {
  info_string(out, "pixel_aspect_ratio", ratio_text(sar), false, level);
  info_string(out, "display_aspect_ratio", ratio_text(display_aspect(width, height, sar)), false,
              level);
}

void info_video_codec(FILE *out, const AVCodecParameters &codec, int level) {
  info_string(out, "codec", codec_name_of(codec), false, level);
  if (codec.format != -1) {
    if (const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(codec.format)))
      info_string(out, "pixel_format", name, false, level);
  }
  if (codec.width != 0) {
    info_int(out, "width", codec.width, false, level);
    info_int(out, "height", codec.height, false, level);
    if (codec.sample_aspect_ratio.num != 0)
      info_aspect_ratios(out, codec.width, codec.height, codec.sample_aspect_ratio, level);
  }
  if (codec.bit_rate != 0)
    info_float(out, "bitrate", static_cast<float>(codec.bit_rate) / 1000.0f, false, level);
}

void info_audio_codec(FILE *out, const AVCodecParameters &codec, int level) {
  info_string(out, "codec", codec_name_of(codec), false, level);
  if (codec.sample_rate != 0) info_int(out, "samplerate", codec.sample_rate, false, level);
  const int channels = codec.ch_layout.nb_channels;
  info_int(out, "channels", channels, false, level);
  int64_t bitrate = codec.bit_rate;
  if (int bits = pcm_bits_per_sample(codec.codec_id)) {
    // The format's own rate, in the 32-bit arithmetic front-ends expect.
    bitrate = static_cast<int32_t>(static_cast<uint32_t>(codec.sample_rate) *
                                   static_cast<uint32_t>(channels) * static_cast<uint32_t>(bits));
  }
  if (bitrate != 0) info_float(out, "bitrate", static_cast<float>(bitrate) / 1000.0f, false, level);
}

// The keys that came to the stream objects after "id". Each is there only
// when it says more than its absence would, so that the reports of inputs
// without them stay as they were.
struct later_key {
  const char *key;
  std::string text;  // the value as a string, or as a JSON number when numeric
  bool numeric = false;
};

void info_later_key(FILE *out, const later_key &k, bool last, int level) {
  if (!k.numeric) {
    info_string(out, k.key, k.text, last, level);
    return;
  }
  indent(out, level);
  std::fprintf(out, "\"%s\": %s", k.key, k.text.c_str());
  end_line(out, last);
}

// The language tag as the container gives it; "und" says nothing.
std::string tagged_language(const AVStream &stream) {
  const AVDictionaryEntry *language = av_dict_get(stream.metadata, "language", nullptr, 0);
  if (!language || !language->value) return {};
  const std::string value = language->value;
  return value == "und" ? "" : value;
}

// The clockwise turn that makes the picture upright, as the conversion applies it.
int rotation_degrees(const AVStream &stream) {
  switch (stream_rotation(stream)) {
    case picture_rotation::none: break;
    case picture_rotation::clockwise_90: return 90;
    case picture_rotation::half_turn: return 180;
    case picture_rotation::clockwise_270: return 270;
  }
  return 0;
}

// The order of the fields of interlaced video, as the media library names it;
// empty for progressive video and when the input does not say.
const char *interlaced_field_order(AVFieldOrder order) {
  switch (order) {
    case AV_FIELD_TT: return "tt";
    case AV_FIELD_BB: return "bb";
    case AV_FIELD_TB: return "tb";
    case AV_FIELD_BT: return "bt";
    default: return "";
  }
}

// The channel layout when the input gives one that is not the usual layout of
// its channel count (for a count alone, the conversion assumes the usual one).
std::string unusual_channel_layout(const AVChannelLayout &layout) {
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0) return {};
  AVChannelLayout usual{};
  av_channel_layout_default(&usual, layout.nb_channels);
  const bool same = av_channel_layout_compare(&layout, &usual) == 0;
  av_channel_layout_uninit(&usual);
  if (same) return {};
  // A custom layout of many channels is described speaker by speaker: the
  // library says how long the text is (without its final zero byte), and a
  // second call writes all of it.
  std::string name(64, '\0');
  int needed = av_channel_layout_describe(&layout, name.data(), name.size());
  if (needed >= static_cast<int>(name.size())) {
    name.assign(static_cast<size_t>(needed) + 1, '\0');
    needed = av_channel_layout_describe(&layout, name.data(), name.size());
  }
  if (needed <= 0) return {};
  name.resize(std::strlen(name.c_str()));
  return name;
}

std::vector<later_key> later_stream_keys(const AVStream &stream, AVMediaType type) {
  std::vector<later_key> keys;
  const std::string language = tagged_language(stream);
  if (!language.empty()) keys.push_back({"language", language});
  if (type == AVMEDIA_TYPE_VIDEO) {
    if (int degrees = rotation_degrees(stream))
      keys.push_back({"rotation", std::to_string(degrees), true});
    const std::string order = interlaced_field_order(stream.codecpar->field_order);
    if (!order.empty()) keys.push_back({"field_order", order});
  } else {
    const std::string layout = unusual_channel_layout(stream.codecpar->ch_layout);
    if (!layout.empty()) keys.push_back({"channel_layout", layout});
  }
  return keys;
}

void info_stream(FILE *out, const AVFormatContext *context, unsigned index, int level,
                 AVMediaType type) {
  const AVStream *stream = context->streams[index];
  const AVCodecParameters &codec = *stream->codecpar;
  std::fputs("{\n", out);
  if (type == AVMEDIA_TYPE_VIDEO) info_video_codec(out, codec, level + 1);
  else info_audio_codec(out, codec, level + 1);
  AVRational stream_sar = stream->sample_aspect_ratio;
  if (stream_sar.num != 0 && av_cmp_q(stream_sar, codec.sample_aspect_ratio) != 0)
    info_aspect_ratios(out, codec.width, codec.height, stream_sar, level + 1);
  if (type == AVMEDIA_TYPE_VIDEO) {
    AVRational tb = stream->time_base;
    AVRational rate = tb.num && tb.den && av_q2d(tb) > 0.001 ? AVRational{tb.den, tb.num}
                                                             : stream->r_frame_rate;
    info_string(out, "framerate", ratio_text(rate), false, level + 1);
  }
  const std::vector<later_key> later = later_stream_keys(*stream, type);
  info_int(out, "id", static_cast<int>(index), later.empty(), level + 1);
  for (size_t i = 0; i < later.size(); ++i)
    info_later_key(out, later[i], i + 1 == later.size(), level + 1);
  indent(out, level - 1);
  std::fputs("}", out);
}

// The streams of one type, program by program when the input declares programs.
void info_stream_list(FILE *out, const AVFormatContext *context, const char *key,
                      AVMediaType type) {
  indent(out, 1);
  std::fprintf(out, "\"%s\": [", key);
  bool first = true;
  auto candidate = [&](unsigned index) {
    if (index >= context->nb_streams || context->streams[index]->codecpar->codec_type != type)
      return;
    if (!first) std::fputs(", ", out);
    first = false;
    info_stream(out, context, index, 2, type);
  };
  if (context->nb_programs > 0) {
    for (unsigned p = 0; p < context->nb_programs; ++p) {
      const AVProgram *program = context->programs[p];
      for (unsigned i = 0; i < program->nb_stream_indexes; ++i) candidate(program->stream_index[i]);
    }
  } else {
    for (unsigned i = 0; i < context->nb_streams; ++i) candidate(i);
  }
  std::fputs("],\n", out);
}

void info_bool(FILE *out, const char *key, bool value, bool last, int level) {
  indent(out, level);
  std::fprintf(out, "\"%s\": %s", key, value ? "true" : "false");
  end_line(out, last);
}

// A subtitle stream: its codec (the library's codec name, "subrip" or "ass",
// which says more than a decoder name), its language tag when it has one, and
// whether it can become a Kate track.
void info_subtitle_stream(FILE *out, const AVStream &stream, unsigned index, int level) {
  std::fputs("{\n", out);
  info_string(out, "codec", avcodec_get_name(stream.codecpar->codec_id), false, level + 1);
  const AVDictionaryEntry *language = av_dict_get(stream.metadata, "language", nullptr, 0);
  if (language && language->value && *language->value)
    info_string(out, "language", language->value, false, level + 1);
  info_bool(out, "convertible", is_text_subtitle_codec(stream.codecpar->codec_id), false,
            level + 1);
  info_int(out, "id", static_cast<int>(index), true, level + 1);
  indent(out, level - 1);
  std::fputs("}", out);
}

// The subtitle streams in stream order; no key at all for an input without any,
// so that such reports stay as they were.
void info_subtitle_list(FILE *out, const AVFormatContext *context) {
  bool any = false;
  for (unsigned i = 0; i < context->nb_streams; ++i)
    any = any || context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  if (!any) return;
  indent(out, 1);
  std::fputs("\"subtitles\": [", out);
  bool first = true;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream &stream = *context->streams[i];
    if (stream.codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    if (!first) std::fputs(", ", out);
    first = false;
    info_subtitle_stream(out, stream, i, 2);
  }
  std::fputs("],\n", out);
}

void info_metadata(FILE *out, const AVFormatContext *context) {
  const AVDictionaryEntry *tag = nullptr;
  bool any = false;
  while ((tag = av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    if (!tag->value || !*tag->value) continue;
    if (!any) {
      indent(out, 1);
      std::fputs("\"metadata\": {\n", out);
      info_string(out, tag->key, tag->value, true, 2);
    } else {
      indent(out, 2);
      std::fputs(",", out);
      info_string(out, tag->key, tag->value, true, 0);
    }
    any = true;
  }
  if (any) {
    indent(out, 1);
    std::fputs("},\n", out);
  }
}

void info_double(FILE *out, const char *key, double value, bool last, int level) {
  indent(out, level);
  std::fprintf(out, "\"%s\": %f", key, value);
  end_line(out, last);
}

// The input's chapters in time order, after every other key: start and end
// in seconds, and the title when the chapter has one.
void info_chapter_list(FILE *out, const std::vector<chapter> &chapters) {
  indent(out, 1);
  std::fputs("\"chapters\": [", out);
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (i > 0) std::fputs(", ", out);
    std::fputs("{\n", out);
    const bool titled = !chapters[i].title.empty();
    info_double(out, "start", chapters[i].start, false, 3);
    info_double(out, "end", chapters[i].end, !titled, 3);
    if (titled) info_string(out, "title", chapters[i].title, true, 3);
    indent(out, 1);
    std::fputs("}", out);
  }
  std::fputs("]\n", out);
}

}  // namespace

void print_info_report(FILE *out, const AVFormatContext *context, const char *path) {
  std::fputs("{\n", out);
  if (context) {
    float duration = context->duration == AV_NOPTS_VALUE
                         ? -1.0f
                         : static_cast<float>(context->duration) / 1000000.0f;
    info_float(out, "duration", duration, false, 1);
    if (context->bit_rate != 0)
      info_float(out, "bitrate", static_cast<float>(context->bit_rate) / 1000.0f, false, 1);
    info_stream_list(out, context, "video", AVMEDIA_TYPE_VIDEO);
    info_stream_list(out, context, "audio", AVMEDIA_TYPE_AUDIO);
    info_subtitle_list(out, context);
    info_metadata(out, context);
  } else {
    info_string(out, "code", "badfile", false, 1);
    info_string(out, "error", "file does not exist or has unknown format.", false, 1);
  }
  if (uint64_t hash = source_oshash(path)) info_string(out, "oshash", oshash_text(hash), false, 1);
  info_string(out, "path", path, false, 1);
  const std::vector<chapter> chapters = context ? input_chapters(*context) : std::vector<chapter>{};
  info_int64(out, "size", file_size(path), chapters.empty(), 1);
  if (!chapters.empty()) info_chapter_list(out, chapters);
  std::fputs("}\n", out);
}

std::string bad_file_line(const char *path) {
  frontend_bad_input input;
  if (uint64_t hash = source_oshash(path)) input.oshash = oshash_text(hash);
  input.path = path;
  input.size = static_cast<long long>(file_size(path));
  return frontend_bad_input_line(input);
}
