#include "parallel/decode_ahead.h"

#include <new>

extern "C" {
#include <libavutil/frame.h>
}

decode_ahead::decode_ahead() {
  for (slot &s : slots_) {
    s.frame.reset(av_frame_alloc());
    if (!s.frame) throw std::bad_alloc();
  }
}

decode_ahead::~decode_ahead() { stop(); }

void decode_ahead::start(picture_source &source, const segment_plan_reader &plan, size_t first) {
  stop();
  {
    std::lock_guard lock(mutex_);
    head_ = 0;
    filled_ = 0;
    held_ = false;
    ended_ = false;
    stopping_ = false;
  }
  thread_ = std::thread([this, &source, &plan, first] { decode(source, plan, first); });
}

// Waits until a slot is free (false: stop() was called); `target` is the one
// to fill. Taking pictures moves head_ on as filled_ drops, so the target
// stays the same until it is filled.
bool decode_ahead::wait_for_free_slot(size_t &target) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || filled_ + (held_ ? 1 : 0) < SLOTS; });
  target = (head_ + filled_) % SLOTS;
  return !stopping_;
}

void decode_ahead::end_with(next_picture outcome) {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    outcome_ = outcome;
  }
  changed_.notify_all();
}

void decode_ahead::decode(picture_source &source, const segment_plan_reader &plan, size_t first) {
  for (size_t i = first;; i++) {
    planned_picture planned;
    if (!plan(i, planned)) return end_with(next_picture::plan_ended);
    size_t target = 0;
    if (!wait_for_free_slot(target)) return;
    AVFrame *found = source.find(planned.picture);
    if (!found) return end_with(next_picture::lost);
    // The free slot is this thread's until filled_ counts it.
    slot &s = slots_[target];
    av_frame_move_ref(s.frame.get(), found);
    s.planned = planned;
    {
      std::lock_guard lock(mutex_);
      filled_++;
    }
    changed_.notify_all();
  }
}

// The picture the caller held goes back to the decoder's buffers.
void decode_ahead::give_back_held() {
  size_t held_slot = 0;
  {
    std::lock_guard lock(mutex_);
    if (!held_) return;
    held_slot = (head_ + SLOTS - 1) % SLOTS;
  }
  av_frame_unref(slots_[held_slot].frame.get());
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

next_picture decode_ahead::next(planned_picture &planned, AVFrame *&frame) {
  give_back_held();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return filled_ > 0 || ended_; });
  if (filled_ == 0) return outcome_;
  slot &s = slots_[head_];
  head_ = (head_ + 1) % SLOTS;
  filled_--;
  held_ = true;
  planned = s.planned;
  frame = s.frame.get();
  return next_picture::found;
}

void decode_ahead::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  for (slot &s : slots_) av_frame_unref(s.frame.get());
  held_ = false;
  filled_ = 0;
}
