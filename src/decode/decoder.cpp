#include "decode/decoder.h"

#include "common/fatal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

opened_decoder open_stream_decoder(const AVStream &stream) {
  opened_decoder decoder;
  decoder.context = open_decoder(stream, DECODER_THREADS, decoder.memory_failed.get());
  return decoder;
}

int unless_out_of_memory(int result, const char *doing, const memory_failure_flag *noted) {
  if (result == AVERROR(ENOMEM) || (noted && noted->load())) fatal_out_of_memory(doing);
  return result;
}

frame_ptr new_frame() {
  frame_ptr frame(av_frame_alloc());
  if (!frame) fatal("Out of memory.\n");
  return frame;
}
