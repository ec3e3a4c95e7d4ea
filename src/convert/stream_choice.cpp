#include "convert/stream_choice.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/console_text.h"
#include "common/fatal.h"
#include "job/conversion_plan.h"

extern "C" {
#include <libavformat/avformat.h>
}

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
    if (!quiet) write_console_note("  Using stream #0.%d as %s input\n", requested, request.kind);
  } else {
    write_console_note("  The selected stream is not %s, falling back to automatic selection\n",
                 request.kind);
  }
}

}  // namespace

void choose_streams(const AVFormatContext &context, conversion_plan &plan, bool quiet) {
  const conversion_options &options = plan.options;
  take_requested_stream(context, {options.audiostream, AVMEDIA_TYPE_AUDIO, "audio", "--audiostream"},
                        plan.audio_index, quiet);
  take_requested_stream(context, {options.videostream, AVMEDIA_TYPE_VIDEO, "video", "--videostream"},
                        plan.video_index, quiet);
  for (int i = 0; i < static_cast<int>(context.nb_streams); i++) {
    AVMediaType type = stream_type(context, i);
    if (type == AVMEDIA_TYPE_VIDEO && plan.video_index == -1 && !options.disable_video)
      plan.video_index = i;
    if (type == AVMEDIA_TYPE_AUDIO && plan.audio_index == -1 && !options.disable_audio)
      plan.audio_index = i;
  }
}

