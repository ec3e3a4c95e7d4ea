/*
 * Drives one libtheora encoding context: the headers are drawn first, then each picture goes in
 * through encode and its packets come out through next_packet until that returns false. In a
 * two-pass run encode also moves the rate statistics, ahead of the picture in the final pass and
 * after it in the analysis pass, which finish_statistics completes. The direction and file set by
 * use_statistics decide this, and the staging buffer carries untaken bytes over to the next
 * request. Failures while encoding or moving statistics end the run, whereas requests refused in
 * announce_repeats or tune_theora_encoder do not.
 */
#include "encoders/theora_encoder.h"

#include <algorithm>
#include <cstring>

#include "common/fatal.h"

namespace {

// libtheora's own record of the parameters (it copies what it needs).
th_info info_of(const theora_stream_parameters &p) {
  th_info info;
  // Gives the fields not assigned below their library defaults.
  th_info_init(&info);
  info.frame_width = static_cast<ogg_uint32_t>(p.frame_width);
  info.frame_height = static_cast<ogg_uint32_t>(p.frame_height);
  info.pic_width = static_cast<ogg_uint32_t>(p.picture_width);
  info.pic_height = static_cast<ogg_uint32_t>(p.picture_height);
  info.pic_x = static_cast<ogg_uint32_t>(p.picture_x);
  info.pic_y = static_cast<ogg_uint32_t>(p.picture_y);
  info.fps_numerator = static_cast<ogg_uint32_t>(p.fps_numerator);
  info.fps_denominator = static_cast<ogg_uint32_t>(p.fps_denominator);
  info.aspect_numerator = static_cast<ogg_uint32_t>(p.aspect_numerator);
  info.aspect_denominator = static_cast<ogg_uint32_t>(p.aspect_denominator);
  info.colorspace = static_cast<th_colorspace>(p.color_space);
  info.target_bitrate = p.target_bitrate;
  info.quality = p.quality;
  info.keyframe_granule_shift = p.keyframe_granule_shift;
  info.pixel_fmt = TH_PF_420;
  return info;
}

}  // namespace

// The parameters are kept because describe_track needs the frame rate and keyframe shift later.
theora_encoder::theora_encoder(const theora_stream_parameters &parameters) : parameters_(parameters) {
  const th_info info = info_of(parameters);
  context_.reset(th_encode_alloc(&info));
}

bool theora_encoder::takes(const theora_stream_parameters &parameters) {
  const th_info info = info_of(parameters);
  // libtheora's limits: whole macroblocks below 2^20, the picture inside the
  // frame no more than 255 from its top-left corner, a known colour space and
  // pixel format, a rate, a keyframe shift that fits the granule position.
  const auto whole_blocks = [](unsigned size) { return size > 0 && (size & 0xF) == 0 && size < 0x100000; };
  // Sizes count in multiples of 16, so a 1080-line picture needs a 1088-line frame. The vertical
  // limit of 255 applies to the rows below the picture: with pic_y 0 that is 8 here.
  return whole_blocks(info.frame_width) && whole_blocks(info.frame_height) &&
         info.pic_x + info.pic_width <= info.frame_width &&
         info.pic_y + info.pic_height <= info.frame_height && info.pic_x <= 255 &&
         info.frame_height - info.pic_height - info.pic_y <= 255 && info.colorspace >= 0 &&
         info.colorspace < TH_CS_NSPACES && info.pixel_fmt >= 0 && info.pixel_fmt < TH_PF_NFORMATS &&
         info.fps_numerator > 0 && info.fps_denominator > 0 && info.quality >= 0 &&
         info.quality <= 63 && info.keyframe_granule_shift >= 0 && info.keyframe_granule_shift <= 31;
}

// Passes libtheora's result on unchanged: negative means refused, and for the two-pass requests a
// positive result is a byte count.
int theora_encoder::control(int request, void *buffer, size_t size) {
  return th_encode_ctl(context_.get(), request, buffer, size);
}

// Neither opens nor rewinds the file. Emptying the staging buffer keeps bytes read from an earlier
// file out of this pass.
void theora_encoder::use_statistics(theora_statistics direction, FILE *file) {
  statistics_ = direction;
  statistics_file_ = file;
  staging_fill_ = 0;
}

int theora_encoder::announce_repeats(int64_t pictures_left, int keyint) {
  const int64_t most = keyint > 1 ? keyint - 1 : 0;
  // Clamped in 64 bits before narrowing. With 10 showings left and an interval of 4 this gives 3:
  // one encoded picture and its repeats cover 4 showings, leaving 6 to the caller. One showing or
  // an interval of 1 gives 0, and no request is sent.
  int dups = static_cast<int>(std::clamp<int64_t>(pictures_left - 1, 0, most));
  // Refused: this repeat is encoded in full.
  if (dups > 0 && control(TH_ENCCTL_SET_DUP_COUNT, &dups, sizeof dups) < 0) dups = 0;
  return dups;
}

void theora_encoder::feed_second_pass_statistics() {
  for (;;) {
    // A null buffer only asks how many bytes the encoder still wants before the next picture; 0
    // ends the loop.
    const int needed = control(TH_ENCCTL_2PASS_IN, nullptr, 0);
    if (needed < 0) fatal("Error submitting pass data in second pass.\n");
    if (needed == 0) return;
    // A larger need is met in several rounds of at most STAGING_SIZE bytes.
    const int count = std::min(needed, STAGING_SIZE);
    if (staging_fill_ < count) {
      // Only the shortfall is read: with 40 bytes wanted and 10 left over, 30 come from the file.
      // Reading all 40 would skip ahead of the leftovers.
      const size_t missing = static_cast<size_t>(count - staging_fill_);
      if (std::fread(staging_ + staging_fill_, 1, missing, statistics_file_) != missing)
        fatal("Could not read frame data from two-pass data file!\n");
      staging_fill_ = count;
    }
    const int consumed = control(TH_ENCCTL_2PASS_IN, staging_, count);
    if (consumed < 0) fatal("Error submitting pass data in second pass.\n");
    // Taking none of the bytes it asked for would repeat the request forever.
    if (consumed == 0) fatal("Two-pass data file is damaged or does not belong to this input.\n");
    // If 30 of 40 staged bytes were taken, the last 10 move to the front. The ranges can overlap,
    // hence memmove.
    const int kept = staging_fill_ - std::min(consumed, staging_fill_);
    std::memmove(staging_, staging_ + (staging_fill_ - kept), kept);
    staging_fill_ = kept;
  }
}

// A count of 0 writes nothing and passes. The flush hands the bytes to the system at once, not
// when stdio's buffer fills.
void theora_encoder::write_statistics_bytes(const unsigned char *bytes, int count) {
  if (std::fwrite(bytes, 1, count, statistics_file_) != static_cast<size_t>(count))
    fatal("Unable to write to two-pass data file.\n");
  std::fflush(statistics_file_);
}

void theora_encoder::append_first_pass_statistics() {
  unsigned char *bytes = nullptr;
  // The encoder sets the pointer to memory of its own, so the bytes are written out straight away
  // and not freed here.
  const int count = control(TH_ENCCTL_2PASS_OUT, &bytes, sizeof(bytes));
  if (count < 0) fatal("Could not read two-pass data from encoder.\n");
  write_statistics_bytes(bytes, count);
}

// Does nothing outside the analysis pass. It leaves the file position just behind the summary, so
// encoding another picture afterwards would overwrite the per-picture statistics.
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
  // The encoder needs this picture's statistics before it sees the picture; in the analysis pass
  // they exist only once it has taken it.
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

bool theora_encoder::next_packet(bool last, media_packet &packet) {
  // Both no packet (0) and an error (negative) come back as false. A repeat's packet has no bytes
  // but still returns true, so an empty span does not mean the end.
  if (th_encode_packetout(context_.get(), last ? 1 : 0, &packet_) <= 0) return false;
  packet = media_packet{};
  // A view into libtheora's buffer; a caller that keeps the packet must copy the bytes.
  packet.bytes = std::span<const unsigned char>(packet_.packet, static_cast<size_t>(packet_.bytes));
  packet.granulepos = packet_.granulepos;
  packet.end_of_stream = packet_.e_o_s != 0;
  return true;
}

const std::vector<std::vector<unsigned char>> &theora_encoder::draw_headers(const stream_comments &comments) {
  th_comment comment;
  th_comment_init(&comment);
  // libtheora's tag call takes non-const strings but only copies them.
  for (const stream_comment &entry : comments.entries)
    th_comment_add_tag(&comment, const_cast<char *>(entry.key.c_str()), const_cast<char *>(entry.value.c_str()));
  ogg_packet packet;
  int result;
  // Each call yields one header until 0 says that all are out. The bytes are copied because
  // libtheora owns the packet's memory.
  while ((result = th_encode_flushheader(context_.get(), &comment, &packet)) > 0)
    headers_given_.emplace_back(packet.packet, packet.packet + packet.bytes);
  th_comment_clear(&comment);
  // No encoder, or one that failed: it gives no header, or not all of them.
  if (result < 0 || headers_given_.empty()) fatal("Internal Theora library error.\n");
  return headers_given_;
}

// Starts from the description common to Theora tracks; the :: is needed because this member hides
// the free function. The headers are taken as they stand, so draw_headers must run first.
track_description theora_encoder::describe_track() const {
  track_description track = ::describe_track(ogg_codec::theora);
  track.clock.rate_numerator = static_cast<uint32_t>(parameters_.fps_numerator);
  track.clock.rate_denominator = static_cast<uint32_t>(parameters_.fps_denominator);
  track.clock.shift = parameters_.keyframe_granule_shift;
  track.header_packets = headers_given_;
  return track;
}

// The values are copied into locals because the requests take non-const pointers. A refused
// request leaves the encoder's setting as it was, and a negative speed level keeps the library's
// default.
void tune_theora_encoder(theora_encoder &encoder, const theora_tuning &tuning) {
  if (tuning.speed_level >= 0) {
    int level = tuning.speed_level;
    int max_level = 0;
    // A level above the encoder's fastest is its fastest.
    if (encoder.control(TH_ENCCTL_GET_SPLEVEL_MAX, &max_level, sizeof max_level) >= 0 && level > max_level)
      level = max_level;
    encoder.control(TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
  }
  int keyint = tuning.keyint;
  encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyint, sizeof keyint);
  if (tuning.soft_target) {
    // The request replaces the whole flag set, so libtheora's default frame dropping and overflow
    // cap go off.
    int flags = TH_RATECTL_CAP_UNDERFLOW;
    encoder.control(TH_ENCCTL_SET_RATE_FLAGS, &flags, sizeof flags);
    // An explicit buf_delay wins over the soft target's buffer; at most one of the two buffer
    // requests is sent.
    if (tuning.buf_delay < 0) {
      int buffer = tuning.soft_target_buffer;
      encoder.control(TH_ENCCTL_SET_RATE_BUFFER, &buffer, sizeof buffer);
    }
  }
  if (tuning.buf_delay >= 0) {
    int delay = tuning.buf_delay;
    encoder.control(TH_ENCCTL_SET_RATE_BUFFER, &delay, sizeof delay);
  }
}
