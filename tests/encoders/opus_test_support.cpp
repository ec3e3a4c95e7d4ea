/*
 * Makes interleaved 16-bit test signals, encodes them into packets kept in memory, and gives the
 * means to examine the result. The packets from encode_signal can go to decode_with_libopus, which
 * trims the decoded samples back to the input's length, or to write_ogg_opus for outside readers.
 * channel_slots and clearly_loudest_channel work as a pair: as one channel sounds at a time, the
 * loudest channel in a slot shows where that input channel came out.
 */
#include "opus_test_support.h"

#include <ogg/ogg.h>
#include <opus_multistream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <memory>
#include <random>

#include "common/file_owner.h"
#include "convert/audio_convert.h"
#include "ogg_reader.h"

namespace {

constexpr double AMPLITUDE = 12000.0;
// The most samples a packet decodes to: 120 ms at 48 kHz.
constexpr int MAX_PACKET_FRAMES = 5760;

int16_t sine_sample(double hz, int64_t frame, double amplitude) {
  return static_cast<int16_t>(
      std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * frame / OPUS_SAMPLE_RATE)));
}

// Copies the payload, because an ogg_packet holds only a pointer to its bytes and the callers
// reuse the same `out` for the next packet.
kept_packet keep(const opus_packet &out) {
  kept_packet kept;
  kept.bytes.assign(out.packet.packet, out.packet.packet + out.packet.bytes);
  kept.granulepos = out.packet.granulepos;
  kept.start_granule = out.start_granule;
  kept.packetno = out.packet.packetno;
  kept.e_o_s = out.packet.e_o_s != 0;
  return kept;
}

}  // namespace

// Packets are drained after every block, so they are collected in stream order. block_frames must
// be above zero, or the loop over the samples would not advance.
encoded_opus encode_signal(const opus_settings &settings, std::span<const int16_t> samples,
                           size_t block_frames, std::span<const std::string> comments) {
  opus_encoder encoder(settings);
  encoded_opus encoded;
  encoded.channels = encoder.channels();
  encoded.pre_skip = encoder.pre_skip();
  ogg_packet head, tags;
  encoder.headers(comments, head, tags);
  encoded.head.assign(head.packet, head.packet + head.bytes);
  encoded.tags.assign(tags.packet, tags.packet + tags.bytes);
  const size_t step = block_frames * static_cast<size_t>(settings.channels);
  opus_packet out;
  for (size_t at = 0; at < samples.size(); at += step) {
    // The last block may be short: 24017 frames in blocks of 4096 make five full blocks and one of
    // 3537.
    encoder.encode(samples.subspan(at, std::min(step, samples.size() - at)), false);
    while (encoder.next_packet(out)) encoded.packets.push_back(keep(out));
  }
  // The end is sent as an empty block of its own, so an input without samples, which skips the
  // loop above, is still ended.
  encoder.encode({}, true);
  while (encoder.next_packet(out)) encoded.packets.push_back(keep(out));
  return encoded;
}

std::vector<int> program_channel_source(int channels) {
  AVChannelLayout layout = ogg_audio_layout(channels);
  std::vector<int> source = ogg_channel_order(layout);
  av_channel_layout_uninit(&layout);
  return source;
}

// Channel c sounds only in frames c * slot_frames up to the next slot and is zero elsewhere. With
// 2 channels and slots of 9600 there are 19200 frames, and channel 1 plays 80 Hz from frame 9600.
std::vector<int16_t> channel_slots(int channels, int slot_frames) {
  const size_t frames = static_cast<size_t>(channels) * static_cast<size_t>(slot_frames);
  std::vector<int16_t> samples(frames * static_cast<size_t>(channels), 0);
  for (int c = 0; c < channels; c++) {
    // Low enough for an LFE channel, different on each channel.
    const double hz = 60.0 + 20.0 * c;
    for (int64_t i = 0; i < slot_frames; i++) {
      const int64_t frame = static_cast<int64_t>(c) * slot_frames + i;
      samples[static_cast<size_t>(frame * channels + c)] = sine_sample(hz, frame, AMPLITUDE);
    }
  }
  return samples;
}

std::vector<int16_t> music_like(int channels, int frames) {
  constexpr double TONES[] = {110.0, 220.0, 330.0, 440.0, 659.3, 987.8, 1760.0};
  // The fixed seed gives the same signal for the same arguments, so separate encodings can be
  // compared.
  std::mt19937 random(23);
  std::normal_distribution<double> noise(0.0, 600.0);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  for (int64_t i = 0; i < frames; i++) {
    // The tones come and go at different paces, as notes would.
    double sum = 0.0;
    for (size_t t = 0; t < std::size(TONES); t++) {
      // Swings between 0 and 1, at 0.3 Hz for the first tone and 1.32 Hz for the seventh.
      const double envelope = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * (0.3 + 0.17 * t) * i /
                                                   OPUS_SAMPLE_RATE);
      sum += envelope * sine_sample(TONES[t], i, 2500.0);
    }
    // The channels share the tones but each draws its own noise, so they are similar without being
    // identical. The seven tones reach at most 17500; the clamp keeps any noise on top within 16
    // bits before the cast.
    for (int c = 0; c < channels; c++)
      samples[static_cast<size_t>(i * channels + c)] =
          static_cast<int16_t>(std::clamp(std::lround(sum + noise(random)), -32768L, 32767L));
  }
  return samples;
}

std::vector<int16_t> tone(int channels, int frames, double hz) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  for (int64_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++)
      samples[static_cast<size_t>(i * channels + c)] = sine_sample(hz, i, AMPLITUDE);
  return samples;
}

parsed_head parse_opus_head(const std::vector<unsigned char> &bytes) {
  parsed_head head;
  constexpr size_t FIXED_BYTES = 19;
  if (bytes.size() < FIXED_BYTES || std::memcmp(bytes.data(), "OpusHead", 8) != 0) return head;
  head.version = bytes[8];
  head.channels = bytes[9];
  head.pre_skip = read_le16(bytes, 10);
  head.input_rate = read_le32(bytes, 12);
  // The cast restores the sign: bytes 0x00 0xff read as 0xff00, which is -256.
  head.gain = static_cast<int16_t>(read_le16(bytes, 16));
  head.family = bytes[18];
  // Family 0 carries no mapping table, so the header must end here. The coupled count follows from
  // the channels, 0 for mono and 1 for stereo, and the mapping is the identity.
  if (head.family == 0) {
    head.ok = bytes.size() == FIXED_BYTES;
    head.coupled = head.channels - 1;
    for (int c = 0; c < head.channels; c++) head.mapping.push_back(static_cast<unsigned char>(c));
    return head;
  }
  // The table adds two counts and one byte per channel, so six channels need exactly 27 bytes.
  if (bytes.size() != FIXED_BYTES + 2 + static_cast<size_t>(head.channels)) return head;
  head.streams = bytes[19];
  head.coupled = bytes[20];
  head.mapping.assign(bytes.begin() + 21, bytes.end());
  head.ok = true;
  return head;
}

decoded_opus decode_with_libopus(const encoded_opus &encoded) {
  decoded_opus decoded;
  const parsed_head head = parse_opus_head(encoded.head);
  if (!head.ok) {
    decoded.error = "OpusHead unreadable";
    return decoded;
  }
  decoded.channels = head.channels;
  int error = OPUS_OK;
  const std::unique_ptr<OpusMSDecoder, decltype(&opus_multistream_decoder_destroy)> decoder(
      opus_multistream_decoder_create(OPUS_SAMPLE_RATE, head.channels, head.streams, head.coupled,
                                      head.mapping.data(), &error),
      opus_multistream_decoder_destroy);
  if (!decoder) {
    decoded.error = std::string("decoder: ") + opus_strerror(error);
    return decoded;
  }
  std::vector<int16_t> all;
  std::vector<int16_t> pcm(static_cast<size_t>(MAX_PACKET_FRAMES * head.channels));
  for (const kept_packet &packet : encoded.packets) {
    const int frames = opus_multistream_decode(decoder.get(), packet.bytes.data(),
                                               static_cast<opus_int32>(packet.bytes.size()),
                                               pcm.data(), MAX_PACKET_FRAMES, 0);
    // A packet that fails ends the decoding, but the samples before it are still trimmed and
    // returned along with the error.
    if (frames < 0) {
      decoded.error = std::string("packet ") + std::to_string(packet.packetno) + ": " +
                      opus_strerror(frames);
      break;
    }
    all.insert(all.end(), pcm.begin(), pcm.begin() + frames * head.channels);
    decoded.decoded_frames += frames;
  }
  // The last granule position counts the pre-skip too, so it marks the end within all decoded
  // samples. For 649 input frames and a pre-skip of 312 it is 961: two packets decode to 1920
  // frames, and frames 312 to 960 are kept, which is 649.
  const int64_t end = encoded.packets.empty() ? 0 : encoded.packets.back().granulepos;
  const int64_t from = std::min<int64_t>(head.pre_skip, decoded.decoded_frames);
  // Capping `from` first keeps the clamp's bounds in order, even when fewer frames than the
  // pre-skip were decoded.
  const int64_t to = std::clamp<int64_t>(end, from, decoded.decoded_frames);
  decoded.samples.assign(all.begin() + from * head.channels, all.begin() + to * head.channels);
  return decoded;
}

// Measures frames from `from` up to but not including `to`. A range running past the samples is
// cut short, and an empty one gives 0.
double channel_rms(std::span<const int16_t> samples, int channels, int channel, int64_t from,
                   int64_t to) {
  double sum = 0.0;
  int64_t count = 0;
  for (int64_t i = from; i < to && (i + 1) * channels <= static_cast<int64_t>(samples.size()); i++) {
    const double value = samples[static_cast<size_t>(i * channels + channel)];
    sum += value * value;
    count++;
  }
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// Returns -1 unless the loudest channel exceeds every other by more than `margin` times. With a
// margin of 10, a level of 5000 needs the others below 500. Silence on several channels also gives
// -1, while a single channel is always its own loudest.
int clearly_loudest_channel(std::span<const int16_t> samples, int channels, int64_t from,
                            int64_t to, double margin) {
  std::vector<double> rms;
  for (int c = 0; c < channels; c++) rms.push_back(channel_rms(samples, channels, c, from, to));
  const int loudest = static_cast<int>(std::max_element(rms.begin(), rms.end()) - rms.begin());
  for (int c = 0; c < channels; c++)
    if (c != loudest && rms[static_cast<size_t>(c)] * margin >= rms[static_cast<size_t>(loudest)])
      return -1;
  return loudest;
}

void write_ogg_opus(const std::string &path, const encoded_opus &encoded, int serial) {
  const file_ptr file(std::fopen(path.c_str(), "wb"));
  if (!file) return;
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  ogg_page page;
  // Captures `page` by reference, so each call writes whatever page libogg filled last.
  auto write_page = [&] {
    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file.get());
    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file.get());
  };
  // The packet borrows the vector's bytes. libogg copies them in ogg_stream_packetin, so they need
  // to live only until that call.
  auto packet_of = [](const std::vector<unsigned char> &bytes, int64_t packetno) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    packet.packetno = packetno;
    return packet;
  };
  ogg_packet head = packet_of(encoded.head, 0);
  head.b_o_s = 1;
  // Flushing forces a page out however little it holds; ogg_stream_pageout could hold the header
  // back and let later packets share its page.
  ogg_stream_packetin(&stream, &head);
  while (ogg_stream_flush(&stream, &page)) write_page();
  ogg_packet tags = packet_of(encoded.tags, 1);
  ogg_stream_packetin(&stream, &tags);
  while (ogg_stream_flush(&stream, &page)) write_page();
  for (const kept_packet &kept : encoded.packets) {
    ogg_packet packet = packet_of(kept.bytes, kept.packetno);
    packet.granulepos = kept.granulepos;
    packet.e_o_s = kept.e_o_s;
    // Here pages may fill up with several packets, and the flush after the loop writes what
    // remains.
    ogg_stream_packetin(&stream, &packet);
    while (ogg_stream_pageout(&stream, &page)) write_page();
  }
  while (ogg_stream_flush(&stream, &page)) write_page();
  ogg_stream_clear(&stream);
}
