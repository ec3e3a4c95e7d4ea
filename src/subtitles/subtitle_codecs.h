#pragma once
// The subtitle codecs that become Kate text, and the text of one of their packets.
//
// SubRip and raw text packets are read as they are (SubRip markup dropped), SSA
// and ASS packets by their dialogue text, timed text (mov_text) by its stated
// length. Every other text codec of the media library (WebVTT, MicroDVD, SAMI,
// RealText, SubViewer, MPL2, VPlayer, PJS, JACOsub, Spruce STL...) goes through
// its decoder, which turns a packet into ASS event lines whose text follows the
// ASS rule. The result is plain text: styling is dropped, line breaks kept.

#include <optional>
#include <string>

#include "common/av_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

// True for a text (not bitmap) subtitle codec that can be turned into text.
bool is_text_subtitle_codec(AVCodecID id);

// True for the text codecs whose packets are read through their decoder.
bool needs_subtitle_decoder(AVCodecID id);

// The opened decoder of a codec that needs one, reading packets of time_base;
// null when it cannot be opened. The decoder leaves the text's encoding alone:
// the caller checks UTF-8 itself.
codec_context_ptr open_subtitle_text_decoder(const AVCodecParameters &codec, AVRational time_base);

// The text of a packet of codec (decoder: from open_subtitle_text_decoder for
// codecs that need one, else unused); nothing when it carries none. duration
// (seconds) is replaced when the packet states its own (SSA "Dialogue:" lines).
// The text may hold carriage returns and may not be valid UTF-8.
std::optional<std::string> subtitle_packet_text(AVCodecID codec, AVCodecContext *decoder,
                                                const AVPacket &packet, float &duration);
