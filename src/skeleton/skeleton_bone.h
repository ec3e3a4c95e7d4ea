#pragma once
// The Skeleton bone (fisbone): one per content stream, in the binary layout of
// Skeleton 3.0 that 4.0 keeps, followed by message header fields as text lines
// "Name: value\r\n".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct message_header {
  std::string name;   // a field name such as "Content-Type" or "Role"
  std::string value;  // any text; see fisbone_packet for how it is written
};

struct fisbone_fields {
  uint32_t serial = 0;               // of the stream described
  uint32_t header_packets = 0;       // its header packets
  uint64_t granule_rate_numerator = 0;
  uint64_t granule_rate_denominator = 1;
  int64_t base_granule = 0;
  uint32_t preroll = 0;              // packets before a keypoint needed to decode it
  unsigned char granule_shift = 0;
};

// The bone: "fisbone\0", the offset of the message headers from byte 8 (44),
// the fields, 3 bytes of padding, then one line per header in the order given.
// A line break or other control character in a value would end the line early
// and make the rest of the value a header of its own, so each is written as a
// space (the message header text cannot carry them); so are those in a name.
std::vector<unsigned char> fisbone_packet(const fisbone_fields &fields,
                                          std::span<const message_header> headers);

// One header as the bone writes it, "Name: value\r\n".
std::string message_header_line(const message_header &header);
