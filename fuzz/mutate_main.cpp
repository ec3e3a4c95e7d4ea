// mutate_input SEED INPUT OUTPUT: writes the smoke fuzz's mutant of INPUT for
// the seed number SEED.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "mutation.h"

// Exits with 2 for a wrong argument count and 1 when a file cannot be read or written.
int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mutate_input SEED INPUT OUTPUT\n");
    return 2;
  }
  const uint64_t seed = std::strtoull(argv[1], nullptr, 10);
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  // An empty input is allowed: mutate then skips every edit except insertions.
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<uint8_t> mutant = mutation::mutate(std::move(bytes), seed);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(mutant.data()), static_cast<std::streamsize>(mutant.size()));
  // Catches a failed open as well, since writing to a stream that did not open leaves it in the
  // failed state.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
