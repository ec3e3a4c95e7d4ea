#pragma once
// Reading a file through a descriptor the run holds: an I/O context of the
// media library's kind that reads with pread at a position of its own, so
// that any number of readers (the pass, the segment workers, each on its own
// thread) share one descriptor without moving each other, and none opens the
// file by its name again.

extern "C" {
#include <libavformat/avio.h>
}

// A reader of the descriptor (not owned; it must outlive the reader), at
// position 0; null when memory runs out.
AVIOContext *descriptor_io_open(int descriptor);

// Whether io is a reader made by descriptor_io_open (null is none).
bool is_descriptor_io(const AVIOContext *io);

// Frees a reader made by descriptor_io_open (null is fine).
void descriptor_io_free(AVIOContext *io);
