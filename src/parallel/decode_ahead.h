#pragma once
// Decoding apart from encoding. While a segment worker filters and encodes a
// picture, a thread of its own finds the segment's next planned pictures in
// the worker's reading of the input and keeps them in a few slots, so that
// the worker's next picture is (mostly) decoded already. A worker uses it only
// while a core is spare (its decoding_control says so): otherwise decoding
// and encoding take turns on the worker's one thread, as without it.
//
// Who owns what. Between start() and stop() the reading (picture_source) is
// the decoding thread's alone. The slots form a ring: those from head_ on
// (filled_ of them) hold decoded pictures in plan order, the one before head_
// is the worker's while it holds a picture, the others are free and the
// decoding thread fills the first of them. Every picture is a reference to
// the decoder's own buffers moved into a slot's frame, made once per worker:
// nothing is allocated per picture.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "common/av_owners.h"
#include "parallel/frame_plan.h"
#include "parallel/picture_source.h"

// Planned picture i of the segment; false when the segment has no more.
using segment_plan_reader = std::function<bool(size_t i, planned_picture &picture)>;

// What a worker reads next: a picture, the end of the segment's plan, or
// nothing because the reading lost the picture.
enum class next_picture { found, plan_ended, lost };

class decode_ahead {
 public:
  // The picture being encoded and the next one, decoded (each a frame's
  // worth of memory); the decoding thread decodes the one after meanwhile.
  // Decoding a picture takes a fraction of the time encoding takes, so more
  // slots would only hold more memory (measured at 1080p: as fast with three).
  static constexpr size_t SLOTS = 2;

  // Makes the slots' frames (std::bad_alloc when it cannot).
  decode_ahead();
  ~decode_ahead();
  decode_ahead(const decode_ahead &) = delete;
  decode_ahead &operator=(const decode_ahead &) = delete;

  // Starts the decoding thread on planned pictures `first`, `first` + 1, ...
  // of `plan`, found in `source` (std::system_error when no thread can be
  // started). Both must outlive stop().
  void start(picture_source &source, const segment_plan_reader &plan, size_t first);
  bool running() const { return thread_.joinable(); }
  // The next picture in plan order, waited for. `frame` is the caller's until
  // the next call or stop().
  next_picture next(planned_picture &planned, AVFrame *&frame);
  // Ends the thread after the picture it is at and empties the slots: the
  // reading is the caller's again (pictures decoded and not taken are gone).
  void stop();

 private:
  struct slot {
    frame_ptr frame;
    planned_picture planned;
  };
  void decode(picture_source &source, const segment_plan_reader &plan, size_t first);
  bool wait_for_free_slot(size_t &target);
  void end_with(next_picture outcome);
  void give_back_held();

  std::array<slot, SLOTS> slots_;
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t head_ = 0;     // the oldest decoded picture not taken
  size_t filled_ = 0;   // decoded pictures not taken
  bool held_ = false;   // the slot before head_ is the caller's
  bool ended_ = false;  // the thread found no more: `outcome_` after the filled slots
  next_picture outcome_ = next_picture::plan_ended;
  bool stopping_ = false;
  // Started by start(), joined by stop().
  std::thread thread_;
};
