/*
 * Builds the OpusHead and OpusTags packets field by field into byte vectors the caller owns, turns
 * granule positions into seconds, and flattens a Vorbis comment record into strings. Small append
 * helpers write each number little-endian, whatever the host's byte order. Nothing here keeps
 * state, and the texts from comments_of can go straight into opus_tags_packet.
 */
#include "encoders/opus_headers.h"

#include <algorithm>

#include "common/fatal.h"

namespace {

constexpr std::string_view HEAD_MAGIC = "OpusHead";
constexpr std::string_view TAGS_MAGIC = "OpusTags";
constexpr unsigned char HEAD_VERSION = 1;
// Families other than 0 carry the stream counts and the mapping table.
constexpr int FAMILY_WITHOUT_TABLE = 0;

void put_bytes(std::vector<unsigned char> &out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_le16(std::vector<unsigned char> &out, uint16_t value) {
  out.push_back(static_cast<unsigned char>(value & 0xff));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

// Lowest byte first: 48000 (0xBB80) goes out as 80 BB 00 00.
void put_le32(std::vector<unsigned char> &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<unsigned char>((value >> shift) & 0xff));
}

// A length-prefixed string of a comment header.
void put_counted(std::vector<unsigned char> &out, std::string_view text) {
  // The prefix has 32 bits; a cut-off length would make a reader misplace everything after this
  // text.
  BC_ASSERT(text.size() <= UINT32_MAX);
  put_le32(out, static_cast<uint32_t>(text.size()));
  put_bytes(out, text);
}

}  // namespace

// With a pre-skip of 312, position 48312 is 1.0 s; a position inside the pre-skip gives a negative
// time.
double opus_granule_time(int64_t granulepos, int pre_skip) {
  return static_cast<double>(granulepos - pre_skip) / OPUS_SAMPLE_RATE;
}

std::vector<unsigned char> opus_head_packet(const opus_head_fields &fields) {
  // One byte holds the channel count and two the pre-skip, so these bounds keep the casts below
  // from dropping bits.
  BC_ASSERT(fields.channels >= 1 && fields.channels <= 255);
  BC_ASSERT(fields.pre_skip >= 0 && fields.pre_skip <= UINT16_MAX);
  std::vector<unsigned char> out;
  put_bytes(out, HEAD_MAGIC);
  out.push_back(HEAD_VERSION);
  out.push_back(static_cast<unsigned char>(fields.channels));
  put_le16(out, static_cast<uint16_t>(fields.pre_skip));
  put_le32(out, fields.input_sample_rate);
  // The cast keeps the two's complement bits of a negative gain: -1 dB is -256, written as 00 FF.
  put_le16(out, static_cast<uint16_t>(fields.output_gain));
  out.push_back(static_cast<unsigned char>(fields.mapping_family));
  // A family 0 packet ends here at 19 bytes; the others add two counts and one byte per channel,
  // 27 bytes for six channels.
  if (fields.mapping_family == FAMILY_WITHOUT_TABLE) return out;
  BC_ASSERT(fields.mapping.size() == static_cast<size_t>(fields.channels));
  out.push_back(static_cast<unsigned char>(fields.stream_count));
  out.push_back(static_cast<unsigned char>(fields.coupled_count));
  out.insert(out.end(), fields.mapping.begin(), fields.mapping.end());
  return out;
}

std::vector<unsigned char> opus_tags_packet(std::string_view vendor,
                                            std::span<const std::string> comments) {
  std::vector<unsigned char> out;
  put_bytes(out, TAGS_MAGIC);
  put_counted(out, vendor);
  BC_ASSERT(comments.size() <= UINT32_MAX);
  put_le32(out, static_cast<uint32_t>(comments.size()));
  for (const std::string &comment : comments) put_counted(out, comment);
  return out;
}

std::vector<std::string> comments_of(const vorbis_comment &comment) {
  std::vector<std::string> out;
  // A negative count would turn into a huge size_t; it reserves nothing, and the loop below does
  // not run.
  out.reserve(static_cast<size_t>(std::max(comment.comments, 0)));
  for (int i = 0; i < comment.comments; i++)
    out.emplace_back(comment.user_comments[i], static_cast<size_t>(comment.comment_lengths[i]));
  return out;
}
