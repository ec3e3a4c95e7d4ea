/*
 * Parses an Ogg file, given as a path or as bytes, and walks its logical streams, handing each one
 * to a Theora or a Vorbis reader according to its kind. Both readers feed the packets in stream
 * order to the reference library's header parser, then copy what the tests look at into the shared
 * result. The parsed file is moved into that result first, because the readers take their packets
 * and pages from it.
 */
#include "output_check.h"

#include <cstring>

#include <vorbis/codec.h>

namespace {

// The packet borrows the view's bytes without copying, so the view must outlive it. Pass first as
// true for the stream's opening packet alone: both header parsers expect the identification header
// to carry that mark.
ogg_packet as_ogg_packet(const ogg_packet_view &view, bool first) {
  ogg_packet p{};
  p.packet = const_cast<unsigned char *>(view.data.data());
  p.bytes = static_cast<long>(view.data.size());
  p.b_o_s = first;
  p.granulepos = view.granulepos;
  p.packetno = view.packetno;
  return p;
}

void read_theora(conversion_output &out, uint32_t serial, int decode_pictures) {
  const auto &packets = out.file.packets.at(serial);
  th_info_init(&out.theora);
  th_comment tc;
  th_comment_init(&tc);
  th_setup_info *setup = nullptr;
  size_t i = 0;
  // The index outlives the loop and stops at the first packet not taken as a header: with 3
  // headers and 50 data packets it ends at 3, and the count below is 50.
  for (; i < packets.size(); i++) {
    ogg_packet p = as_ogg_packet(packets[i], i == 0);
    int r = th_decode_headerin(&out.theora, &tc, &setup, &p);
    if (r <= 0) break;  // 0: first data packet
  }
  for (int c = 0; c < tc.comments; c++)
    out.theora_comments.emplace_back(tc.user_comments[c], tc.comment_lengths[c]);
  out.has_theora = true;
  out.theora_data_packets = static_cast<int>(packets.size() - i);
  th_dec_ctx *decoder = setup ? th_decode_alloc(&out.theora, setup) : nullptr;
  for (size_t k = i; decoder && k < packets.size() &&
                     static_cast<int>(out.pictures.size()) < decode_pictures;
       k++) {
    ogg_packet p = as_ogg_packet(packets[k], false);
    // A packet that fails to decode does not count towards the limit. An empty packet returns a
    // positive code and yields the previous picture again.
    if (th_decode_packetin(decoder, &p, nullptr) < 0) continue;
    th_ycbcr_buffer buffer;
    th_decode_ycbcr_out(decoder, buffer);
    decoded_picture picture;
    picture.frame_width = buffer[0].width;
    picture.frame_height = buffer[0].height;
    auto copy = [](const th_img_plane &plane, std::vector<uint8_t> &to) {
      to.resize(static_cast<size_t>(plane.width) * plane.height);
      // The stride can differ from the width, so rows are copied one by one to pack the plane.
      for (int row = 0; row < plane.height; row++)
        std::memcpy(to.data() + static_cast<size_t>(row) * plane.width,
                    plane.data + static_cast<ptrdiff_t>(row) * plane.stride, plane.width);
    };
    copy(buffer[0], picture.y);
    copy(buffer[1], picture.cb);
    copy(buffer[2], picture.cr);
    out.pictures.push_back(std::move(picture));
  }
  if (decoder) th_decode_free(decoder);
  th_setup_free(setup);
  th_comment_clear(&tc);
  auto pages = out.file.pages_of(serial);
  for (const auto *page : pages) out.theora_eos_pages += page->eos();
  out.theora_eos_on_last_page = !pages.empty() && pages.back()->eos();
}

void read_vorbis(conversion_output &out, uint32_t serial) {
  const auto &packets = out.file.packets.at(serial);
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  // Vorbis has three header packets; a fourth would be audio.
  for (size_t i = 0; i < packets.size() && i < 3; i++) {
    ogg_packet p = as_ogg_packet(packets[i], i == 0);
    if (vorbis_synthesis_headerin(&vi, &vc, &p) < 0) break;
  }
  out.has_vorbis = true;
  out.vorbis_channels = vi.channels;
  out.vorbis_rate = vi.rate;
  for (int c = 0; c < vc.comments; c++)
    out.vorbis_comments.emplace_back(vc.user_comments[c], vc.comment_lengths[c]);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  auto pages = out.file.pages_of(serial);
  if (!pages.empty()) {
    out.vorbis_samples = pages.back()->granulepos;
    out.vorbis_eos_on_last_page = pages.back()->eos();
  }
}

conversion_output read_parsed(ogg_file file, int decode_pictures) {
  conversion_output out;
  out.file = std::move(file);
  for (const auto &[serial, packets] : out.file.packets) {
    std::string kind = ogg_stream_kind(out.file, serial);
    if (kind == "theora") read_theora(out, serial, decode_pictures);
    if (kind == "vorbis") read_vorbis(out, serial);
  }
  return out;
}

}  // namespace

conversion_output read_conversion_output(const std::string &path, int decode_pictures) {
  return read_parsed(read_ogg_file(path), decode_pictures);
}

conversion_output read_conversion_bytes(const std::string &bytes, int decode_pictures) {
  return read_parsed(parse_ogg_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())),
                     decode_pictures);
}

int count_occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  // Matches do not overlap: "aa" is found once in "aaa". The sought text must not be empty, or the
  // position would never advance.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}
