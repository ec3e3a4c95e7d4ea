#pragma once
// What an input stream's disposition says about its role in the output.

extern "C" {
#include <libavformat/avformat.h>
}

#include "skeleton/track_roles.h"

// The flags of the stream that change its Skeleton role: hearing impaired,
// captions.
stream_disposition disposition_of(const AVStream &stream);
