#include "convert/stream_choice.h"

#include <cstdio>

#include "job/convert_job.h"

namespace {

// An attached picture (cover art of a music file) is a still image that comes
// as one packet, not a video stream: it counts as a stream of no type here.
AVMediaType stream_type(const AVFormatContext &context, int index) {
  const AVStream &stream = *context.streams[index];
  if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) return AVMEDIA_TYPE_UNKNOWN;
  return stream.codecpar->codec_type;
}

// A stream asked for on the command line: taken when it has the right type;
// a number beyond the input's streams is ignored without a message.
void take_requested_stream(const AVFormatContext &context, int requested, AVMediaType type,
                           int &chosen, const char *kind) {
  if (requested < 0 || requested >= static_cast<int>(context.nb_streams)) return;
  if (stream_type(context, requested) == type) {
    chosen = requested;
    std::fprintf(stderr, "  Using stream #0.%d as %s input\n", requested, kind);
  } else {
    std::fprintf(stderr, "  The selected stream is not %s, falling back to automatic selection\n",
                 kind);
  }
}

}  // namespace

void choose_streams(convert_job &job) {
  const AVFormatContext &context = *job.context;
  take_requested_stream(context, job.audiostream, AVMEDIA_TYPE_AUDIO, job.audio_index, "audio");
  take_requested_stream(context, job.videostream, AVMEDIA_TYPE_VIDEO, job.video_index, "video");
  for (int i = 0; i < static_cast<int>(context.nb_streams); i++) {
    AVMediaType type = stream_type(context, i);
    if (type == AVMEDIA_TYPE_VIDEO && job.video_index == -1 && !job.disable_video)
      job.video_index = i;
    if (type == AVMEDIA_TYPE_AUDIO && job.audio_index == -1 && !job.disable_audio)
      job.audio_index = i;
  }
}

codec_context_ptr open_decoder(const AVStream &stream, int threads) {
  const AVCodec *codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return nullptr;
  codec_context_ptr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
  decoder->pkt_timebase = stream.time_base;
  decoder->thread_count = threads;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}
