#pragma once
// The video time line of a pass: decodes the video stream, keeps the
// pictures in step with their timestamps on the output's frame line (each
// output frame shows the nearest picture, repeats fill the gaps, pictures
// before the start time and those no frame shows are dropped, jumps of the
// timestamps are taken out), and hands each picture with its repeats to the
// picture sink.

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/av_owners.h"
#include "convert/picture_sink.h"
#include "convert/sync_rule.h"
#include "convert/time_line.h"
#include "convert/track_end.h"
#include "decode/decoder.h"
#include "decode/packet_timing.h"
#include "job/conversion_plan.h"

class video_timeline {
 public:
  // `tell` writes a line about the pictures for people (the progress line
  // ended first), unless the pass is quiet.
  video_timeline(const conversion_plan &plan, time_line &time, picture_sink &sink, const AVStream &stream,
                 opened_decoder decoder, std::function<void(const char *line)> tell);

  // With segment workers the pass only places pictures by their times: its
  // decoder skips the work that only makes pixels (frame threads take the
  // settings over with each packet).
  void time_pictures_only();
  // With segment workers, on a stream whose packets time its pictures as the
  // decoder would (packets_time_pictures): the pictures are placed by their
  // packets' times, and the decoder decodes only until its first picture (so
  // that a stream that cannot be decoded is still told) and then closes.
  void time_pictures_by_packets();

  // Sends `packet` (a packet of the video stream; null for none) or, once the
  // input has ended, the drain request, and places every picture the decoder
  // has.
  void step(const AVPacket *packet, bool input_ended);

  // Before the start time the packet is decoded all the same (so that decoding
  // can go on from the seek point); its pictures are cut by their own times. The
  // positions are noted for pictures without one.
  void note_packet_before_start(const AVPacket &packet);

  // A stream without timestamps read from its beginning: the first
  // `pictures` pictures, in the order they are shown, lie before the start.
  void drop_untimed_pictures(int64_t pictures) { untimed_pictures_to_drop_ = pictures; }

  bool frame_limit_reached() const {
    return plan_.limits.frames_needed > 0 && frames_placed_ >= plan_.limits.frames_needed;
  }
  // The output frames placed so far: handed to the sink.
  int64_t frames_placed() const { return frames_placed_; }
  // Pictures the decoder gave out (timed by packets: 1 once the first came).
  int64_t pictures_decoded() const { return pictures_decoded_; }
  // The decoder goes (before the pass's end of output).
  void close_decoder() { decoder_.context.reset(); }

  track_end end;

 private:
  double picture_time(const AVFrame &picture);
  double picture_duration(const AVFrame &picture) const;
  bool decoded_before_start(const AVFrame &picture) const;
  bool before_start(double t, double rate) const;
  bool place_decoded_picture(const AVFrame &picture, picture_decision &decision, double &distance,
                             double &end);
  void tell_of_deinterlacing(const AVFrame &picture);
  int64_t repeats_of_buffered_picture(int64_t dups) const;
  int64_t repeats_at_the_end() const;
  void show_buffered_picture(int64_t dups, bool last);
  void buffer_decoded(double distance, double end);
  void send_to_decoder(const AVPacket *packet, bool input_ended);
  void send_to_packet_timing(const AVPacket *packet, bool input_ended);
  void decode_first_picture(const AVPacket *packet, bool input_ended);
  bool next_picture(int64_t &ordinal);

  const conversion_plan &plan_;
  time_line &time_;
  picture_sink &sink_;
  const AVStream &stream_;
  opened_decoder decoder_;
  std::optional<packet_timing> packets_;  // timing pictures by their packets
  frame_ptr picture_;  // the decoded picture (timed by packets: no pixels)
  std::function<void(const char *)> tell_;

  int64_t frames_placed_ = 0;
  int64_t pictures_decoded_ = 0;
  bool picture_buffered_ = false;
  bool deinterlacing_told_ = false;
  // Video packets decoded before the start: their pictures may come out of the
  // decoder's worker threads only after the start was reached.
  bool discarded_video_ = false;
  bool discarded_positions_known_ = true;
  int64_t last_discarded_pos_ = -1;
  int64_t untimed_pictures_to_drop_ = 0;
  // The buffered picture sits at output frame frames_placed_: how far (in
  // frames) its own time lies from that frame, and the output time it lasts
  // until (NaN when unknown).
  double buffered_distance_ = 0.0;
  double buffered_end_ = NAN;
  // Output time of the last picture.
  bool have_picture_time_ = false;
  double last_picture_time_ = 0.0;
};
