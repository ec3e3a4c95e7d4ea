#pragma once
// A small, independent Ogg reader for the tests: splits a file into pages and
// packets and checks every page's capture pattern and CRC itself (it does not use
// libogg), so the tests can compare the program's output byte by byte.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ogg_page_view {
  int64_t offset = 0;      // file offset of the page's first byte
  int64_t length = 0;      // header + body bytes
  int header_length = 0;
  uint8_t header_type = 0;  // bit 0 continued, bit 1 BOS, bit 2 EOS
  int64_t granulepos = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  std::vector<uint8_t> lacing;
  std::vector<uint8_t> body;
  bool crc_ok = false;

  bool continued() const { return header_type & 1; }
  bool bos() const { return header_type & 2; }
  bool eos() const { return header_type & 4; }
};

struct ogg_packet_view {
  uint32_t serial = 0;
  std::vector<uint8_t> data;
  int first_page = 0;       // index into ogg_file::pages of the page where it begins
  int last_page = 0;        // index of the page where it ends
  int64_t granulepos = -1;  // granule position of the page it ends on, if it is the last there
  int64_t packetno = 0;     // position in its stream, counting from 0
};

struct ogg_file {
  std::vector<uint8_t> bytes;
  std::vector<ogg_page_view> pages;
  std::map<uint32_t, std::vector<ogg_packet_view>> packets;  // by serial, in order
  bool ok = false;          // every page well-formed, CRCs correct, no trailing garbage
  std::string error;        // what was wrong when !ok

  std::vector<const ogg_page_view *> pages_of(uint32_t serial) const;
};

ogg_file read_ogg_file(const std::string &path);
ogg_file parse_ogg_bytes(std::vector<uint8_t> bytes);

// The Ogg CRC-32 (polynomial 0x04c11db7, no reflection, initial value 0).
uint32_t ogg_crc32(const uint8_t *data, size_t size);

// Little-endian readers for packet fields.
uint64_t read_le64(const std::vector<uint8_t> &data, size_t offset);
uint32_t read_le32(const std::vector<uint8_t> &data, size_t offset);
uint16_t read_le16(const std::vector<uint8_t> &data, size_t offset);

// Which codec a stream's first packet announces: "theora", "vorbis", "kate",
// "opus", "skeleton" or "unknown".
std::string ogg_stream_kind(const ogg_file &file, uint32_t serial);
