#pragma once
// Little-endian fields of the Skeleton packets, written at a fixed place.

#include <cstddef>
#include <cstdint>
#include <span>

template <typename Unsigned>
void put_little_endian(std::span<unsigned char> bytes, size_t at, Unsigned value) {
  for (size_t i = 0; i < sizeof(Unsigned); i++)
    bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void put_le16(std::span<unsigned char> bytes, size_t at, uint16_t v) {
  put_little_endian(bytes, at, v);
}
inline void put_le32(std::span<unsigned char> bytes, size_t at, uint32_t v) {
  put_little_endian(bytes, at, v);
}
inline void put_le64(std::span<unsigned char> bytes, size_t at, uint64_t v) {
  put_little_endian(bytes, at, v);
}
// Signed fields (times, denominators) are stored as their two's complement.
inline void put_le64_signed(std::span<unsigned char> bytes, size_t at, int64_t v) {
  put_little_endian(bytes, at, static_cast<uint64_t>(v));
}
