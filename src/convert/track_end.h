#pragma once
// How far a media track of the pass is on its way to its end.

struct track_end {
  bool eos = false;         // no more input for it (end of input or its limit)
  bool done = false;        // its last packet went to the encoder
  bool drain_sent = false;  // its decoder was asked for what it still holds
};
