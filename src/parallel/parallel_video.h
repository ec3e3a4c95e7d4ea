#pragma once
// Parallel video encoding: the output frame line is cut into segments, each
// encoded by its own Theora encoder on a worker thread, and the segments'
// packets are joined in order onto one Theora stream.
//
// Who owns what. The pass (the main thread) plans every picture, joins the
// segments and alone hands their packets on (to the multiplexer, through the
// function join_next is given). A worker takes a segment as a work_order (a
// value: the segment and its frames, and the plan it shares read-only), reads
// the segment's planned pictures under the lock as the pass appends them, and
// writes the segment's packets into a buffer of its own, which it hands over
// under the lock when it marks the segment encoded; from then on only the
// pass touches them. Beside each field below: the lock that guards it, or the
// one thread that writes it.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/media_packet.h"
#include "encoders/theora_encoder.h"
#include "encoders/theora_segment_join.h"
#include "job/conversion_plan.h"
#include "job/pass_input.h"
#include "parallel/frame_plan.h"
#include "parallel/picture_source.h"
#include "parallel/segment_assignment.h"
#include "parallel/segment_encoder.h"

// The segments ahead of the join that may be planned: the pass waits for the
// oldest segment before it plans further. Fixed by the segment length alone
// (not the number of workers), so that when each segment joins the stream is
// the same for any number of them; it also bounds the other tracks' pages that
// wait for the video, and the encoded segments that wait to join.
inline constexpr int64_t SEGMENTS_AHEAD = 16;
// No more frames than that ahead, whatever the segment length: the segments
// of a long input are longer (up to MAX_SEGMENT_FRAMES), and 16 of them held
// the packets of twice the frames, so that the peak grew with the length.
inline constexpr int64_t FRAMES_AHEAD = 16 * 128;
int64_t segments_ahead(int64_t segment_frames);

// Fixed before the workers start, read by all of them, written by none.
struct parallel_video_settings {
  settled_plan plan;
  pass_reading reading;
  // What happened to the input file since the run opened it (none: unknown).
  std::function<input_change()> input_change_now;
  int64_t segment_frames = 0;
  int workers = 2;
  // The cores the workers, their decoding threads and the pass may keep busy.
  int cores = 2;
  // Called on the pass's thread: the presentation time of the input keyframe
  // a seek to presentation time `time` lands at (AV_NOPTS_VALUE: unknown).
  std::function<int64_t(int64_t time)> keyframe_at_or_before;
};

// Takes one joined packet (valid for the call only).
using joined_packet_sink = std::function<void(const media_packet &packet)>;

class parallel_video_encoder {
 public:
  // Starts the workers (as many as the process can start, at least one, or
  // std::system_error). Each segment encoder's header packets are checked
  // against those of a first encoder of the plan (std::bad_alloc when it
  // cannot be made).
  explicit parallel_video_encoder(parallel_video_settings settings);
  // Stops the workers (a run that ends early leaves segments unencoded).
  ~parallel_video_encoder();
  parallel_video_encoder(const parallel_video_encoder &) = delete;
  parallel_video_encoder &operator=(const parallel_video_encoder &) = delete;

  // The pass's calls, from its thread alone.

  // Segments the frame line has left segments_ahead behind join the stream
  // (join_next) before a picture at `first_frame` is planned. Reads fields the
  // pass alone writes: no lock.
  bool must_join_before(int64_t first_frame) const {
    return !ended_ && first_frame >= (joined_ + segments_ahead_) * settings_.segment_frames;
  }
  // The next picture of the frame line, in order.
  void plan(const planned_picture &picture);
  // No picture follows.
  void finish_plan();
  // The run was interrupted: the workers stop after the picture they are at,
  // and the stream ends with the last frame encoded without a gap before it
  // (the segments after it are dropped).
  void stop_early();
  // Waits for the oldest segment not joined and hands its packets on with
  // continuous granule positions; `while_waiting` is called now and then
  // meanwhile. A segment that could not be encoded ends the stream before it
  // (failure() then says why).
  void join_next(const joined_packet_sink &take_packet, const std::function<void()> &while_waiting);
  // Why the stream ended before the plan did: the message of the run's
  // failure, empty when no segment failed.
  const std::string &failure() const { return failure_; }
  // Whether the stream ended before the plan did (an early stop or a failure).
  bool cut_short() const { return cut_short_; }
  // Output frames encoded so far in every segment, joined or not.
  int64_t frames_encoded() const { return frames_encoded_.load(std::memory_order_relaxed); }

  // Whether packets of the segment encoders decode with the header packets
  // `stream_encoder` gave (its comment aside).
  bool decodes_stream_of(const theora_encoder &stream_encoder) const;

  int64_t frames_joined() const { return joiner_.frames_joined(); }
  // Reads fields the pass alone writes: no lock.
  bool all_joined() const { return finished_ && (ended_ || joined_ == segments_planned()); }

 private:
  struct segment {
    std::vector<planned_picture> pictures;  // clipped to the segment
    bool complete = false;                  // every picture is planned
    bool follows_on = false;                // see segment_state (segment_assignment.h)
    bool taken = false;
    bool worker_here = false;
    bool encoded = false;
    int64_t frames_done = 0;  // by the worker: all of them unless it stopped early
    encoded_segment packets;
    segment_outcome outcome = segment_outcome::encoded;
    std::string error;  // the message of a fatal error on the worker, if one ended it
  };

  // A worker thread as the coordinator sees it.
  struct worker_slot {
    bool live = false;         // guarded by mutex_: started and not ended
    decoding_control control;  // written under mutex_, read by the worker alone
  };

  int64_t segments_planned() const;
  segment &segment_at(int64_t index);  // under the lock
  work_order order_for(int64_t index) const;
  void add_to_segments(const planned_picture &picture);
  void work(size_t worker);
  bool take_segment(size_t worker, int64_t previous, work_order &order);
  void end_worker(size_t worker);  // under the lock
  void share_spare_cores();        // under the lock
  std::optional<int64_t> segment_to_take(int64_t previous);  // under the lock
  void leave_segment(int64_t index);                         // under the lock
  bool follows_on(const planned_picture &first) const;
  bool stops_segment(int64_t index) const;  // under the lock
  bool hand_back(size_t worker, int64_t index);
  void record(int64_t index, int64_t frames_done, encoded_segment &packets, segment_outcome outcome,
              std::string error);
  std::string failure_of(const segment &s) const;
  input_change input_change_now() const;
  void start_workers();
  int64_t planned_frames_of(const segment &s, int64_t index) const;
  bool ends_stream(int64_t index);  // under the lock
  void pass_on_held(const joined_packet_sink &take_packet, bool end_of_stream);
  void hold(const media_packet &packet);
  bool planned_picture_at(int64_t index, size_t i, planned_picture &out);

  // Settled by the constructor.
  const parallel_video_settings settings_;
  const int64_t segments_ahead_;
  std::vector<std::vector<unsigned char>> reference_headers_;

  // The pass's alone (its thread writes and reads them).
  theora_segment_joiner joiner_;
  bool holding_ = false;  // the last joined packet, not yet passed on
  media_packet held_packet_;
  std::vector<unsigned char> held_bytes_;
  std::string failure_;
  bool cut_short_ = false;
  // Presentation time of the last picture planned (AV_NOPTS_VALUE: none yet).
  int64_t last_planned_time_ = AV_NOPTS_VALUE;

  // The workers open their readings of the input one after another: all at
  // once they would need the memory of all the probes together.
  std::mutex open_mutex_;

  // Everything below is guarded by mutex_; changed_ is signalled whenever a
  // field of it changes that a waiting thread waits for.
  std::mutex mutex_;
  std::condition_variable changed_;
  // From segment first_kept_ on. A deque: segments are appended at the end
  // and dropped at the front, which leaves references to the others valid;
  // join_next reads the oldest one's packets with the lock released (the
  // worker is done with it then, and no one else touches it).
  std::deque<segment> segments_;
  int64_t first_kept_ = 0;
  // segment_to_take's view of segments_, with room for all of them made at the start.
  std::vector<segment_state> states_;
  bool stopping_ = false;
  bool stopping_early_ = false;
  // Segments given back by a worker that ran out of memory, for the others.
  std::vector<int64_t> returned_;
  int live_workers_ = 0;
  // One per worker, made before any starts and never resized (each worker
  // reads its own control).
  std::vector<worker_slot> worker_slots_;
  bool memory_ran_out_ = false;  // a worker gave its segment back for memory
  // The first segment that could not be encoded (none: INT64_MAX): nothing
  // after it is taken or encoded any more.
  int64_t failed_segment_ = INT64_MAX;
  // Guarded by mutex_ as well, and written only by the pass, which also reads
  // them without the lock (must_join_before, all_joined, plan).
  int64_t planned_frames_ = 0;
  bool finished_ = false;
  bool ended_ = false;  // stopped early or failed: the stream's last segment is joined
  int64_t joined_ = 0;  // segments joined

  // Added to by the workers as they encode (a count for progress lines only).
  std::atomic<int64_t> frames_encoded_{0};
  // Written by the constructor; the destructor joins them.
  std::vector<std::jthread> workers_;
};
