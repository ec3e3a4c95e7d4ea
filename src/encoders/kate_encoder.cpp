// libkate hands out each packet in a buffer of its own that the caller owns
// and frees; the encoder keeps the last one until the next.

#include "encoders/kate_encoder.h"

#include <cstdlib>

#include "common/fatal.h"

kate_encoder::kate_encoder() : parts_(std::make_unique<parts>()) { kate_info_init(&parts_->info); }

kate_encoder::~kate_encoder() {
  if (!parts_) return;  // moved from
  release_last();
  // The constructor initialises the info, so it is cleared in every case; the comment and the
  // state exist only once start() got that far, which the two flags record.
  if (parts_->commented) kate_comment_clear(&parts_->comment);
  kate_info_clear(&parts_->info);
  if (parts_->started) kate_clear(&parts_->state);
}

void kate_encoder::configure(const kate_track_settings &settings) {
  kate_info &info = parts_->info;
  kate_info_set_language(&info, settings.language.c_str());
  kate_info_set_category(&info, settings.category.c_str());
  // Granules per second as a fraction: at the default 1000/1 a granule lasts one millisecond.
  info.gps_numerator = settings.granule_rate_numerator;
  info.gps_denominator = settings.granule_rate_denominator;
  info.granule_shift = static_cast<unsigned char>(settings.granule_shift);
}

// Freeing null does nothing, so this also works before the first packet; the reset keeps a second
// call from freeing the same buffer again.
void kate_encoder::release_last() {
  std::free(parts_->last.data);
  parts_->last = kate_packet{};
}

// Takes over the buffer of `from` and empties it, so that it has one owner. The packet only views
// that buffer, and the one given out before is freed here.
void kate_encoder::give_out(kate_packet &from, media_packet &packet, int64_t granulepos,
                            bool end_of_stream) {
  release_last();
  parts_->last = from;
  from = kate_packet{};
  packet = media_packet{};
  packet.bytes = std::span<const unsigned char>(static_cast<const unsigned char *>(parts_->last.data),
                                                parts_->last.nbytes);
  packet.granulepos = granulepos;
  packet.end_of_stream = end_of_stream;
}

track_description kate_encoder::start(const char *encoder_name, const stream_comments &comments) {
  int result = kate_encode_init(&parts_->state, &parts_->info);
  if (result < 0) fatal("kate_encode_init: %d\n", result);
  parts_->started = true;
  result = kate_comment_init(&parts_->comment);
  if (result < 0) fatal("kate_comment_init: %d\n", result);
  parts_->commented = true;
  kate_comment_add_tag(&parts_->comment, "ENCODER", encoder_name);
  for (const stream_comment &entry : comments.entries)
    kate_comment_add_tag(&parts_->comment, entry.key.c_str(), entry.value.c_str());

  track_description track = describe_track(ogg_codec::kate);
  // Read back from the info and not from the settings, since configure() may not have been called
  // and the library's defaults then hold.
  const kate_info &info = parts_->info;
  track.clock.rate_numerator = info.gps_numerator;
  track.clock.rate_denominator = info.gps_denominator;
  track.clock.shift = info.granule_shift;
  // A failing header encoder would fail the same way again: the first failure
  // ends the run like the other set-up failures.
  for (;;) {
    // A result of 0 brings one header and a positive one says that none is left. The bytes are
    // copied into the track, so each buffer is freed at once and never becomes the last packet.
    kate_packet header{};
    result = kate_encode_headers(&parts_->state, &parts_->comment, &header);
    if (result < 0) fatal("kate_encode_headers: %d\n", result);
    if (result > 0) break;
    const auto *bytes = static_cast<const unsigned char *>(header.data);
    track.header_packets.emplace_back(bytes, bytes + header.nbytes);
    std::free(header.data);
  }
  return track;
}

int kate_encoder::encode_text(float start, float end, const char *text, size_t length,
                              media_packet &packet) {
  kate_packet data{};
  const int result = kate_encode_text(&parts_->state, start, end, text, length, &data);
  // On an error neither `packet` nor the last buffer is touched. The granule position is asked for
  // after the encoding, so it belongs to this text.
  if (result >= 0) give_out(data, packet, kate_encode_get_granule(&parts_->state), false);
  return result;
}

int kate_encoder::finish(float time, media_packet &packet) {
  kate_packet end{};
  const int result = kate_encode_finish(&parts_->state, time, &end);
  if (result >= 0) give_out(end, packet, kate_encode_get_granule(&parts_->state), true);
  return result;
}
