/*
 * Builds a fisbone packet in two parts: the header lines are joined first, as their total length
 * sets the buffer size, then the fixed fields go to their byte positions and the text behind them.
 * Control characters are replaced while a line is built, before its own CR LF is added.
 */
#include "skeleton/skeleton_bone.h"

#include <cstring>

#include "skeleton/little_endian.h"

namespace {

constexpr uint32_t MESSAGE_HEADERS_OFFSET = 44;  // from byte 8: 8 + 44 = 52
constexpr size_t BONE_FIELDS_SIZE = 52;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

void append_without_controls(std::string &line, const std::string &text) {
  for (char c : text) line += is_control(static_cast<unsigned char>(c)) ? ' ' : c;
}

}  // namespace

std::string message_header_line(const message_header &header) {
  std::string line;
  line.reserve(header.name.size() + header.value.size() + 4);
  append_without_controls(line, header.name);
  line += ": ";
  append_without_controls(line, header.value);
  line += "\r\n";
  return line;
}

std::vector<unsigned char> fisbone_packet(const fisbone_fields &fields,
                                          std::span<const message_header> headers) {
  std::string text;
  for (const message_header &header : headers) text += message_header_line(header);
  // One header with name Role and value video/main gives 4 + 2 + 10 + 2 = 18 bytes of text, so a
  // packet of 70.
  std::vector<unsigned char> bytes(BONE_FIELDS_SIZE + text.size(), 0);
  // The eighth byte copied is the literal's terminating null.
  std::memcpy(bytes.data(), "fisbone", 8);
  put_le32(bytes, 8, MESSAGE_HEADERS_OFFSET);
  put_le32(bytes, 12, fields.serial);
  put_le32(bytes, 16, fields.header_packets);
  put_le64(bytes, 20, fields.granule_rate_numerator);
  put_le64(bytes, 28, fields.granule_rate_denominator);
  put_le64_signed(bytes, 36, fields.base_granule);
  put_le32(bytes, 44, fields.preroll);
  bytes[48] = fields.granule_shift;  // bytes 49-51: padding
  std::memcpy(bytes.data() + BONE_FIELDS_SIZE, text.data(), text.size());
  return bytes;
}
