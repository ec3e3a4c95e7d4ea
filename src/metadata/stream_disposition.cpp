/*
 * Tests two independent bits of FFmpeg's disposition mask, so both flags can be set.
 */
#include "metadata/stream_disposition.h"

stream_disposition disposition_of(const AVStream &stream) {
  stream_disposition d;
  d.hearing_impaired = (stream.disposition & AV_DISPOSITION_HEARING_IMPAIRED) != 0;
  d.captions = (stream.disposition & AV_DISPOSITION_CAPTIONS) != 0;
  return d;
}
