#pragma once
// Reading back what a conversion wrote: the Theora and Vorbis headers, packet
// counts, end marks and decoded pictures, through the project's own Ogg reader
// and the reference decoders (libtheora, libvorbis).

#include <cstdint>
#include <string>
#include <vector>

#include <theora/theoradec.h>

#include "ogg_reader.h"

struct decoded_picture {
  int frame_width = 0, frame_height = 0;
  std::vector<uint8_t> y, cb, cr;  // full frames (padding included), tightly packed
  uint8_t luma(int x, int y_) const { return y[static_cast<size_t>(y_) * frame_width + x]; }
  uint8_t chroma_b(int x, int y_) const { return cb[static_cast<size_t>(y_) * (frame_width / 2) + x]; }
  uint8_t chroma_r(int x, int y_) const { return cr[static_cast<size_t>(y_) * (frame_width / 2) + x]; }
};

struct conversion_output {
  ogg_file file;
  bool has_theora = false, has_vorbis = false;
  th_info theora{};
  std::vector<std::string> theora_comments;  // "KEY=value"
  std::vector<std::string> vorbis_comments;
  int theora_data_packets = 0;  // pictures, repeats included (a repeat is an empty packet)
  int theora_eos_pages = 0;     // pages of the Theora stream with the end mark
  bool theora_eos_on_last_page = false;
  int vorbis_channels = 0;
  long vorbis_rate = 0;
  int64_t vorbis_samples = -1;  // granule position of the last Vorbis page
  bool vorbis_eos_on_last_page = false;
  std::vector<decoded_picture> pictures;  // the first few decoded pictures
};

// Reads the file; decodes up to decode_pictures pictures of the Theora stream.
conversion_output read_conversion_output(const std::string &path, int decode_pictures = 0);

// A conversion output read from bytes (standard output of the program).
conversion_output read_conversion_bytes(const std::string &bytes, int decode_pictures = 0);

int count_occurrences(const std::string &text, const std::string &what);
