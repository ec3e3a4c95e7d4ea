#include "parallel/parallel_video.h"

#include <algorithm>
#include <chrono>

#include "common/fatal.h"
#include "encoders/theora_encoder.h"
#include "oggmux/oggmux.h"
#include "parallel/segment_encoder.h"

namespace {

// The header packets of a segment encoder.
std::vector<std::vector<unsigned char>> segment_headers(const parallel_video_settings &settings) {
  theora_encoder encoder = tuned_segment_encoder(settings);
  return all_header_packets(encoder);
}

// How often the pass hears of progress while it waits for a segment.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

// The packets after the three header packets are numbered from here.
constexpr int64_t FIRST_DATA_PACKETNO = 3;

}  // namespace

parallel_video_encoder::parallel_video_encoder(parallel_video_settings settings)
    : settings_(std::move(settings)),
      reference_headers_(segment_headers(settings_)),
      joiner_(settings_.info.keyframe_granule_shift, FIRST_DATA_PACKETNO) {
  for (int i = 0; i < settings_.workers; i++) workers_.emplace_back([this] { work(); });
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
    target.pictures.push_back(part);
    if (segment_end == (index + 1) * length || part.last) target.complete = true;
    frame = segment_end;
  }
  planned_frames_ = end;
}

void parallel_video_encoder::plan(const planned_picture &picture) {
  {
    std::lock_guard lock(mutex_);
    add_to_segments(picture);
    if (picture.last) finished_ = true;
  }
  changed_.notify_all();
}

void parallel_video_encoder::finish_plan() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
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
void parallel_video_encoder::pass_on_held(oggmux_state &mux, bool end_of_stream) {
  if (!holding_) return;
  held_packet_.packet = held_bytes_.data();
  held_packet_.e_o_s = end_of_stream ? 1 : 0;
  oggmux_add_video_packet(mux, held_packet_);
  holding_ = false;
}

void parallel_video_encoder::hold(const ogg_packet &packet) {
  held_bytes_.assign(packet.packet, packet.packet + packet.bytes);
  held_packet_ = packet;
  holding_ = true;
}

void parallel_video_encoder::join_next(oggmux_state &mux, const std::function<void()> &while_waiting) {
  std::unique_lock lock(mutex_);
  segment &oldest = segment_at(joined_);
  // After an early stop a segment no worker took stays as it is: empty.
  const auto ready = [&] { return oldest.encoded || (stopping_early_ && !oldest.taken); };
  while (!changed_.wait_for(lock, PROGRESS_INTERVAL, ready)) {
    lock.unlock();
    while_waiting();
    lock.lock();
  }
  if (oldest.failure) std::rethrow_exception(oldest.failure);
  const int64_t first_frame = joined_ * settings_.segment_frames;
  const int64_t frames = oldest.frames_done;
  const bool last = ends_stream(joined_);
  if (last) ended_ = true;
  lock.unlock();
  // The pass alone touches a segment once it is encoded.
  BC_ASSERT(joiner_.join(oldest.packets, first_frame, frames, false));
  const size_t count = oldest.packets.packets.size();
  if (count > 0) pass_on_held(mux, false);
  for (size_t i = 0; i < count; i++) {
    const ogg_packet packet = joiner_.as_ogg_packet(oldest.packets, i);
    if (i + 1 < count) oggmux_add_video_packet(mux, packet);
    else hold(packet);
  }
  if (last) pass_on_held(mux, true);
  lock.lock();
  segments_.pop_front();
  first_kept_++;
  joined_++;
}

bool parallel_video_encoder::take_segment(int64_t &index, segment *&taken) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return stopping_ || stopping_early_ || planned_frames_ > next_to_take_ * settings_.segment_frames ||
           finished_;
  });
  if (stopping_ || stopping_early_ || planned_frames_ <= next_to_take_ * settings_.segment_frames)
    return false;
  index = next_to_take_++;
  taken = &segment_at(index);
  taken->taken = true;
  return true;
}

bool parallel_video_encoder::planned_picture_at(segment &taken, size_t i, planned_picture &out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return stopping_ || stopping_early_ || taken.pictures.size() > i || taken.complete;
  });
  if (stopping_ || stopping_early_ || taken.pictures.size() <= i) return false;
  out = taken.pictures[i];
  return true;
}

void parallel_video_encoder::work() {
  segment_encoder encoder(settings_, reference_headers_);
  int64_t index = 0;
  segment *taken = nullptr;
  while (take_segment(index, taken)) {
    encoded_segment packets;
    std::exception_ptr failure;
    int64_t frames_done = 0;
    try {
      encoder.encode([&](size_t i, planned_picture &out) { return planned_picture_at(*taken, i, out); },
                     packets, [&](int64_t frames) {
                       frames_done += frames;
                       frames_encoded_.fetch_add(frames, std::memory_order_relaxed);
                     });
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      taken->frames_done = frames_done;
      taken->packets = std::move(packets);
      taken->failure = failure;
      taken->encoded = true;
    }
    changed_.notify_all();
  }
}
