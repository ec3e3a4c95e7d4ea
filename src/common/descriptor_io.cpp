/*
 * Wraps a file descriptor in an AVIOContext that neither uses nor moves the descriptor's own
 * offset. The library calls back for reads and seeks, and both work on the position kept in a
 * small state object behind the opaque pointer. That state and the buffer are allocated on opening
 * and released together with the context.
 */
#include "common/descriptor_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// The media library's usual buffer size for file reads.
constexpr int IO_BUFFER_SIZE = 32768;

struct descriptor_reader {
  int descriptor;
  int64_t position;
};

int read_at_position(void *opaque, uint8_t *buffer, int size) {
  auto *reader = static_cast<descriptor_reader *>(opaque);
  for (;;) {
    const ssize_t n = pread(reader->descriptor, buffer, static_cast<size_t>(size), reader->position);
    // A signal interrupted the call before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    // The library expects its own end code here rather than a count of 0.
    if (n == 0) return AVERROR_EOF;
    reader->position += n;
    return static_cast<int>(n);
  }
}

int64_t file_size(int descriptor) {
  struct stat facts {};
  if (fstat(descriptor, &facts) != 0) return AVERROR(errno);
  return facts.st_size;
}

int64_t move_position(void *opaque, int64_t offset, int whence) {
  auto *reader = static_cast<descriptor_reader *>(opaque);
  // A size query, which must leave the position alone.
  if (whence & AVSEEK_SIZE) return file_size(reader->descriptor);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: base = reader->position; break;
    case SEEK_END: {
      base = file_size(reader->descriptor);
      if (base < 0) return base;
      break;
    }
    default: return AVERROR(EINVAL);
  }
  // Checked before the position changes, so a refused seek has no effect. From the end of a
  // 1000-byte file, offset -100 gives 900 and -1001 is refused.
  if (base + offset < 0) return AVERROR(EINVAL);
  reader->position = base + offset;
  return reader->position;
}

}  // namespace

AVIOContext *descriptor_io_open(int descriptor) {
  auto *reader = static_cast<descriptor_reader *>(av_mallocz(sizeof(descriptor_reader)));
  auto *buffer = static_cast<unsigned char *>(av_malloc(IO_BUFFER_SIZE));
  AVIOContext *io = reader && buffer ? avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, reader,
                                                          read_at_position, nullptr, move_position)
                                     : nullptr;
  // Without a context nothing else owns the two blocks; av_free accepts null if one of them
  // failed.
  if (!io) {
    av_free(buffer);
    av_free(reader);
    return nullptr;
  }
  reader->descriptor = descriptor;
  io->seekable = AVIO_SEEKABLE_NORMAL;
  return io;
}

// The read callback is private to this file, so its address identifies these readers.
bool is_descriptor_io(const AVIOContext *io) { return io && io->read_packet == read_at_position; }

void descriptor_io_free(AVIOContext *io) {
  if (!io) return;
  av_freep(&io->buffer);  // the library may have replaced the buffer it was given
  // The state is reached through the context, so it has to go first.
  av_free(io->opaque);
  avio_context_free(&io);
}
