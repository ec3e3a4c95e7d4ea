// Text of subtitle packets by codec.

#include "subtitles/subtitle_codecs.h"

#include <cstring>
#include <string_view>

#include "subtitles/stream_subtitles.h"
#include "subtitles/subtitle_markup.h"

namespace {

bool is_plain_text_codec(AVCodecID id) { return id == AV_CODEC_ID_TEXT || id == AV_CODEC_ID_SUBRIP; }
bool is_ssa_codec(AVCodecID id) { return id == AV_CODEC_ID_SSA || id == AV_CODEC_ID_ASS; }
bool is_timed_text_codec(AVCodecID id) { return id == AV_CODEC_ID_MOV_TEXT; }

bool is_read_directly(AVCodecID id) {
  return is_plain_text_codec(id) || is_ssa_codec(id) || is_timed_text_codec(id);
}

std::optional<std::string> ssa_packet_text(const char *data, size_t size, float &duration) {
  if (size == 0) return std::nullopt;
  const std::string copy(data, size);  // zero-terminated by std::string
  std::optional<std::string> text;
  if (std::strstr(copy.c_str(), "Dialogue:")) {
    duration = ssa_duration(copy.c_str());
    text = ssa_dialogue_text(copy.c_str());
  } else {
    // Current demuxers deliver the event fields without "Dialogue:" and times;
    // the packet's own duration stands.
    text = ass_event_text(copy.c_str());
  }
  if (!text) return copy;
  return text;
}

// Owns the rectangles of a decoded subtitle.
struct decoded_subtitle {
  AVSubtitle sub{};
  ~decoded_subtitle() { avsubtitle_free(&sub); }
};

// The decoder's ASS event lines (or plain text rectangles), joined by line feeds.
// The packet's duration stands: the decoders derive theirs from it.
std::optional<std::string> decoded_packet_text(AVCodecContext *decoder, const AVPacket &packet) {
  if (!decoder || packet.size <= 0) return std::nullopt;
  decoded_subtitle decoded;
  int got = 0;
  // The decoder only reads the packet.
  if (avcodec_decode_subtitle2(decoder, &decoded.sub, &got, const_cast<AVPacket *>(&packet)) < 0 ||
      !got)
    return std::nullopt;
  std::optional<std::string> text;
  for (unsigned i = 0; i < decoded.sub.num_rects; ++i) {
    const AVSubtitleRect *rect = decoded.sub.rects[i];
    std::optional<std::string> line;
    if (rect->type == SUBTITLE_ASS && rect->ass)
      line = ass_event_text(rect->ass);
    else if (rect->type == SUBTITLE_TEXT && rect->text)
      line = std::string(rect->text);
    if (!line) continue;
    if (text)
      *text += '\n';
    else
      text.emplace();
    *text += *line;
  }
  return text;
}

}  // namespace

bool is_text_subtitle_codec(AVCodecID id) {
  if (is_read_directly(id)) return true;
  // Closed captions are screen commands whose text comes out of the decoder
  // late and in pieces, not one timed text per packet.
  if (id == AV_CODEC_ID_EIA_608) return false;
  const AVCodecDescriptor *descriptor = avcodec_descriptor_get(id);
  if (!descriptor || descriptor->type != AVMEDIA_TYPE_SUBTITLE) return false;
  if (!(descriptor->props & AV_CODEC_PROP_TEXT_SUB) || (descriptor->props & AV_CODEC_PROP_BITMAP_SUB))
    return false;
  return avcodec_find_decoder(id) != nullptr;
}

bool needs_subtitle_decoder(AVCodecID id) { return !is_read_directly(id) && is_text_subtitle_codec(id); }

codec_context_ptr open_subtitle_text_decoder(const AVCodecParameters &codec, AVRational time_base) {
  if (!needs_subtitle_decoder(codec.codec_id)) return nullptr;
  const AVCodec *decoder = avcodec_find_decoder(codec.codec_id);
  if (!decoder) return nullptr;
  codec_context_ptr context(avcodec_alloc_context3(decoder));
  if (!context) return nullptr;
  if (avcodec_parameters_to_context(context.get(), &codec) < 0) return nullptr;
  context->pkt_timebase = time_base;
  // Invalid UTF-8 is reported and dropped (or scrubbed) by the event store, as
  // for every other source, instead of failing inside the decoder.
  context->sub_charenc_mode = FF_SUB_CHARENC_MODE_IGNORE;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return nullptr;
  return context;
}

std::optional<std::string> subtitle_packet_text(AVCodecID codec, AVCodecContext *decoder,
                                                const AVPacket &packet, float &duration) {
  const char *data = reinterpret_cast<const char *>(packet.data);
  const size_t size = packet.data ? static_cast<size_t>(packet.size) : 0;
  if (is_plain_text_codec(codec)) {
    if (size == 0) return std::nullopt;
    return plain_subrip_text(std::string_view(data, size));
  }
  if (is_timed_text_codec(codec)) {
    const std::optional<std::string_view> text = timed_text(packet.data, size);
    if (!text) return std::nullopt;
    return std::string(*text);
  }
  if (is_ssa_codec(codec)) return ssa_packet_text(data, size, duration);
  if (needs_subtitle_decoder(codec)) return decoded_packet_text(decoder, packet);
  return std::nullopt;
}
