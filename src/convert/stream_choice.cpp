#include "convert/stream_choice.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/fatal.h"

#include "job/convert_job.h"

namespace {

// The stream an option asks for, and how messages name its kind.
struct requested_stream {
  int number;  // -1: none asked for
  AVMediaType type;
  const char *kind;    // "audio"
  const char *option;  // "--audiostream"
};

// An attached picture (cover art of a music file) is a still image that comes
// as one packet, not a video stream: it counts as a stream of no type here.
AVMediaType stream_type(const AVFormatContext &context, int index) {
  const AVStream &stream = *context.streams[index];
  if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) return AVMEDIA_TYPE_UNKNOWN;
  return stream.codecpar->codec_type;
}

// The input's streams of a type, as a message lists them ("1, 3").
std::string streams_of_type(const AVFormatContext &context, AVMediaType type) {
  std::string list;
  for (int i = 0; i < static_cast<int>(context.nb_streams); i++)
    if (stream_type(context, i) == type) list += (list.empty() ? "" : ", ") + std::to_string(i);
  return list;
}

// A stream asked for on the command line: taken when it has the right type
// (whatever --noaudio or --novideo say), automatic selection otherwise. A
// number beyond the input's streams is refused, with the streams it could be.
void take_requested_stream(const AVFormatContext &context, const requested_stream &request,
                           int &chosen, bool quiet) {
  const int requested = request.number;
  if (requested < 0) return;
  if (requested >= static_cast<int>(context.nb_streams)) {
    const std::string others = streams_of_type(context, request.type);
    const std::string choice = others.empty()
                                   ? std::string("it has no ") + request.kind + " stream"
                                   : std::string("its ") + request.kind + " streams are " + others;
    fatal("Invalid value `%d' for %s: the input has no stream %d; %s.\n", requested,
          request.option, requested, choice.c_str());
  }
  if (stream_type(context, requested) == request.type) {
    chosen = requested;
    if (!quiet) std::fprintf(stderr, "  Using stream #0.%d as %s input\n", requested, request.kind);
  } else {
    std::fprintf(stderr, "  The selected stream is not %s, falling back to automatic selection\n",
                 request.kind);
  }
}

}  // namespace

void choose_streams(convert_job &job, bool quiet) {
  const AVFormatContext &context = *job.context;
  take_requested_stream(context, {job.audiostream, AVMEDIA_TYPE_AUDIO, "audio", "--audiostream"},
                        job.audio_index, quiet);
  take_requested_stream(context, {job.videostream, AVMEDIA_TYPE_VIDEO, "video", "--videostream"},
                        job.video_index, quiet);
  for (int i = 0; i < static_cast<int>(context.nb_streams); i++) {
    AVMediaType type = stream_type(context, i);
    if (type == AVMEDIA_TYPE_VIDEO && job.video_index == -1 && !job.disable_video)
      job.video_index = i;
    if (type == AVMEDIA_TYPE_AUDIO && job.audio_index == -1 && !job.disable_audio)
      job.audio_index = i;
  }
}

namespace {

// The library's own buffers, with a note when memory ran out for one. Called
// on the decoder's threads too: the flag is atomic.
int get_buffer_noting_memory(AVCodecContext *decoder, AVFrame *frame, int flags) {
  const int result = avcodec_default_get_buffer2(decoder, frame, flags);
  if (result == AVERROR(ENOMEM)) static_cast<memory_failure_flag *>(decoder->opaque)->store(true);
  return result;
}

// This library version still asks whether a buffer callback may run on the
// decoder's threads (later ones take it as given), and warns when not told.
void say_callbacks_are_thread_safe(AVCodecContext &decoder) {
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  decoder.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#else
  (void)decoder;
#endif
}

}  // namespace

codec_context_ptr open_decoder(const AVStream &stream, int threads, memory_failure_flag *memory_failed) {
  const AVCodec *codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return nullptr;
  codec_context_ptr decoder(avcodec_alloc_context3(codec));
  if (!decoder) fatal_out_of_memory("opening a decoder");
  if (avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
  decoder->pkt_timebase = stream.time_base;
  decoder->thread_count = threads;
  if (memory_failed) {
    decoder->opaque = memory_failed;
    decoder->get_buffer2 = get_buffer_noting_memory;
    say_callbacks_are_thread_safe(*decoder);
  }
  const int opened = avcodec_open2(decoder.get(), codec, nullptr);
  // Memory, or the threads of the decoder (which need memory for their
  // stacks), ran out: no reason to leave the stream out.
  if (opened == AVERROR(ENOMEM) || opened == AVERROR(EAGAIN)) fatal_out_of_memory("opening a decoder");
  if (opened < 0) return nullptr;
  return decoder;
}
