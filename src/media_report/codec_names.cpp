/*
 * Turns a stream's codec into the name and PCM sample size the report prints. codec_name_of asks
 * the library for a decoder, falls back to a fixed name or the tag text, then cuts the result and
 * passes it through the rename table. pcm_bits_per_sample works apart from this, from the codec id
 * alone.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "media_report/media_report.h"
#include "media_report/report_parts.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

const char *codec_display_name(const char *name) {
  static const struct {
    const char *found, *shown;
  } renames[] = {
      {"libschrodinger", "dirac"}, {"vp6f", "vp6"},       {"mpeg2video", "mpeg2"},
      {"mpeg1video", "mpeg1"},     {"0x0000", "mu-law"},
  };
  for (const auto &rename : renames)
    if (std::strcmp(name, rename.found) == 0) return rename.shown;
  // Hands back the caller's own pointer, so the result lives only as long as that argument.
  return name;
}

std::string codec_tag_text(uint32_t tag) {
  char text[32];
  // Lowest byte first: 0x31637661 gives "avc1 / 0x31637661".
  unsigned char bytes[4] = {static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8),
                            static_cast<unsigned char>(tag >> 16),
                            static_cast<unsigned char>(tag >> 24)};
  bool printable = true;
  for (unsigned char b : bytes) printable = printable && std::isprint(b);
  // A tag of 0 has no printable byte, so it becomes "0x0000", which the rename table shows as
  // "mu-law".
  if (printable)
    std::snprintf(text, sizeof text, "%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3],
                  tag);
  else
    std::snprintf(text, sizeof text, "0x%04x", tag);
  return text;
}

std::string codec_name_of(const AVCodecParameters &codec) {
  std::string name;
  if (const AVCodec *decoder = avcodec_find_decoder(codec.codec_id))
    name = decoder->name;
  else if (codec.codec_id == AV_CODEC_ID_MPEG2TS)
    name = "mpeg2ts";
  else
    name = codec_tag_text(codec.codec_tag);
  name.resize(std::min<size_t>(name.size(), 31));
  // The returned std::string copies the text before the local name, which the pointer may refer
  // to, is destroyed.
  return codec_display_name(name.c_str());
}

int pcm_bits_per_sample(AVCodecID id) {
  switch (id) {
  case AV_CODEC_ID_PCM_S8:
  case AV_CODEC_ID_PCM_U8:
  case AV_CODEC_ID_PCM_MULAW:
  case AV_CODEC_ID_PCM_ALAW:
  case AV_CODEC_ID_PCM_ZORK:
    return 8;
  case AV_CODEC_ID_PCM_S16LE:
  case AV_CODEC_ID_PCM_S16BE:
  case AV_CODEC_ID_PCM_U16LE:
  case AV_CODEC_ID_PCM_U16BE:
  case AV_CODEC_ID_PCM_S16LE_PLANAR:
    return 16;
  case AV_CODEC_ID_PCM_S24LE:
  case AV_CODEC_ID_PCM_S24BE:
  case AV_CODEC_ID_PCM_U24LE:
  case AV_CODEC_ID_PCM_U24BE:
  case AV_CODEC_ID_PCM_S24DAUD:
    return 24;
  case AV_CODEC_ID_PCM_S32LE:
  case AV_CODEC_ID_PCM_S32BE:
  case AV_CODEC_ID_PCM_U32LE:
  case AV_CODEC_ID_PCM_U32BE:
  case AV_CODEC_ID_PCM_F32LE:
  case AV_CODEC_ID_PCM_F32BE:
    return 32;
  case AV_CODEC_ID_PCM_F64LE:
  case AV_CODEC_ID_PCM_F64BE:
    return 64;
  default:
    return 0;
  }
}
