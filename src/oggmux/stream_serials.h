#pragma once
// Serial numbers of the Ogg streams of one output file. Random by default, as
// Ogg asks (so that files can be chained or multiplexed together); with
// --serial N the streams get N, N+1, ... in the order they are drawn, so two
// runs with the same input and options write the same bytes.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class stream_serials {
 public:
  stream_serials();

  // From now on every output starts its serials at first.
  void start_at(uint32_t first) { first_ = first; }

  // Called when an output is set up: its first serial is drawn next.
  void begin_output();

  // The serial for the next stream, as libogg's stream set-up takes it. Random
  // serials never repeat within one output.
  int next();

 private:
  std::optional<uint32_t> first_;
  uint32_t next_fixed_ = 0;
  std::mt19937 random_;
  std::vector<uint32_t> drawn_;
};

// Reads the argument of --serial: a decimal number from 0 to 4294967295.
std::optional<uint32_t> parse_serial(const char *text);
