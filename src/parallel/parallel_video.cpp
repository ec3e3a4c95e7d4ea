#include "parallel/parallel_video.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <system_error>

#include "common/fatal.h"
#include "encoders/theora_encoder.h"
#include "parallel/segment_encoder.h"
#include "parallel/spare_cores.h"

namespace {

// The header packets of a segment encoder.
std::vector<std::vector<unsigned char>> segment_headers(const conversion_plan &plan) {
  theora_encoder encoder = tuned_segment_encoder(plan);
  return all_header_packets(encoder);
}

// The settings with the input opened by one worker at a time.
parallel_video_settings opening_one_at_a_time(parallel_video_settings settings, std::mutex &opening) {
  if (auto open = settings.reading.open_input) {
    settings.reading.open_input = [&opening, open] {
      std::lock_guard lock(opening);
      return open();
    };
  }
  return settings;
}

// How often the pass hears of progress while it waits for a segment.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

}  // namespace

int64_t segments_ahead(int64_t segment_frames) {
  return std::clamp<int64_t>(FRAMES_AHEAD / std::max<int64_t>(segment_frames, 1), 2, SEGMENTS_AHEAD);
}

parallel_video_encoder::parallel_video_encoder(parallel_video_settings settings)
    : settings_(opening_one_at_a_time(std::move(settings), open_mutex_)),
      segments_ahead_(segments_ahead(settings_.segment_frames)),
      reference_headers_(segment_headers(*settings_.plan)),
      joiner_(settings_.plan->theora.keyframe_granule_shift),
      worker_slots_(static_cast<size_t>(std::max(settings_.workers, 0))) {
  // Each worker gives back at most one segment (and then ends): the room is
  // made now, as a worker out of memory must still be able to give it back.
  returned_.reserve(worker_slots_.size());
  // The segments kept: the oldest not joined and those planned ahead of it.
  states_.reserve(static_cast<size_t>(segments_ahead_) + 2);
  start_workers();
}

// As many workers as the process can start: a thread it cannot start (memory,
// a limit on threads) leaves the segments to the others.
void parallel_video_encoder::start_workers() {
  for (size_t i = 0; i < worker_slots_.size(); i++) {
    {
      std::lock_guard lock(mutex_);
      live_workers_++;
      worker_slots_[i].live = true;
    }
    try {
      workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error &) {
      std::lock_guard lock(mutex_);
      end_worker(i);
      if (live_workers_ == 0) throw;
      break;
    }
  }
  std::lock_guard lock(mutex_);
  share_spare_cores();
}

// The worker is gone (or never started): its core may go to another's decoding.
void parallel_video_encoder::end_worker(size_t worker) {
  live_workers_--;
  worker_slots_[worker].live = false;
  worker_slots_[worker].control.decode_ahead.store(false, std::memory_order_relaxed);
  share_spare_cores();
}

// Cores only come free during a pass (workers end, the pass stops planning),
// so a decoding thread once given is never taken back; a worker starts using
// it at its next picture.
void parallel_video_encoder::share_spare_cores() {
  // The cores of a worker that ran out of memory stay unused: decoded
  // pictures waiting would take more.
  if (memory_ran_out_) return;
  int allowed = decoding_threads_allowed(settings_.cores, live_workers_, !finished_, settings_.reading.decoder_threads);
  for (const worker_slot &w : worker_slots_)
    if (w.live && w.control.decode_ahead.load(std::memory_order_relaxed)) allowed--;
  for (worker_slot &w : worker_slots_) {
    if (allowed <= 0) return;
    if (w.live && !w.control.decode_ahead.load(std::memory_order_relaxed)) {
      w.control.decode_ahead.store(true, std::memory_order_relaxed);
      allowed--;
    }
  }
}

parallel_video_encoder::~parallel_video_encoder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  workers_.clear();  // joins them
}

bool parallel_video_encoder::decodes_stream_of(const theora_encoder &stream_encoder) const {
  // Identification and setup header; the comment header carries the tags.
  const auto &stream = stream_encoder.headers_given();
  return stream.size() == 3 && reference_headers_.size() == 3 && stream[0] == reference_headers_[0] &&
         stream[2] == reference_headers_[2];
}

int64_t parallel_video_encoder::segments_planned() const {
  return (planned_frames_ + settings_.segment_frames - 1) / settings_.segment_frames;
}

parallel_video_encoder::segment &parallel_video_encoder::segment_at(int64_t index) {
  while (first_kept_ + static_cast<int64_t>(segments_.size()) <= index) segments_.emplace_back();
  return segments_[static_cast<size_t>(index - first_kept_)];
}

// A picture whose repeats run past a segment's end goes into each segment it
// shows in; each segment then starts with a picture of its own.
void parallel_video_encoder::add_to_segments(const planned_picture &picture) {
  const int64_t length = settings_.segment_frames;
  int64_t frame = picture.first_frame;
  const int64_t end = picture.first_frame + picture.frames;
  while (frame < end) {
    const int64_t index = frame / length;
    const int64_t segment_end = std::min(end, (index + 1) * length);
    planned_picture part = picture;
    part.first_frame = frame;
    part.frames = segment_end - frame;
    part.last = picture.last && segment_end == end;
    segment &target = segment_at(index);
    // A picture whose repeats run on into this segment is the one the segment
    // before ended with: a reading finds it again only after a seek.
    const bool same_picture_again = frame != picture.first_frame;
    if (target.pictures.empty())
      target.follows_on = !same_picture_again && index > first_kept_ && follows_on(part);
    target.pictures.push_back(part);
    if (segment_end == (index + 1) * length || part.last) target.complete = true;
    frame = segment_end;
  }
  planned_frames_ = end;
  last_planned_time_ = picture.picture.presentation_time();
}

// Whether a worker that has just found the last picture planned reads on to
// `first` (a segment's first picture) sooner than a seek would: the keyframe
// the seek lands at comes no later than that picture.
bool parallel_video_encoder::follows_on(const planned_picture &first) const {
  const int64_t time = first.picture.presentation_time();
  if (!settings_.keyframe_at_or_before || time == AV_NOPTS_VALUE || last_planned_time_ == AV_NOPTS_VALUE ||
      last_planned_time_ >= time)
    return false;
  const int64_t keyframe = settings_.keyframe_at_or_before(time);
  return keyframe != AV_NOPTS_VALUE && keyframe <= last_planned_time_;
}

void parallel_video_encoder::plan(const planned_picture &picture) {
  if (ended_) return;  // a failed segment ended the stream: nothing more joins
  {
    std::lock_guard lock(mutex_);
    add_to_segments(picture);
    if (picture.last) {
      finished_ = true;
      share_spare_cores();
    }
  }
  changed_.notify_all();
}

void parallel_video_encoder::finish_plan() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    share_spare_cores();
    if (segments_planned() > first_kept_) segment_at(segments_planned() - 1).complete = true;
  }
  changed_.notify_all();
}

void parallel_video_encoder::stop_early() {
  {
    std::lock_guard lock(mutex_);
    stopping_early_ = true;
  }
  changed_.notify_all();
}

int64_t parallel_video_encoder::planned_frames_of(const segment &s, int64_t index) const {
  if (s.pictures.empty()) return 0;
  return s.pictures.back().first_frame + s.pictures.back().frames - index * settings_.segment_frames;
}

// Whether the segment at `index` (encoded) ends the stream: the last planned,
// or after an early stop the first one cut short (or left empty).
bool parallel_video_encoder::ends_stream(int64_t index) {
  if (finished_ && index + 1 == segments_planned()) return true;
  const segment &current = segment_at(index);
  return stopping_early_ && current.frames_done < planned_frames_of(current, index);
}

// Each joined segment's last packet is held back until the next segment's
// packets come: which packet is the stream's last (with the end-of-stream
// mark) is known only then, and after an early stop that segment may be empty.
void parallel_video_encoder::pass_on_held(const joined_packet_sink &take_packet, bool end_of_stream) {
  if (!holding_) return;
  held_packet_.bytes = held_bytes_;
  held_packet_.end_of_stream = end_of_stream;
  take_packet(held_packet_);
  holding_ = false;
}

void parallel_video_encoder::hold(const media_packet &packet) {
  held_bytes_.assign(packet.bytes.begin(), packet.bytes.end());
  held_packet_ = packet;
  holding_ = true;
}

void parallel_video_encoder::join_next(const joined_packet_sink &take_packet,
                                       const std::function<void()> &while_waiting) {
  if (ended_) return;
  std::unique_lock lock(mutex_);
  segment &oldest = segment_at(joined_);
  // After an early stop a segment no worker took stays as it is: empty.
  const auto ready = [&] { return oldest.encoded || (stopping_early_ && !oldest.taken); };
  while (!changed_.wait_for(lock, PROGRESS_INTERVAL, ready)) {
    lock.unlock();
    while_waiting();
    lock.lock();
  }
  if (oldest.encoded && oldest.outcome != segment_outcome::encoded) {
    // The stream ends at the last frame of the segment before; the workers stop.
    failure_ = failure_of(oldest);
    ended_ = true;
    cut_short_ = true;
    stopping_early_ = true;
    lock.unlock();
    changed_.notify_all();
    pass_on_held(take_packet, true);
    return;
  }
  const int64_t first_frame = joined_ * settings_.segment_frames;
  const int64_t frames = oldest.frames_done;
  const bool last = ends_stream(joined_);
  if (last) ended_ = true;
  if (last && !(finished_ && joined_ + 1 == segments_planned() &&
                frames == planned_frames_of(oldest, joined_)))
    cut_short_ = true;
  lock.unlock();
  // The pass alone touches a segment once it is encoded.
  const bool in_order = joiner_.join(oldest.packets, first_frame, frames, false);
  BC_ASSERT(in_order);
  const size_t count = oldest.packets.packets.size();
  if (count > 0) pass_on_held(take_packet, false);
  for (size_t i = 0; i < count; i++) {
    const media_packet packet = theora_segment_joiner::packet_of(oldest.packets, i);
    if (i + 1 < count) take_packet(packet);
    else hold(packet);
  }
  if (last) pass_on_held(take_packet, true);
  lock.lock();
  segments_.pop_front();
  first_kept_++;
  joined_++;
}

// Whether the segment at `index` is not to be encoded (any more): the run
// stops, or a segment before it failed.
bool parallel_video_encoder::stops_segment(int64_t index) const {
  return stopping_ || stopping_early_ || index > failed_segment_;
}

work_order parallel_video_encoder::order_for(int64_t index) const {
  work_order order;
  order.segment = index;
  order.first_frame = index * settings_.segment_frames;
  order.last_frame = order.first_frame + settings_.segment_frames - 1;
  order.plan = settings_.plan;
  return order;
}

// Allocates nothing (the room was made at the start): a worker that finds
// memory gone must still be able to take its next segment or end.
std::optional<int64_t> parallel_video_encoder::segment_to_take(int64_t previous) {
  states_.clear();
  int64_t index = first_kept_;
  for (const segment &s : segments_) {
    if (states_.size() == states_.capacity()) break;  // never: see segments_ahead_
    states_.push_back(segment_state{.planned = !s.pictures.empty(),
                                    .follows_on = s.follows_on,
                                    .taken = s.taken,
                                    .encoded = s.encoded,
                                    .worker_here = s.worker_here,
                                    .frames = planned_frames_of(s, index++)});
  }
  return choose_segment(states_, first_kept_, previous, finished_);
}

// The worker that was at segment `index` moves on (or ends).
void parallel_video_encoder::leave_segment(int64_t index) {
  if (index >= first_kept_ && index < first_kept_ + static_cast<int64_t>(segments_.size()))
    segment_at(index).worker_here = false;
}

// `previous`: the segment the worker encoded last (-1: none).
bool parallel_video_encoder::take_segment(size_t worker, int64_t previous, work_order &order) {
  std::unique_lock lock(mutex_);
  std::optional<int64_t> choice;
  changed_.wait(lock, [&] {
    if (stopping_ || stopping_early_ || !returned_.empty()) return true;
    choice = segment_to_take(previous);
    return choice.has_value() || finished_;
  });
  int64_t index = -1;
  if (!returned_.empty()) {
    // The earliest segment given back first: the join waits for it.
    const auto earliest = std::min_element(returned_.begin(), returned_.end());
    index = *earliest;
    returned_.erase(earliest);
  } else if (choice && !stopping_ && !stopping_early_) {
    index = *choice;
  }
  leave_segment(previous);
  changed_.notify_all();  // a run kept for this worker may be free for the others now
  if (index < 0 || stops_segment(index)) {
    // The worker ends: decided under the lock, so that no segment is given
    // back to it once it is gone.
    end_worker(worker);
    return false;
  }
  segment &taken = segment_at(index);
  taken.taken = true;
  taken.worker_here = true;
  order = order_for(index);
  return true;
}

bool parallel_video_encoder::planned_picture_at(int64_t index, size_t i, planned_picture &out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    const segment &taken = segment_at(index);
    return stops_segment(index) || taken.pictures.size() > i || taken.complete;
  });
  const segment &taken = segment_at(index);
  if (stops_segment(index) || taken.pictures.size() <= i) return false;
  out = taken.pictures[i];
  return true;
}

bool parallel_video_encoder::hand_back(size_t worker, int64_t index) {
  {
    std::lock_guard lock(mutex_);
    if (live_workers_ <= 1) return false;
    memory_ran_out_ = true;
    end_worker(worker);
    segment_at(index).taken = false;
    segment_at(index).worker_here = false;
    returned_.push_back(index);
  }
  changed_.notify_all();
  return true;
}

void parallel_video_encoder::record(int64_t index, int64_t frames_done, encoded_segment &packets,
                                    segment_outcome outcome, std::string error) {
  {
    std::lock_guard lock(mutex_);
    segment &s = segment_at(index);
    s.frames_done = frames_done;
    s.packets = std::move(packets);
    s.outcome = outcome;
    s.error = std::move(error);
    s.encoded = true;
    if (outcome != segment_outcome::encoded) failed_segment_ = std::min(failed_segment_, index);
  }
  changed_.notify_all();
}

input_change parallel_video_encoder::input_change_now() const {
  const auto &change = settings_.input_change_now;
  return change ? change() : input_change::none;
}

// A changed input explains any failure; memory comes next.
std::string parallel_video_encoder::failure_of(const segment &s) const {
  const input_change change = input_change_now();
  if (change == input_change::none && !s.error.empty()) return s.error;
  if (change == input_change::none && s.outcome == segment_outcome::out_of_memory)
    return "\nOut of memory while encoding the video in segments: the video ends before the "
           "segment that could not be encoded.\n";
  if (change == input_change::shorter)
    return "\nThe input became shorter during the conversion: the video ends before the "
           "pictures that could no longer be read.\n";
  if (change == input_change::rewritten)
    return "\nThe input was written to during the conversion: the video ends before the "
           "pictures that could no longer be found.\n";
  return "\nA picture of the input was not found again when the input was read a second time "
         "(it may be damaged): the video ends before it. Convert it with --threads 1.\n";
}

namespace {

// The message of a fatal error on a worker, unless there is no memory left
// for it (the failure is then told as out of memory).
void keep_message(const fatal_error &failure, std::string &message) {
  try {
    message = failure.what();
  } catch (const std::bad_alloc &) {
    message.clear();
  }
}

}  // namespace

// A worker that runs out of memory (or meets a fatal error) gives its segment
// back and ends, freeing what its encoder and reader hold; the last worker
// records the failure, and the stream ends before that segment.
void parallel_video_encoder::work(size_t worker) {
  std::optional<segment_encoder> encoder;
  work_order order;
  int64_t previous = -1;
  while (take_segment(worker, previous, order)) {
    const int64_t index = order.segment;
    encoded_segment packets;
    int64_t frames_done = 0;
    segment_outcome outcome = segment_outcome::out_of_memory;
    std::string error;
    try {
      if (!encoder) encoder.emplace(settings_.reading, reference_headers_, worker_slots_[worker].control);
      outcome = encoder->encode(
          order, [&](size_t i, planned_picture &out) { return planned_picture_at(index, i, out); },
          packets, [&](int64_t frames) {
            frames_done += frames;
            frames_encoded_.fetch_add(frames, std::memory_order_relaxed);
          });
    } catch (const std::bad_alloc &) {
      outcome = segment_outcome::out_of_memory;
    } catch (const fatal_error &failure) {
      outcome = segment_outcome::out_of_memory;
      keep_message(failure, error);
    }
    if (outcome != segment_outcome::encoded) {
      frames_encoded_.fetch_sub(frames_done, std::memory_order_relaxed);
      frames_done = 0;
      packets.clear();
      // Another worker may still have the memory; none can read a changed input.
      const bool input_changed = input_change_now() != input_change::none;
      if (outcome == segment_outcome::out_of_memory && !input_changed && hand_back(worker, index)) return;
    }
    record(index, frames_done, packets, outcome, std::move(error));
    previous = index;
  }
}
