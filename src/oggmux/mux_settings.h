#pragma once
// The multiplexer's settings as the command line gives them.

#include <cstdint>
#include <optional>
#include <string>

#include "common/passes.h"

// What the command line decides for the multiplexer. The run fills it while it
// reads the options and hands it over once (oggmux_configure); what becomes
// known later (the output, the front-end stream, the input's size and length,
// the pass and its tracks) comes through the oggmux_set_* and oggmux_use_*
// functions.
struct mux_settings {
  std::string source_hash;  // "0000000000000000" for --no-oshash; else the input's, per pass
  int with_skeleton = 1;
  int with_seek_index = 0;
  int index_interval = 2000;
  int theora_index_reserve = -1;
  int vorbis_index_reserve = -1;
  int kate_index_reserve = -1;
  int quiet = 0;
  int with_kate = 0;  // subtitle files were named
  two_pass_mode two_pass = two_pass_mode::none;
  std::optional<uint32_t> first_serial;  // --serial; none = random serials
};
