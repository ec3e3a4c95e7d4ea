#include "encoders/theora_encoder.h"

#include <algorithm>
#include <cstring>

#include "common/fatal.h"

theora_encoder::theora_encoder(const th_info &info)
    : context_(th_encode_alloc(&info)) {}

bool theora_encoder::takes(const th_info &info) {
  // libtheora's limits: whole macroblocks below 2^20, the picture inside the
  // frame no more than 255 from its top-left corner, a known colour space and
  // pixel format, a rate, a keyframe shift that fits the granule position.
  const auto whole_blocks = [](unsigned size) { return size > 0 && (size & 0xF) == 0 && size < 0x100000; };
  return whole_blocks(info.frame_width) && whole_blocks(info.frame_height) &&
         info.pic_x + info.pic_width <= info.frame_width &&
         info.pic_y + info.pic_height <= info.frame_height && info.pic_x <= 255 &&
         info.frame_height - info.pic_height - info.pic_y <= 255 && info.colorspace >= 0 &&
         info.colorspace < TH_CS_NSPACES && info.pixel_fmt >= 0 && info.pixel_fmt < TH_PF_NFORMATS &&
         info.fps_numerator > 0 && info.fps_denominator > 0 && info.quality >= 0 &&
         info.quality <= 63 && info.keyframe_granule_shift >= 0 && info.keyframe_granule_shift <= 31;
}

int theora_encoder::control(int request, void *buffer, size_t size) {
  return th_encode_ctl(context_.get(), request, buffer, size);
}

void theora_encoder::use_statistics(theora_statistics direction, FILE *file) {
  statistics_ = direction;
  statistics_file_ = file;
  staging_fill_ = 0;
}

int theora_encoder::announce_repeats(int64_t pictures_left, int keyint) {
  const int64_t most = keyint > 1 ? keyint - 1 : 0;
  int dups = static_cast<int>(std::clamp<int64_t>(pictures_left - 1, 0, most));
  // Refused: this repeat is encoded in full.
  if (dups > 0 && control(TH_ENCCTL_SET_DUP_COUNT, &dups, sizeof dups) < 0) dups = 0;
  return dups;
}

void theora_encoder::feed_second_pass_statistics() {
  for (;;) {
    const int needed = control(TH_ENCCTL_2PASS_IN, nullptr, 0);
    if (needed < 0) fatal("Error submitting pass data in second pass.\n");
    if (needed == 0) return;
    const int count = std::min(needed, STAGING_SIZE);
    if (staging_fill_ < count) {
      const size_t missing = static_cast<size_t>(count - staging_fill_);
      if (std::fread(staging_ + staging_fill_, 1, missing, statistics_file_) != missing)
        fatal("Could not read frame data from two-pass data file!\n");
      staging_fill_ = count;
    }
    const int consumed = control(TH_ENCCTL_2PASS_IN, staging_, count);
    if (consumed < 0) fatal("Error submitting pass data in second pass.\n");
    // Taking none of the bytes it asked for would repeat the request forever.
    if (consumed == 0) fatal("Two-pass data file is damaged or does not belong to this input.\n");
    const int kept = staging_fill_ - std::min(consumed, staging_fill_);
    std::memmove(staging_, staging_ + (staging_fill_ - kept), kept);
    staging_fill_ = kept;
  }
}

void theora_encoder::write_statistics_bytes(const unsigned char *bytes, int count) {
  if (std::fwrite(bytes, 1, count, statistics_file_) != static_cast<size_t>(count))
    fatal("Unable to write to two-pass data file.\n");
  std::fflush(statistics_file_);
}

void theora_encoder::append_first_pass_statistics() {
  unsigned char *bytes = nullptr;
  const int count = control(TH_ENCCTL_2PASS_OUT, &bytes, sizeof(bytes));
  if (count < 0) fatal("Could not read two-pass data from encoder.\n");
  write_statistics_bytes(bytes, count);
}

void theora_encoder::finish_statistics() {
  if (statistics_ != theora_statistics::written) return;
  unsigned char *bytes = nullptr;
  const int count = control(TH_ENCCTL_2PASS_OUT, &bytes, sizeof(bytes));
  if (count < 0) fatal("Could not read two-pass summary data from encoder.\n");
  if (std::fseek(statistics_file_, 0, SEEK_SET) != 0)
    fatal("Unable to seek in two-pass data file.\n");
  write_statistics_bytes(bytes, count);
}

void theora_encoder::encode(th_ycbcr_buffer picture) {
  if (statistics_ == theora_statistics::read) feed_second_pass_statistics();
  if (th_encode_ycbcr_in(context_.get(), picture) < 0) {
    // Refused in the final pass when the statistics ran out before the input
    // did: they came from another input.
    if (statistics_ == theora_statistics::read)
      fatal("Two-pass data file is damaged or does not belong to this input.\n");
    fatal("Theora encoder refused a picture.\n");
  }
  if (statistics_ == theora_statistics::written) append_first_pass_statistics();
}

bool theora_encoder::next_packet(bool last, ogg_packet &packet) {
  return th_encode_packetout(context_.get(), last ? 1 : 0, &packet) > 0;
}

int theora_encoder::next_header(th_comment &comment, ogg_packet &packet) {
  const int result = th_encode_flushheader(context_.get(), &comment, &packet);
  if (result > 0) headers_given_.emplace_back(packet.packet, packet.packet + packet.bytes);
  return result;
}

double theora_encoder::granule_time(int64_t granulepos) const {
  return th_granule_time(context_.get(), granulepos);
}

int64_t theora_encoder::granule_frame(int64_t granulepos) const {
  return th_granule_frame(context_.get(), granulepos);
}
