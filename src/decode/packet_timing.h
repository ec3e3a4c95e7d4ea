#pragma once
// The pictures of a video stream in the order they are shown, timed from its
// packets alone, as its decoder would give them out: the segment path plans
// its output frames this way, and only the segment workers decode.
//
// Packets come in decoding order; a picture's presentation timestamp, its
// duration and its packet's position are the packet's. Pictures come out in
// presentation order: each packet waits among the last REORDER_WINDOW ones
// and the earliest goes out (timestamps that wrap are compared unwrapped; a
// jump of the timestamps starts a new run, shown after everything before it,
// as a decoder's reordering never crosses one). As a decoder does, nothing
// before the first keyframe comes out, nor the pictures read just after it
// that are shown before it (they refer to pictures that were not read).

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

class packet_timing {
 public:
  explicit packet_timing(const AVStream &stream);

  // A packet of the stream, in the order read.
  void send(const AVPacket &packet);
  // The stream ended: every picture still waiting comes out.
  void send_end() { ended_ = true; }
  // The next picture, when one is due: `picture` gets its timestamps, duration
  // and packet position (no pixels).
  bool receive(AVFrame &picture);

  // H.264 holds at most 16 pictures for reordering: the most any stream needs.
  static constexpr size_t REORDER_WINDOW = 16;

 private:
  struct waiting_picture {
    int64_t pts = AV_NOPTS_VALUE;
    int64_t run = 0;        // ordering key: the run of timestamps,
    int64_t unwrapped = 0;  // then the unwrapped timestamp
    int64_t duration = 0;
    int64_t position = -1;
  };
  int64_t unwrapped(int64_t pts);
  void note_jump(int64_t time);
  bool leads_first_keyframe(const waiting_picture &picture);

  int wrap_bits_;
  int64_t jump_ticks_;  // a larger step between packets is a jump
  std::vector<waiting_picture> waiting_;
  bool keyframe_seen_ = false;
  int64_t keyframe_time_ = 0;  // unwrapped
  size_t read_since_keyframe_ = 0;
  bool have_last_ = false;
  int64_t last_unwrapped_ = 0;
  int64_t run_ = 0;
  bool ended_ = false;
};

// Whether packets time the pictures of this stream as its decoder would, so
// that a plan made from them equals the one made by decoding. Holds for
// containers that give every picture its own presentation timestamp (MP4,
// QuickTime, Matroska/WebM, MPEG-TS) with codecs that put one picture in each
// packet, and only when the pictures need not be decoded to learn whether they
// are interlaced (`deinterlace_all`: every picture is deinterlaced anyway).
bool packets_time_pictures(const AVFormatContext &input, const AVStream &stream, bool deinterlace_all);
