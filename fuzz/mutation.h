#pragma once
// The byte mutations of the whole-program smoke fuzz, shared by its mutator
// program and the regression tests that make a recorded failing input again.
// Everything follows from the seed number through a generator of its own (no
// standard distribution, whose results differ between libraries), so a
// (seed input, seed number) pair names one mutant everywhere.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mutation {

// splitmix64: small, fast and the same on every platform.
class generator {
 public:
  explicit generator(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound), bound > 0.
  uint64_t below(uint64_t bound) { return next() % bound; }

 private:
  uint64_t state_;
};

// Up to this many edits per mutant: a few keep most of the file parseable.
constexpr uint64_t MAX_EDITS = 8;
// Inserted and deleted runs are at most this long.
constexpr uint64_t MAX_RUN = 16;
// Values that often sit at the edges of a parser's checks.
constexpr uint8_t EDGE_VALUES[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};

// The mutant of `input` for `seed`: 1 to MAX_EDITS edits, each a bit flip, a
// random byte, an edge value, an inserted run of random bytes or a deleted run.
inline std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, uint64_t seed) {
  generator random(seed);
  const uint64_t edits = 1 + random.below(MAX_EDITS);
  for (uint64_t e = 0; e < edits; e++) {
    const uint64_t kind = random.below(5);
    if (bytes.empty() && kind != 3) continue;
    const size_t at = static_cast<size_t>(random.below(bytes.empty() ? 1 : bytes.size()));
    switch (kind) {
    case 0: bytes[at] ^= static_cast<uint8_t>(1u << random.below(8)); break;
    case 1: bytes[at] = static_cast<uint8_t>(random.next()); break;
    case 2: bytes[at] = EDGE_VALUES[random.below(sizeof EDGE_VALUES)]; break;
    case 3: {
      std::vector<uint8_t> run(static_cast<size_t>(1 + random.below(MAX_RUN)));
      for (uint8_t &b : run) b = static_cast<uint8_t>(random.next());
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
      break;
    }
    default: {
      const size_t count = std::min<size_t>(bytes.size() - at, 1 + random.below(MAX_RUN));
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
      break;
    }
    }
  }
  return bytes;
}

}  // namespace mutation
