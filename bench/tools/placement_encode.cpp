// Encodes raw YUV 4:2:0 pictures from standard input into an Ogg Theora file
// with the picture placed at a chosen offset in the padded frame, so that the
// placements can be compared on the same input (scripts/placement-table.sh).
// The frame size comes from the program's own rule (plan_frame_size) and the
// encoder is set up by the program's own code (theora_parameters_for,
// theora_tuning_for); only the offsets are the caller's.
//
// usage: placement_encode WIDTH HEIGHT FPS X Y QUALITY KEYINT OUT.ogv < frames.yuv
//   X, Y: the picture's offset from the frame's top left corner (even)
//   QUALITY: libtheora's 0-63 (the program's -v 6 is 38), KEYINT: frames

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include "convert/encoder_setup.h"
#include "convert/geometry.h"
#include "filters/video_filter.h"
#include "encoders/theora_encoder.h"
#include "job/conversion_plan.h"

namespace {

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "placement_encode: %s\n", message.c_str());
  std::exit(1);
}

int number(const char *text, const char *name) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > 100000)
    fail(std::string("bad ") + name + ": " + text);
  return static_cast<int>(value);
}

// One plane of the padded frame, filled as the program fills the padding.
struct plane {
  int width, height;
  std::vector<unsigned char> bytes;
  plane(int w, int h, unsigned char fill)
      : width(w), height(h), bytes(static_cast<size_t>(w) * h, fill) {}
};

class ogg_writer {
 public:
  explicit ogg_writer(const char *path) : file_(std::fopen(path, "wb")) {
    if (!file_) fail(std::string("cannot write ") + path);
    ogg_stream_init(&stream_, 1);
  }
  ~ogg_writer() {
    ogg_stream_clear(&stream_);
    if (file_) std::fclose(file_);
  }
  ogg_writer(const ogg_writer &) = delete;
  ogg_writer &operator=(const ogg_writer &) = delete;

  void add(const std::vector<unsigned char> &header) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(header.data());
    packet.bytes = static_cast<long>(header.size());
    ogg_stream_packetin(&stream_, &packet);
  }
  void add(const media_packet &data) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(data.bytes.data());
    packet.bytes = static_cast<long>(data.bytes.size());
    packet.granulepos = data.granulepos;
    packet.e_o_s = data.end_of_stream;
    ogg_stream_packetin(&stream_, &packet);
  }
  // Writes the pages that are full, or every page when `flush`.
  void write_pages(bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) {
      std::fwrite(page.header, 1, page.header_len, file_);
      std::fwrite(page.body, 1, page.body_len, file_);
    }
  }
  bool close() {
    write_pages(true);
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  FILE *file_;
  ogg_stream_state stream_;
};

void write_headers(theora_encoder &encoder, ogg_writer &out) {
  const auto &headers = encoder.draw_headers(stream_comments{});
  // The identification header alone on the first page, as Ogg Theora wants.
  out.add(headers.front());
  out.write_pages(true);
  for (size_t i = 1; i < headers.size(); i++) out.add(headers[i]);
  out.write_pages(true);
}

// Reads one picture into the frame at (x, y); false at the end of the input.
bool read_picture(std::vector<plane> &frame, int width, int height, int x, int y) {
  const int widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
  const int heights[3] = {height, (height + 1) / 2, (height + 1) / 2};
  for (int i = 0; i < 3; i++) {
    const int px = i ? x / 2 : x, py = i ? y / 2 : y;
    for (int row = 0; row < heights[i]; row++) {
      unsigned char *at = frame[i].bytes.data() + static_cast<size_t>(py + row) * frame[i].width + px;
      if (std::fread(at, 1, widths[i], stdin) != static_cast<size_t>(widths[i])) {
        if (i == 0 && row == 0) return false;
        fail("input ends inside a picture");
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 9) fail("usage: placement_encode WIDTH HEIGHT FPS X Y QUALITY KEYINT OUT.ogv < frames.yuv");
  const int width = number(argv[1], "width"), height = number(argv[2], "height");
  const int fps = number(argv[3], "fps");
  const int x = number(argv[4], "x"), y = number(argv[5], "y");

  conversion_options options;
  options.video_quality = number(argv[6], "quality");
  options.keyint = number(argv[7], "keyint");
  video_plan job = start_video_plan(options);
  plan_frame_size(job, width, height);
  if (x % 2 || y % 2 || x > job.frame_width - width || y > job.frame_height - height)
    fail("the offsets must be even and keep the picture inside the " +
         std::to_string(job.frame_width) + "x" + std::to_string(job.frame_height) + " frame");
  job.frame_x_offset = x;
  job.frame_y_offset = y;
  job.input_rate = AVRational{fps, 1};

  theora_encoder encoder(theora_parameters_for(options, job));
  tune_theora_encoder(encoder, theora_tuning_for(options, job));

  ogg_writer out(argv[8]);
  write_headers(encoder, out);
  std::vector<plane> frame{{job.frame_width, job.frame_height, PAD_LUMA},
                           {job.frame_width / 2, job.frame_height / 2, PAD_CHROMA},
                           {job.frame_width / 2, job.frame_height / 2, PAD_CHROMA}};
  th_ycbcr_buffer buffer;
  for (int i = 0; i < 3; i++)
    buffer[i] = {frame[i].width, frame[i].height, frame[i].width, frame[i].bytes.data()};

  // One picture read ahead, so that the last one's packet carries the end mark.
  bool have = read_picture(frame, width, height, x, y);
  if (!have) fail("no pictures on standard input");
  while (have) {
    encoder.encode(buffer);
    have = read_picture(frame, width, height, x, y);
    media_packet packet;
    while (encoder.next_packet(!have, packet)) {
      out.add(packet);
      out.write_pages(false);
    }
  }
  if (!out.close()) fail("cannot finish the output");
  return 0;
}
