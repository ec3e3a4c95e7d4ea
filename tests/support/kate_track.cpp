/*
 * Reads subtitle data back out of a parsed Ogg file. Kate streams are found by their first pages,
 * and their packets go one by one through libkate's high-level decoder, which yields the events
 * and the header fields. The index search works on raw Skeleton packets instead and turns their
 * stored differences into absolute keypoints.
 */
#include "kate_track.h"

#include <algorithm>

#include <kate/kate.h>

#include "skeleton_reader.h"

namespace {

decoded_kate_track decode_track(const ogg_file &file, uint32_t serial) {
  decoded_kate_track track;
  track.serial = serial;
  kate_state k;
  if (kate_high_decode_init(&k) < 0) {
    track.error = "kate_high_decode_init failed";
    return track;
  }
  for (const ogg_packet_view &packet : file.packets.at(serial)) {
    kate_packet kp;
    kate_packet_wrap(&kp, packet.data.size(), packet.data.data());
    const kate_event *event = nullptr;
    const int result = kate_high_decode_packetin(&k, &kp, &event);
    if (result < 0) {
      track.error = "packet " + std::to_string(packet.packetno) + " failed: " + std::to_string(result);
      break;
    }
    // The text is copied with its explicit length, since the event belongs to the decoder; a null
    // text becomes an empty string.
    if (event)
      track.events.push_back(decoded_kate_event{event->start_time, event->end_time,
                                                std::string(event->text ? event->text : "", event->len)});
    if (result > 0) {
      track.ended = true;
      break;
    }
  }
  // Copied before the clear below releases it; after a failed packet this still keeps the header
  // fields read so far.
  if (k.ki) {
    track.language = k.ki->language ? k.ki->language : "";
    track.category = k.ki->category ? k.ki->category : "";
    track.gps_numerator = k.ki->gps_numerator;
    track.gps_denominator = k.ki->gps_denominator;
  }
  kate_high_decode_clear(&k);
  const std::vector<const ogg_page_view *> pages = file.pages_of(serial);
  track.eos_page = !pages.empty() && pages.back()->eos();
  return track;
}

}  // namespace

std::vector<decoded_kate_track> decode_kate_tracks(const ogg_file &file) {
  std::vector<decoded_kate_track> tracks;
  for (const ogg_page_view &page : file.pages) {
    // Going by first pages gives file order, where the packets map would give the order of the
    // serials.
    if (!page.bos() || ogg_stream_kind(file, page.serial) != "kate") continue;
    tracks.push_back(decode_track(file, page.serial));
  }
  return tracks;
}

skeleton_index find_skeleton_index(const ogg_file &file, uint32_t serial) {
  skeleton_index index;
  for (const auto &[stream, packets] : file.packets) {
    if (ogg_stream_kind(file, stream) != "skeleton") continue;
    for (const ogg_packet_view &packet : packets) {
      const std::vector<uint8_t> &d = packet.data;
      // The fixed part is 26 bytes: serial at 6, keypoint count at 10, denominator at 18, then the
      // keypoints. The explicit length 6 includes the NUL in the comparison.
      if (d.size() < 26 || std::string(d.begin(), d.begin() + 6) != std::string("index\0", 6)) continue;
      if (read_le32(d, 6) != serial) continue;
      index.found = true;
      index.declared_keypoints = read_le64(d, 10);
      index.denominator = read_le64(d, 18);
      size_t at = 26;
      int64_t offset = 0, time = 0;
      bool ok = true;
      for (uint64_t i = 0; i < index.declared_keypoints && ok; ++i) {
        // Differences are summed: (100, 0) then (50, 2000) gives keypoints (100, 0) and (150,
        // 2000). A failed read ends the loop, leaving fewer keypoints than declared.
        offset += static_cast<int64_t>(read_vl_int(d, at, ok));
        time += static_cast<int64_t>(read_vl_int(d, at, ok));
        if (ok) index.keypoints.push_back(index_keypoint{offset, time});
      }
    }
  }
  return index;
}
