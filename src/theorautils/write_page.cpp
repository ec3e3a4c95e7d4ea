// The one routine through which header, Skeleton and index pages reach the
// output, and the place where the output's seekability is found out.

#include <cstdio>

#include "common/fatal.h"
#include "theorautils/oggmux_internal.h"

namespace {

// Decides once, right after the first page, whether the output can seek: a pipe
// or terminal fails ftello or fseeko with ESPIPE.
void find_out_seekability(oggmux_state &state) {
  const off_t position = ftello(state.output_file);
  if (position < 0 || fseeko(state.output_file, 0, SEEK_SET) != 0) {
    state.output_seekable = 0;
    return;
  }
  state.output_seekable = 1;
  if (fseeko(state.output_file, position, SEEK_SET) != 0)
    fatal("ERROR: failed to seek in seekable output file!?!\n");
}

}  // namespace

void write_page(oggmux_state &state, const ogg_page &page) {
  BC_ASSERT(page.header_len > 0);
  if (std::fwrite(page.header, 1, page.header_len, state.output_file) !=
      static_cast<size_t>(page.header_len))
    fatal("FAILURE: Failed to write page header to disk!\n");
  if (page.body_len > 0 && std::fwrite(page.body, 1, page.body_len, state.output_file) !=
                               static_cast<size_t>(page.body_len))
    fatal("FAILURE: Failed to write page body to disk!\n");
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
