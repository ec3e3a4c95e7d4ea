#pragma once
// Damage done to media files by the fault tests, byte by byte: timestamps of
// an MPEG transport stream moved by a wrap period, a Matroska file cut inside
// a cluster with a run of 0xff bytes written into it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// PES timestamps are 33-bit counts of a 90 kHz clock.
inline constexpr int64_t TS_CLOCK = 90000;
inline constexpr int64_t TS_WRAP = int64_t{1} << 33;

enum class pes_streams { video, audio, both };

namespace stream_damage_detail {

inline int64_t read_timestamp(const std::vector<uint8_t> &d, size_t i) {
  return (static_cast<int64_t>((d[i] >> 1) & 7) << 30) | (static_cast<int64_t>(d[i + 1]) << 22) |
         (static_cast<int64_t>(d[i + 2] >> 1) << 15) | (static_cast<int64_t>(d[i + 3]) << 7) |
         (d[i + 4] >> 1);
}

inline void write_timestamp(std::vector<uint8_t> &d, size_t i, int64_t value) {
  value = ((value % TS_WRAP) + TS_WRAP) % TS_WRAP;
  const uint8_t prefix = d[i] & 0xf0;
  d[i] = static_cast<uint8_t>(prefix | (((value >> 30) & 7) << 1) | 1);
  d[i + 1] = static_cast<uint8_t>(value >> 22);
  d[i + 2] = static_cast<uint8_t>((((value >> 15) & 0x7f) << 1) | 1);
  d[i + 3] = static_cast<uint8_t>(value >> 7);
  d[i + 4] = static_cast<uint8_t>(((value & 0x7f) << 1) | 1);
}

}  // namespace stream_damage_detail

// Moves the PTS and DTS of every PES packet of `which` streams whose PTS lies
// in [from, to) seconds after the stream's first one by `offset` seconds
// (modulo the wrap). Returns the number of packets moved.
inline int move_pes_timestamps(std::vector<uint8_t> &d, pes_streams which, double from, double to,
                               double offset) {
  using namespace stream_damage_detail;
  constexpr size_t PACKET = 188;
  int64_t first = -1;
  int moved = 0;
  for (size_t p = 0; p + PACKET <= d.size(); p += PACKET) {
    const bool unit_start = d[p] == 0x47 && (d[p + 1] & 0x40);
    const int adaptation = (d[p + 3] >> 4) & 3;
    size_t i = p + 4;
    if (adaptation & 2) i += 1 + d[p + 4];
    if (!unit_start || !(adaptation & 1) || i + 19 > p + PACKET) continue;
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const uint8_t id = d[i + 3];
    const bool video = id >= 0xe0 && id <= 0xef, audio = id >= 0xc0 && id <= 0xdf;
    const int flags = d[i + 7] >> 6;
    if ((!video && !audio) || !(flags & 2)) continue;
    const int64_t pts = read_timestamp(d, i + 9);
    if (first < 0) first = pts;
    const double t = static_cast<double>(((pts - first) % TS_WRAP + TS_WRAP) % TS_WRAP) / TS_CLOCK;
    const bool chosen = which == pes_streams::both || (which == pes_streams::video) == video;
    if (!chosen || t < from || t >= to) continue;
    const int64_t delta = static_cast<int64_t>(offset * TS_CLOCK);
    write_timestamp(d, i + 9, pts + delta);
    if (flags == 3) write_timestamp(d, i + 14, read_timestamp(d, i + 14) + delta);
    moved++;
  }
  return moved;
}

// Keeps the first `keep` of the file and writes `run` bytes of 0xff at `at`
// (both fractions of its length): a download cut off inside a cluster, with a
// stretch of flash memory that read back as ones.
inline void cut_with_ones(std::vector<uint8_t> &d, double keep, double at, size_t run) {
  const size_t length = d.size();
  d.resize(static_cast<size_t>(static_cast<double>(length) * keep));
  const size_t start = static_cast<size_t>(static_cast<double>(length) * at);
  for (size_t i = start; i < start + run && i < d.size(); i++) d[i] = 0xff;
}

// Where the n-th Matroska SimpleBlock of track `track` lies (a one-byte track
// number, a block without lacing): its body, after the element's size; size 0
// when there is no such block.
struct block_place {
  size_t body = 0;
  size_t size = 0;
};

inline block_place simple_block(const std::vector<uint8_t> &d, int track, int n) {
  for (size_t i = 0; i + 12 < d.size(); i++) {
    if (d[i] != 0xa3) continue;  // the SimpleBlock element
    int length = 1;
    while (length <= 8 && !(d[i + 1] & (0x80 >> (length - 1)))) length++;
    if (length > 8) continue;
    uint64_t size = d[i + 1] & ((0x80 >> (length - 1)) - 1);
    for (int k = 1; k < length; k++) size = (size << 8) | d[i + 1 + k];
    const size_t body = i + 1 + static_cast<size_t>(length);
    if (size < 4 || body + size > d.size()) continue;
    if (d[body] != (0x80 | track) || (d[body + 3] & 0x06) != 0) continue;
    if (n-- == 0) return {body, static_cast<size_t>(size)};
  }
  return {};
}

// Overwrites `run` bytes at `at` with 0xff (within the file).
inline void write_ones(std::vector<uint8_t> &d, size_t at, size_t run) {
  for (size_t i = at; i < at + run && i < d.size(); i++) d[i] = 0xff;
}

// A block the demuxer cannot parse when it reads the block's track: 0xff over
// its timecode and flags, which then announce lacing that is not there. False
// when there is no such block.
inline bool break_simple_block(std::vector<uint8_t> &d, int track, int n) {
  const block_place block = simple_block(d, track, n);
  if (block.size == 0) return false;
  write_ones(d, block.body + 1, 8);
  return true;
}

// 0xff over the middle third of a block's data: a picture that decodes with errors.
inline bool damage_simple_block(std::vector<uint8_t> &d, int track, int n) {
  const block_place block = simple_block(d, track, n);
  if (block.size < 12) return false;
  write_ones(d, block.body + 4 + block.size / 3, std::min<size_t>(200, block.size / 3));
  return true;
}

inline std::vector<uint8_t> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }
inline std::string text_of(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }
