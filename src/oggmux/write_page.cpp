// The one routine through which header, Skeleton and index pages reach the
// output, the place where the output's seekability is found out, and the check
// of every write to the output.

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"

namespace {

// An output opened for appending writes every byte at its end whatever the
// position, so it cannot seek back to rewrite its head.
bool appends(FILE *output) {
  const int flags = fcntl(fileno(output), F_GETFL);
  return flags != -1 && (flags & O_APPEND) != 0;
}

// Decides once, right after the first page, whether the output can seek: a pipe
// or terminal fails ftello or fseeko with ESPIPE, and an output that appends
// only looks as if it could.
void find_out_seekability(oggmux_state &state) {
  const off_t position = ftello(state.output_file);
  errno = 0;
  if (position < 0 || appends(state.output_file) || fseeko(state.output_file, 0, SEEK_SET) != 0) {
    // The seek writes out what is buffered, and that may fail.
    if (std::ferror(state.output_file))
      fail_output_write(state, output_error_code(state.output_file));
    state.output_seekable = 0;
    return;
  }
  state.output_seekable = 1;
  if (fseeko(state.output_file, position, SEEK_SET) != 0)
    fatal("ERROR: failed to seek in seekable output file!?!\n");
}

}  // namespace

void fail_output_write(const oggmux_state &state, int error) {
  // A stream error flag found later may no longer have its errno value.
  fatal("\nError writing output file `%s': %s\n", state.output_name.c_str(),
        std::strerror(error != 0 ? error : EIO));
}

int output_error_code(FILE *output) {
  int error = errno;
  // The error flag may come from a buffered write whose errno value is gone;
  // writing out the buffer again tells the cause.
  errno = 0;
  if (error == 0 && std::fflush(output) != 0) error = errno;
  return error;
}

void write_output(oggmux_state &state, const unsigned char *bytes, size_t length) {
  errno = 0;
  if (std::fwrite(bytes, 1, length, state.output_file) != length ||
      std::ferror(state.output_file))
    fail_output_write(state, output_error_code(state.output_file));
}

void write_page(oggmux_state &state, const ogg_page &page) {
  BC_ASSERT(page.header_len > 0);
  write_output(state, page.header, static_cast<size_t>(page.header_len));
  if (page.body_len > 0) write_output(state, page.body, static_cast<size_t>(page.body_len));
  if (state.output_seekable == MAYBE_SEEKABLE) find_out_seekability(state);
  BC_ASSERT(state.output_seekable == 0 || state.output_seekable == 1);
}

void write_header_page_or_die(oggmux_state &state, ogg_stream_state &stream) {
  ogg_page page;
  if (ogg_stream_pageout(&stream, &page) != 1) fatal("Internal Ogg library error.\n");
  write_page(state, page);
}

void flush_stream_to_output(oggmux_state &state, ogg_stream_state &stream) {
  for (;;) {
    ogg_page page;
    const int result = ogg_stream_flush(&stream, &page);
    if (result < 0) fatal("Internal Ogg library error.\n");
    if (result == 0) return;
    write_page(state, page);
  }
}
