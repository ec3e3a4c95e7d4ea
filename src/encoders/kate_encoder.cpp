// libkate hands out each packet in a buffer of its own that the caller owns;
// the Ogg packet takes that buffer over, so one ogg_packet_clear releases it.

#include "encoders/kate_encoder.h"

#include "common/fatal.h"

kate_encoder::kate_encoder() : parts_(std::make_unique<parts>()) { kate_info_init(&parts_->info); }

kate_encoder::~kate_encoder() {
  if (!parts_) return;  // moved from
  if (parts_->commented) kate_comment_clear(&parts_->comment);
  kate_info_clear(&parts_->info);
  if (parts_->started) kate_clear(&parts_->state);
}

void kate_encoder::start(const char *encoder_name) {
  packetno_ = 0;
  int result = kate_encode_init(&parts_->state, &parts_->info);
  if (result < 0) fatal("kate_encode_init: %d\n", result);
  parts_->started = true;
  result = kate_comment_init(&parts_->comment);
  if (result < 0) fatal("kate_comment_init: %d\n", result);
  parts_->commented = true;
  kate_comment_add_tag(&parts_->comment, "ENCODER", encoder_name);
}

void kate_encoder::wrap(kate_packet &from, ogg_packet &packet, int64_t granulepos,
                        bool end_of_stream) {
  packet.packet = static_cast<unsigned char *>(from.data);
  packet.bytes = static_cast<long>(from.nbytes);
  packet.b_o_s = packetno_ == 0 ? 1 : 0;
  packet.e_o_s = end_of_stream ? 1 : 0;
  packet.granulepos = granulepos;
  packet.packetno = packetno_++;
  from.data = nullptr;
  from.nbytes = 0;
}

int kate_encoder::next_header(ogg_packet &packet) {
  kate_packet header{};
  const int result = kate_encode_headers(&parts_->state, &parts_->comment, &header);
  if (result == 0) wrap(header, packet, 0, false);
  return result;
}

int kate_encoder::encode_text(float start, float end, const char *text, size_t length,
                              ogg_packet &packet) {
  kate_packet data{};
  const int result = kate_encode_text(&parts_->state, start, end, text, length, &data);
  if (result >= 0) wrap(data, packet, kate_encode_get_granule(&parts_->state), false);
  return result;
}

int kate_encoder::finish(float time, ogg_packet &packet) {
  kate_packet end{};
  const int result = kate_encode_finish(&parts_->state, time, &end);
  if (result >= 0) wrap(end, packet, kate_encode_get_granule(&parts_->state), true);
  return result;
}

double kate_encoder::granule_time(int64_t granulepos) const {
  return kate_granule_time(&parts_->info, granulepos);
}
