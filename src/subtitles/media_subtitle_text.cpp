// Subtitle files in the text formats of the media library other than SubRip
// (WebVTT, ASS/SSA, MicroDVD, SAMI, ...): the content is probed, demuxed from
// memory and each packet's text taken like that of an input stream.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "common/av_owners.h"
#include "common/console_text.h"
#include "subtitles/subtitle_codecs.h"
#include "subtitles/subtitle_file.h"
#include "subtitles/subtitle_markup.h"
#include "subtitles/subtitle_text.h"
#include "subtitles/subtitles.h"
#include "subtitles/text_encoding.h"

namespace {

constexpr float DEFAULT_EVENT_DURATION = 2.0f;
// The probe looks at the start of the file, as the library's own probe would.
constexpr size_t PROBE_BYTES = 1u << 20;
constexpr int AVIO_BUFFER_SIZE = 32768;

// The demuxers of text subtitle files, SubRip's ("srt") aside, and the closed
// caption ones (SCC, MacCaption), whose packets are screen commands rather than
// timed texts. The list is fixed so that file content never selects a demuxer
// that opens other files or URLs (playlists and the like).
constexpr const char *TEXT_SUBTITLE_DEMUXERS[] = {
    "aqtitle", "ass",      "jacosub",   "lrc",        "microdvd",    "mpl2",
    "mpsub",   "pjs",      "realtext",  "sami",       "stl",         "subviewer",
    "subviewer1", "tedcaptions", "vplayer", "webvtt",
};

bool is_text_subtitle_demuxer(const char *name) {
  return std::any_of(std::begin(TEXT_SUBTITLE_DEMUXERS), std::end(TEXT_SUBTITLE_DEMUXERS),
                     [name](const char *known) { return std::strcmp(known, name) == 0; });
}

// The demuxer the content looks like, when it is one of the list.
const AVInputFormat *probe_text_subtitle_format(const char *filename, std::string_view content) {
  const size_t size = std::min(content.size(), PROBE_BYTES);
  std::vector<unsigned char> buffer(size + AVPROBE_PADDING_SIZE, 0);
  std::memcpy(buffer.data(), content.data(), size);
  AVProbeData probe{};
  probe.filename = filename;
  probe.buf = buffer.data();
  probe.buf_size = static_cast<int>(size);
  int score = 0;
  const AVInputFormat *format = av_probe_input_format3(&probe, 1, &score);
  if (!format || score <= AVPROBE_SCORE_RETRY || !is_text_subtitle_demuxer(format->name))
    return nullptr;
  return format;
}

// Reading position in the content for the library's I/O callbacks.
struct memory_reader {
  std::string_view content;
  size_t position = 0;
};

int read_memory(void *opaque, uint8_t *buffer, int size) {
  auto &reader = *static_cast<memory_reader *>(opaque);
  const size_t left = reader.content.size() - reader.position;
  if (left == 0) return AVERROR_EOF;
  const size_t count = std::min(left, static_cast<size_t>(size));
  std::memcpy(buffer, reader.content.data() + reader.position, count);
  reader.position += count;
  return static_cast<int>(count);
}

int64_t seek_memory(void *opaque, int64_t offset, int whence) {
  auto &reader = *static_cast<memory_reader *>(opaque);
  const auto size = static_cast<int64_t>(reader.content.size());
  if (whence & AVSEEK_SIZE) return size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
  case SEEK_SET: base = 0; break;
  case SEEK_CUR: base = static_cast<int64_t>(reader.position); break;
  case SEEK_END: base = size; break;
  default: return AVERROR(EINVAL);
  }
  if (offset < -base || offset > size - base) return AVERROR(EINVAL);
  reader.position = static_cast<size_t>(base + offset);
  return base + offset;
}

struct io_context_freer {
  void operator()(AVIOContext *io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
using io_context_ptr = std::unique_ptr<AVIOContext, io_context_freer>;

io_context_ptr open_memory_io(memory_reader &reader) {
  auto *buffer = static_cast<unsigned char *>(av_malloc(AVIO_BUFFER_SIZE));
  if (!buffer) return nullptr;
  AVIOContext *io =
      avio_alloc_context(buffer, AVIO_BUFFER_SIZE, 0, &reader, read_memory, nullptr, seek_memory);
  if (!io) av_free(buffer);
  return io_context_ptr(io);
}

// The first subtitle stream whose codec gives text; -1 when there is none or the
// file holds anything but subtitles.
int text_stream_of(const AVFormatContext &input) {
  int chosen = -1;
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVCodecParameters &par = *input.streams[i]->codecpar;
    if (par.codec_type != AVMEDIA_TYPE_SUBTITLE) return -1;
    if (chosen < 0 && is_text_subtitle_codec(par.codec_id)) chosen = static_cast<int>(i);
  }
  return chosen;
}

// Turns the texts of one file into events: as UTF-8 they must be (or are
// scrubbed to be with the ignore flag) like the texts of a SubRip file.
class event_collector {
public:
  event_collector(subtitle_source &source, bool converted, int ignore_non_utf8, FILE *frontend)
      : source_(source), converted_(converted), ignore_non_utf8_(ignore_non_utf8),
        frontend_(frontend) {}

  void add(std::string text, double t0, double t1) {
    if (!converted_ && ignore_non_utf8_) {
      std::optional<std::string> filtered =
          convert_to_utf8("UTF-8", text.c_str(), ignore_non_utf8_, frontend_);
      if (!filtered) return;
      text = std::move(*filtered);
    }
    if (!is_valid_utf8(text)) {
      if (!invalid_text_reported_) {
        report_warning(frontend_, nullptr, 0, "%s: subtitle is not valid UTF-8: %s",
                       source_.filename, text.c_str());
        if (!frontend_) write_console_note("  further invalid subtitles will NOT be flagged\n");
        invalid_text_reported_ = true;
      }
      return;
    }
    drop_carriage_returns(text);
    strip_trailing_newlines(text);
    source_.events.push_back(subtitle_event{std::move(text), t0, t1});
  }

private:
  subtitle_source &source_;
  const bool converted_;
  const int ignore_non_utf8_;
  FILE *const frontend_;
  bool invalid_text_reported_ = false;
};

}  // namespace

int read_media_subtitle_text(subtitle_source &source, std::string_view content, bool converted,
                             int ignore_non_utf8, FILE *frontend) {
  const AVInputFormat *format = probe_text_subtitle_format(source.filename, content);
  if (!format) return -1;
  memory_reader reader{content};
  io_context_ptr io = open_memory_io(reader);
  if (!io) return -1;
  AVFormatContext *opened = avformat_alloc_context();
  if (!opened) return -1;
  opened->pb = io.get();
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure the context is freed by the call itself.
  if (avformat_open_input(&opened, source.filename, format, nullptr) < 0) return -1;
  const input_context_ptr input(opened);
  const int index = text_stream_of(*input);
  if (index < 0) return -1;
  const AVStream *stream = input->streams[index];
  const AVCodecID codec = stream->codecpar->codec_id;
  codec_context_ptr decoder = open_subtitle_text_decoder(*stream->codecpar, stream->time_base);
  if (needs_subtitle_decoder(codec) && !decoder) return -1;

  source.events.clear();
  event_collector events(source, converted, ignore_non_utf8, frontend);
  const double time_base = av_q2d(stream->time_base);
  packet_ptr packet(av_packet_alloc());
  if (!packet) return -1;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
      float duration = packet->duration > 0
                           ? static_cast<float>(static_cast<double>(packet->duration) * time_base)
                           : DEFAULT_EVENT_DURATION;
      std::optional<std::string> text =
          subtitle_packet_text(codec, decoder.get(), *packet, duration);
      const double t0 = static_cast<double>(packet->pts) * time_base;
      if (text) events.add(std::move(*text), t0, t0 + duration);
    }
    av_packet_unref(packet.get());
  }
  return static_cast<int>(source.events.size());
}
