#pragma once
// A media file opened with the media library, its streams probed, for tests
// that read an input as the program's own decoding code does.

#include <string>

#include "common/av_owners.h"

// Null when the file cannot be opened or probed.
input_context_ptr open_probed_input(const std::string &path);
