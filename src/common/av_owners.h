#pragma once
// RAII owners for the media library's objects. Each deleter calls the library's
// own release function, so a reset() or going out of scope frees exactly once.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "common/descriptor_io.h"

// A context that reads through an I/O context of the program's own leaves
// that to its owner: a descriptor reader goes with the context here (other
// readers have owners of their own).
struct input_context_closer {
  void operator()(AVFormatContext *c) const {
    AVIOContext *own_io = c && (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr;
    avformat_close_input(&c);
    if (is_descriptor_io(own_io)) descriptor_io_free(own_io);
  }
};
struct codec_context_freer {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct frame_freer {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct packet_freer {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct sws_freer {
  void operator()(SwsContext *c) const { sws_freeContext(c); }
};
struct swr_freer {
  void operator()(SwrContext *c) const { swr_free(&c); }
};
struct av_buffer_freer {
  void operator()(void *p) const { av_free(p); }
};

using input_context_ptr = std::unique_ptr<AVFormatContext, input_context_closer>;
using codec_context_ptr = std::unique_ptr<AVCodecContext, codec_context_freer>;
using frame_ptr = std::unique_ptr<AVFrame, frame_freer>;
using packet_ptr = std::unique_ptr<AVPacket, packet_freer>;
using sws_context_ptr = std::unique_ptr<SwsContext, sws_freer>;
using swr_context_ptr = std::unique_ptr<SwrContext, swr_freer>;
using av_buffer_ptr = std::unique_ptr<uint8_t, av_buffer_freer>;
