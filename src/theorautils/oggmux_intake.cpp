// Packet intake: pictures, sample blocks and subtitle events become packets in
// their track's Ogg stream, with keypoint candidates recorded for the index.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "theorautils/oggmux_internal.h"

namespace {

// Second-pass statistics on their way from the file to the encoder. Bytes the
// encoder did not take stay at the front and are offered again first.
constexpr int TWOPASS_STAGING_SIZE = 80;
// File-scope rather than part of the state, so bytes left over from one picture are still here for
// the next call. Only the first `twopass_fill` bytes are meaningful.
unsigned char twopass_staging[TWOPASS_STAGING_SIZE];
int twopass_fill = 0;

// Asks the encoder how many bytes it still wants, by passing a null buffer, and hands them over
// until the answer is zero. In the second pass this has to finish before each picture is
// submitted.
void feed_second_pass_statistics(oggmux_state &state) {
  for (;;) {
    const int needed = th_encode_ctl(state.td, TH_ENCCTL_2PASS_IN, nullptr, 0);
    if (needed < 0) fatal("Error submitting pass data in second pass.\n");
    if (needed == 0) return;
    // A request larger than the buffer is served in rounds: for 100 bytes, 80 are offered and the
    // next turn asks again for the rest.
    const int count = std::min(needed, TWOPASS_STAGING_SIZE);
    if (twopass_fill < count) {
      // Reads only what the leftovers do not cover: with 80 wanted and 30 kept, 50 bytes come from
      // the file. A short read is fatal, at end of file too.
      const size_t missing = static_cast<size_t>(count - twopass_fill);
      if (std::fread(twopass_staging + twopass_fill, 1, missing, state.twopass_file) != missing)
        fatal("Could not read frame data from two-pass data file!\n");
      twopass_fill = count;
    }
    const int consumed = th_encode_ctl(state.td, TH_ENCCTL_2PASS_IN, twopass_staging, count);
    if (consumed < 0) fatal("Error submitting pass data in second pass.\n");
    // Taking none of the bytes it asked for would repeat the request forever.
    if (consumed == 0) fatal("Two-pass data file is damaged or does not belong to this input.\n");
    // With 80 bytes held and 20 consumed, 60 are kept and move from offset 20 to the front. Source
    // and target overlap there, hence memmove and not memcpy.
    const int kept = twopass_fill - std::min(consumed, twopass_fill);
    std::memmove(twopass_staging, twopass_staging + (twopass_fill - kept), kept);
    twopass_fill = kept;
  }
}

// The encoder refuses a picture in the second pass when the statistics ran out
// before the input did: they came from another input.
[[noreturn]] void report_refused_picture(const oggmux_state &state) {
  if (state.passno == 2)
    fatal("Two-pass data file is damaged or does not belong to this input.\n");
  fatal("Theora encoder refused a picture.\n");
}

void write_twopass_bytes(oggmux_state &state, const unsigned char *bytes, int count) {
  if (std::fwrite(bytes, 1, count, state.twopass_file) != static_cast<size_t>(count))
    fatal("Unable to write to two-pass data file.\n");
  std::fflush(state.twopass_file);
}

// Has to run once after each picture of the first pass, before the next one replaces the encoder's
// statistics. The encoder owns the bytes; the size passed is that of the pointer it fills in.
void append_first_pass_statistics(oggmux_state &state) {
  unsigned char *bytes = nullptr;
  const int count = th_encode_ctl(state.td, TH_ENCCTL_2PASS_OUT, &bytes, sizeof(bytes));
  if (count < 0) fatal("Could not read two-pass data from encoder.\n");
  write_twopass_bytes(state, bytes, count);
}

// The same request as for a single picture yields the summary once the encoder has delivered its
// last packet. It goes to offset 0, where the second pass starts reading, so nothing may be
// appended to the file afterwards.
void write_first_pass_summary(oggmux_state &state) {
  unsigned char *bytes = nullptr;
  const int count = th_encode_ctl(state.td, TH_ENCCTL_2PASS_OUT, &bytes, sizeof(bytes));
  if (count < 0) fatal("Could not read two-pass summary data from encoder.\n");
  if (std::fseek(state.twopass_file, 0, SEEK_SET) != 0)
    fatal("Unable to seek in two-pass data file.\n");
  write_twopass_bytes(state, bytes, count);
}

void record_theora_packet(oggmux_state &state, const ogg_packet &packet) {
  // The granule position gives the picture's index, and the times follow from it in whole
  // milliseconds, rounded down. At 30000/1001 pictures a second, picture 30 runs from 1001000 * 30
  // / 30000 = 1001 to 1034.
  const int64_t frame = th_granule_frame(state.td, packet.granulepos);
  const uint32_t denominator_ms = state.ti.fps_denominator * 1000u;
  const int64_t numerator = state.ti.fps_numerator;
  const int64_t start = static_cast<int64_t>(denominator_ms * frame) / numerator;
  const int64_t end = static_cast<int64_t>(denominator_ms * (frame + 1)) / numerator;
  // Only a result of 1 marks a keyframe; libtheora also returns 0 for delta frames and a negative
  // value for packets without video data.
  keyframe_index_add_packet(state.theora_index, static_cast<int32_t>(packet.packetno), start, end,
                            th_packet_iskeyframe(const_cast<ogg_packet *>(&packet)) == 1);
}

// The stream's end of the previous event becomes the start of a Kate keypoint.
void record_kate_packet(oggmux_kate_stream &stream, const ogg_packet &packet, int64_t start,
                        int64_t end) {
  // Events of 1000-3000 and 5000-7000 ms are recorded as 1000-3000 and 3000-7000, leaving no gap.
  // The initial -1 lets the first event keep its own start.
  if (stream.last_end_time >= 0) start = stream.last_end_time;
  keyframe_index_add_packet(stream.index, static_cast<int32_t>(packet.packetno), start, end, 1);
  stream.last_end_time = end;
}

bool recording_packets(const oggmux_state &state) {
  return state.with_seek_index && !is_analysis_pass(state);
}

}  // namespace

// Submits one picture, then drains the packets it produced. `last` must be set on the final
// picture, since it makes the encoder close the stream.
void oggmux_add_video(oggmux_state &state, th_ycbcr_buffer picture, int last) {
  const bool analysis = is_analysis_pass(state);
  if (state.passno == 2) feed_second_pass_statistics(state);
  if (th_encode_ycbcr_in(state.td, picture) < 0) report_refused_picture(state);
  if (analysis) append_first_pass_statistics(state);

  ogg_packet packet;
  // The encoder may have no packet or several ready, so it is drained until it reports none.
  while (th_encode_packetout(state.td, last, &packet) > 0) {
    if (recording_packets(state)) record_theora_packet(state, packet);
    // The analysis pass never writes a page: its packets are only counted, so
    // that memory stays flat however long the input.
    if (!analysis) ogg_stream_packetin(&state.to, &packet);
    state.video_packets_pending++;
  }
  // Has to follow the loop above: the summary exists only after the final packet has been taken
  // out.
  if (analysis && last) write_first_pass_summary(state);
}

// Closes a Theora track that got its headers but no picture, using an empty packet that carries
// the end-of-stream mark.
void oggmux_end_video_without_pictures(oggmux_state &state) {
  if (state.no_video || is_analysis_pass(state)) return;
  ogg_packet packet{};
  packet.e_o_s = 1;
  packet.packetno = 3;  // after the three header packets
  ogg_stream_packetin(&state.to, &packet);
  state.video_packets_pending++;
}

void oggmux_add_audio(oggmux_state &state, const int16_t *samples, int count, int frames,
                      int eos) {
  if (count > 0 || frames > 0) {
    float **buffer = vorbis_analysis_buffer(&state.vd, frames);
    const int channels = state.channels;
    // Maps each Vorbis channel to its place in the interleaved input. With six channels and
    // source[1] = 2, output channel 1 reads samples 2, 8, 14 and so on.
    const int *source = state.vorbis_channel_source.data();
    for (int ch = 0; ch < channels; ch++) {
      const int16_t *in = samples + source[ch];
      float *out = buffer[ch];
      // Scales to the range libvorbis expects: -32768 becomes -1.0 and 32767 stays just below 1.0.
      // The index is widened before the multiplication so that it is not computed in int.
      for (int i = 0; i < frames; i++) out[i] = in[static_cast<size_t>(i) * channels] / 32768.0f;
    }
    vorbis_analysis_wrote(&state.vd, frames);
    // A write of zero frames tells libvorbis that the input has ended, so it must come after the
    // real samples.
    if (eos) vorbis_analysis_wrote(&state.vd, 0);
  } else if (eos) {
    vorbis_analysis_wrote(&state.vd, 0);
  }

  // libvorbis hands out a block only when enough samples have gathered, so a short call may
  // produce no packet and a long one several.
  while (vorbis_analysis_blockout(&state.vd, &state.vb) == 1) {
    vorbis_analysis(&state.vb, nullptr);
    vorbis_bitrate_addblock(&state.vb);
    ogg_packet packet;
    if (vorbis_bitrate_flushpacket(&state.vd, &packet)) {
      BC_ASSERT(packet.granulepos != -1);
      const int block_size = static_cast<int>(state.vb.pcmend);
      // A Vorbis packet completes a quarter of the previous block plus a quarter of its own, and
      // its granule position marks the end of those samples. After a block of 256, one of 2048
      // covers 64 + 512 = 576 samples; ending at 1024 it starts at 448, which at 44100 Hz is 10 to
      // 23 ms. The first packet completes none.
      const int64_t offset = state.prev_vorbis_block_size == -1
                                 ? 0
                                 : state.prev_vorbis_block_size / 4 + block_size / 4;
      state.prev_vorbis_block_size = block_size;
      if (recording_packets(state)) {
        const int64_t rate = state.vi.rate;
        keyframe_index_add_packet(state.vorbis_index, static_cast<int32_t>(packet.packetno),
                                  std::max<int64_t>(packet.granulepos - offset, 0) * 1000 / rate,
                                  packet.granulepos * 1000 / rate, 1);
      }
      ogg_stream_packetin(&state.vo, &packet);
      state.audio_packets_pending++;
    }
    // Each block may give at most one packet; a second one would otherwise be lost unnoticed.
    ogg_packet surplus;
    BC_ASSERT(vorbis_bitrate_flushpacket(&state.vd, &surplus) == 0);
  }
}

void oggmux_add_kate_text(oggmux_state &state, int stream_index, double start, double end,
                          const char *text, size_t length) {
  BC_ASSERT(stream_index >= 0 && static_cast<size_t>(stream_index) < state.kate_streams.size());
  oggmux_kate_stream &stream = state.kate_streams[stream_index];
  owned_ogg_packet event;
  const int result = kate_ogg_encode_text(stream, static_cast<float>(start),
                                          static_cast<float>(end), text, length, event.packet);
  // An event that cannot be encoded is reported and dropped, and the run goes on. Returning here
  // also keeps it out of the index and leaves `last_end_time` as it was.
  if (result < 0) {
    std::fprintf(stderr, "Failed to encode kate data packet (%f --> %f, [%s]): %d\n", start, end,
                 text, result);
    return;
  }
  if (recording_packets(state))
    record_kate_packet(stream, event.packet, static_cast<int64_t>(1000.0 * start + 0.5),
                       static_cast<int64_t>(1000.0 * end + 0.5));
  // libogg copies the packet's bytes into the stream, so `event` may go out of scope right after.
  ogg_stream_packetin(&stream.ko, &event.packet);
}

void oggmux_add_kate_end(oggmux_state &state, int stream_index, double time) {
  BC_ASSERT(stream_index >= 0 && static_cast<size_t>(stream_index) < state.kate_streams.size());
  oggmux_kate_stream &stream = state.kate_streams[stream_index];
  owned_ogg_packet end;
  const int result = kate_ogg_encode_finish(stream, static_cast<float>(time), end.packet);
  if (result < 0) {
    std::fprintf(stderr, "Failed to encode kate end packet at %f: %d\n", time, result);
    return;
  }
  if (recording_packets(state)) {
    const auto ms = static_cast<int64_t>(std::floor(static_cast<float>(1000.0 * time + 0.5)));
    // The end packet has no length of its own, but after an earlier event its start is moved back
    // to that event's end.
    record_kate_packet(stream, end.packet, ms, ms);
  }
  ogg_stream_packetin(&stream.ko, &end.packet);
}
