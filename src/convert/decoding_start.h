#pragma once
// Where reading begins for a start time: decode/decoding_start.h, below the
// pass and the segment workers, which both read that way.

#include "decode/decoding_start.h"
