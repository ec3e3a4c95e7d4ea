#pragma once
// Parallel video encoding: the output frame line is cut into segments, each
// encoded by its own Theora encoder on a worker thread, and the segments'
// packets are joined in order onto the multiplexer's one Theora stream.
//
// Who owns what: the pass (main thread) plans every picture and alone talks
// to the multiplexer; a segment's plan is written by the pass and read by the
// one worker that took the segment, its packets written by that worker until
// it marks the segment encoded, then read by the pass. Everything shared sits
// behind one mutex.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/media_packet.h"
#include "encoders/theora_encoder.h"
#include "encoders/theora_segment_join.h"
#include "parallel/frame_plan.h"
#include "parallel/picture_source.h"
#include "parallel/segment_encoder.h"

#include "job/convert_job.h"
#include "oggmux/oggmux.h"

// The segments ahead of the join that may be planned: the pass waits for the
// oldest segment before it plans further. Fixed (not the number of workers),
// so that when each segment joins the stream is the same for any number of
// them; it also bounds the other tracks' pages that wait for the video.
inline constexpr int64_t SEGMENTS_AHEAD = 16;

struct parallel_video_settings {
  const convert_job *job = nullptr;  // settled before the workers start; only read by them
  theora_stream_parameters parameters;
  theora_tuning tuning;
  pass_reading reading;
  int64_t segment_frames = 0;
  int workers = 2;
};

class parallel_video_encoder {
 public:
  // Starts the workers (as many as the process can start, at least one, or
  // std::system_error). Each segment encoder's header packets are checked
  // against those of `settings`'s first encoder (std::bad_alloc when it
  // cannot be made).
  explicit parallel_video_encoder(parallel_video_settings settings);
  // Stops the workers (a run that ends early leaves segments unencoded).
  ~parallel_video_encoder();
  parallel_video_encoder(const parallel_video_encoder &) = delete;
  parallel_video_encoder &operator=(const parallel_video_encoder &) = delete;

  // Segments the frame line has left SEGMENTS_AHEAD behind join the stream
  // (join_next) before a picture at `first_frame` is planned.
  bool must_join_before(int64_t first_frame) const {
    return !ended_ && first_frame >= (joined_ + SEGMENTS_AHEAD) * settings_.segment_frames;
  }
  // The next picture of the frame line, in order.
  void plan(const planned_picture &picture);
  // No picture follows.
  void finish_plan();
  // The run was interrupted: the workers stop after the picture they are at,
  // and the stream ends with the last frame encoded without a gap before it
  // (the segments after it are dropped).
  void stop_early();
  // Waits for the oldest segment not joined and hands its packets to the
  // multiplexer with continuous granule positions; `while_waiting` is called
  // now and then meanwhile. A segment that could not be encoded ends the
  // stream before it (failure() then says why).
  void join_next(oggmux_state &mux, track_id video, const std::function<void()> &while_waiting);
  // Why the stream ended before the plan did: the message of the run's
  // failure, empty when no segment failed. The pass's alone.
  const std::string &failure() const { return failure_; }
  // Whether the stream ended before the plan did (an early stop or a failure).
  bool cut_short() const { return cut_short_; }
  // Output frames encoded so far in every segment, joined or not.
  int64_t frames_encoded() const { return frames_encoded_.load(std::memory_order_relaxed); }

  // Whether packets of the segment encoders decode with the header packets
  // `stream_encoder` gave (its comment aside).
  bool decodes_stream_of(const theora_encoder &stream_encoder) const;

  int64_t frames_joined() const { return joiner_.frames_joined(); }
  bool all_joined() const { return finished_ && (ended_ || joined_ == segments_planned()); }

 private:
  struct segment {
    std::vector<planned_picture> pictures;  // clipped to the segment
    bool complete = false;                  // every picture is planned
    bool taken = false;
    bool encoded = false;
    int64_t frames_done = 0;  // by the worker: all of them unless it stopped early
    encoded_segment packets;
    segment_outcome outcome = segment_outcome::encoded;
    std::string error;  // the message of a fatal error on the worker, if one ended it
  };

  int64_t segments_planned() const;
  segment &segment_at(int64_t index);  // under the lock
  void add_to_segments(const planned_picture &picture);
  void work();
  bool take_segment(int64_t &index, segment *&taken);
  bool stops_segment(int64_t index) const;  // under the lock
  bool hand_back(int64_t index, segment &s);
  void record(int64_t index, segment &s, int64_t frames_done, encoded_segment &packets,
              segment_outcome outcome, std::string error);
  std::string failure_of(const segment &s) const;
  input_change input_change_now() const;
  void start_workers();
  int64_t planned_frames_of(const segment &s, int64_t index) const;
  bool ends_stream(int64_t index);  // under the lock
  void pass_on_held(oggmux_state &mux, track_id video, bool end_of_stream);
  void hold(const media_packet &packet);
  bool planned_picture_at(int64_t index, segment &taken, size_t i, planned_picture &out);


  parallel_video_settings settings_;
  std::vector<std::vector<unsigned char>> reference_headers_;
  theora_segment_joiner joiner_;
  // The last joined packet, not yet passed on (the pass's alone).
  bool holding_ = false;
  std::string failure_;
  bool cut_short_ = false;
  media_packet held_packet_;
  std::vector<unsigned char> held_bytes_;

  // The workers open their readings of the input one after another: all at
  // once they would need the memory of all the probes together.
  std::mutex open_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<segment> segments_;  // from segment first_kept_ on
  int64_t first_kept_ = 0;
  int64_t next_to_take_ = 0;
  int64_t planned_frames_ = 0;
  bool finished_ = false;
  bool stopping_ = false;
  bool stopping_early_ = false;
  bool ended_ = false;  // stopped early or failed: the stream's last segment is joined
  // Segments given back by a worker that ran out of memory, for the others.
  std::vector<int64_t> returned_;
  int live_workers_ = 0;
  // The first segment that could not be encoded (none: INT64_MAX): nothing
  // after it is taken or encoded any more.
  int64_t failed_segment_ = INT64_MAX;
  int64_t joined_ = 0;  // segments joined (read by the pass only)
  // Added to by the workers as they encode (a count for progress lines only).
  std::atomic<int64_t> frames_encoded_{0};
  std::vector<std::jthread> workers_;
};
