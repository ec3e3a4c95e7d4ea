// Kate packets wrapped as Ogg packets. libkate hands out each packet in a
// buffer of its own that the caller owns; the Ogg packet takes that buffer over,
// so one ogg_packet_clear releases it.

#include "theorautils/oggmux_internal.h"

namespace {

void wrap_kate_packet(oggmux_kate_stream &stream, kate_packet &from, ogg_packet &packet,
                      int64_t granulepos, bool end_of_stream) {
  packet.packet = static_cast<unsigned char *>(from.data);
  packet.bytes = static_cast<long>(from.nbytes);
  packet.b_o_s = stream.packetno == 0 ? 1 : 0;
  packet.e_o_s = end_of_stream ? 1 : 0;
  packet.granulepos = granulepos;
  packet.packetno = stream.packetno++;
  from.data = nullptr;
  from.nbytes = 0;
}

}  // namespace

int kate_ogg_encode_headers(oggmux_kate_stream &stream, ogg_packet &packet) {
  kate_packet header{};
  const int result = kate_encode_headers(&stream.k, &stream.kc, &header);
  if (result == 0) wrap_kate_packet(stream, header, packet, 0, false);
  return result;
}

int kate_ogg_encode_text(oggmux_kate_stream &stream, float start, float end, const char *text,
                         size_t length, ogg_packet &packet) {
  kate_packet data{};
  const int result = kate_encode_text(&stream.k, start, end, text, length, &data);
  if (result >= 0)
    wrap_kate_packet(stream, data, packet, kate_encode_get_granule(&stream.k), false);
  return result;
}

int kate_ogg_encode_finish(oggmux_kate_stream &stream, float time, ogg_packet &packet) {
  kate_packet end{};
  const int result = kate_encode_finish(&stream.k, time, &end);
  if (result >= 0)
    wrap_kate_packet(stream, end, packet, kate_encode_get_granule(&stream.k), true);
  return result;
}
