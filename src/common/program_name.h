#pragma once
// The program as its outputs name it.

#include "common/version.h"

// The ENCODER comment of every stream the program writes.
inline constexpr const char *ENCODER_NAME = "brindlecaster-" BRINDLECASTER_VERSION;
