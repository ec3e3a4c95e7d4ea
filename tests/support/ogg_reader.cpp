/*
 * Splits the bytes of an Ogg file into pages and puts the packets of each logical stream back
 * together, checking structure and checksums on the way. Parsing is one pass over the pages, with
 * an unfinished packet held per serial, because pages of different streams may alternate. Damage
 * that hides where the next page starts ends the pass; other errors clear ok and parsing goes on.
 * The stream kind is then told from the first packet's opening bytes.
 */
#include "ogg_reader.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The remainder of each byte value, highest bit first: for 1 the set bit reaches the top after
// seven shifts, and the eighth gives 0x04c11db7.
std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : (r << 1);
    table[i] = r;
  }
  return table;
}

}  // namespace

// Ogg's CRC starts at 0 and has neither bit reflection nor a final inversion, so zlib's crc32
// gives other values.
uint32_t ogg_crc32(const uint8_t *data, size_t size) {
  static const auto table = make_crc_table();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
  return crc;
}

// Goes from the highest byte down; at() throws std::out_of_range when the data is too short, as in
// the two readers below.
uint64_t read_le64(const std::vector<uint8_t> &d, size_t o) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | d.at(o + i);
  return v;
}
uint32_t read_le32(const std::vector<uint8_t> &d, size_t o) {
  return uint32_t(d.at(o)) | uint32_t(d.at(o + 1)) << 8 | uint32_t(d.at(o + 2)) << 16 |
         uint32_t(d.at(o + 3)) << 24;
}
uint16_t read_le16(const std::vector<uint8_t> &d, size_t o) {
  return static_cast<uint16_t>(d.at(o) | d.at(o + 1) << 8);
}

// The pointers lead into pages and hold only while this object lives and its pages are not
// changed.
std::vector<const ogg_page_view *> ogg_file::pages_of(uint32_t serial) const {
  std::vector<const ogg_page_view *> out;
  for (const auto &p : pages)
    if (p.serial == serial) out.push_back(&p);
  return out;
}

ogg_file parse_ogg_bytes(std::vector<uint8_t> bytes) {
  ogg_file f;
  f.bytes = std::move(bytes);
  const auto &b = f.bytes;
  // A packet still being collected; first_page is -1 until its first segment arrives.
  struct partial {
    std::vector<uint8_t> data;
    int first_page = -1;
  };
  std::map<uint32_t, partial> open;
  size_t pos = 0;
  f.ok = true;
  while (pos < b.size()) {
    // 27 bytes is the fixed part of a page header; the byte after the capture pattern is the
    // version, which must be 0.
    if (b.size() - pos < 27 || std::memcmp(&b[pos], "OggS", 4) != 0 || b[pos + 4] != 0) {
      f.ok = false;
      f.error = "no page at offset " + std::to_string(pos);
      return f;
    }
    ogg_page_view p;
    p.offset = static_cast<int64_t>(pos);
    p.header_type = b[pos + 5];
    p.granulepos = static_cast<int64_t>(read_le64(b, pos + 6));
    p.serial = read_le32(b, pos + 14);
    p.sequence = read_le32(b, pos + 18);
    uint32_t stored_crc = read_le32(b, pos + 22);
    int segments = b[pos + 26];
    if (b.size() - pos < 27u + segments) {
      f.ok = false;
      f.error = "truncated page header";
      return f;
    }
    p.lacing.assign(b.begin() + pos + 27, b.begin() + pos + 27 + segments);
    size_t body_len = 0;
    // The header has no body length; it is the sum of the lacing values.
    for (uint8_t l : p.lacing) body_len += l;
    p.header_length = 27 + segments;
    p.length = static_cast<int64_t>(p.header_length + body_len);
    if (b.size() - pos < static_cast<size_t>(p.length)) {
      f.ok = false;
      f.error = "truncated page body";
      return f;
    }
    p.body.assign(b.begin() + pos + p.header_length, b.begin() + pos + p.length);
    std::vector<uint8_t> copy(b.begin() + pos, b.begin() + pos + p.length);
    // The checksum is defined over the page with its own four bytes set to zero.
    copy[22] = copy[23] = copy[24] = copy[25] = 0;
    p.crc_ok = ogg_crc32(copy.data(), copy.size()) == stored_crc;
    if (!p.crc_ok) {
      f.ok = false;
      f.error = "bad CRC at offset " + std::to_string(pos);
    }
    int page_index = static_cast<int>(f.pages.size());
    // Assemble packets.
    auto &part = open[p.serial];
    // Data is pending, but this page does not continue it, so the rest of that packet is missing
    // and the pending part is dropped.
    if (!p.continued() && !part.data.empty()) {
      f.ok = false;
      f.error = "unfinished packet before offset " + std::to_string(pos);
      part.data.clear();
    }
    size_t body_pos = 0;
    for (int s = 0; s < segments; ++s) {
      if (part.first_page < 0) part.first_page = page_index;
      part.data.insert(part.data.end(), p.body.begin() + body_pos, p.body.begin() + body_pos + p.lacing[s]);
      body_pos += p.lacing[s];
      // A value below 255 ends a packet: 600 bytes are laced as 255, 255, 90, and 510 bytes as
      // 255, 255, 0. After a final 255 the packet stays open for the stream's next page.
      if (p.lacing[s] < 255) {
        ogg_packet_view pk;
        pk.serial = p.serial;
        pk.data = std::move(part.data);
        pk.first_page = part.first_page;
        pk.last_page = page_index;
        auto &list = f.packets[p.serial];
        pk.packetno = static_cast<int64_t>(list.size());
        list.push_back(std::move(pk));
        part.data.clear();
        part.first_page = -1;
      }
    }
    // The granule position belongs to the last packet that ends on the page.
    auto &list = f.packets[p.serial];
    // When no packet ends on this page, the last one in the list has an earlier last_page and
    // keeps its own position.
    if (!list.empty() && list.back().last_page == page_index) list.back().granulepos = p.granulepos;
    f.pages.push_back(std::move(p));
    // p has been moved from, so the length is read from the stored page.
    pos += static_cast<size_t>(f.pages.back().length);
  }
  return f;
}

ogg_file read_ogg_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ogg_file f;
    f.error = "cannot open " + path;
    return f;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_ogg_bytes(std::move(bytes));
}

std::string ogg_stream_kind(const ogg_file &file, uint32_t serial) {
  auto it = file.packets.find(serial);
  // A stream can have an entry with no packets, since parsing creates one even when no packet was
  // completed.
  if (it == file.packets.end() || it->second.empty()) return "unknown";
  const auto &d = it->second.front().data;
  // Lengths are passed explicitly because some of the signatures contain NUL bytes.
  auto starts = [&](const char *magic, size_t n) { return d.size() >= n && std::memcmp(d.data(), magic, n) == 0; };
  if (starts("\x80theora", 7)) return "theora";
  if (starts("\x01vorbis", 7)) return "vorbis";
  if (starts("\x80kate\0\0\0", 8)) return "kate";
  if (starts("fishead\0", 8)) return "skeleton";
  if (starts("OpusHead", 8)) return "opus";
  return "unknown";
}
