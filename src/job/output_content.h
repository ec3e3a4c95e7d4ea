#pragma once
// What the output of a conversion holds, as far as its name tells.

// What decides the extension of a derived output name.
struct output_content {
  bool has_video = false;
  bool has_skeleton = true;
  bool has_kate = false;
  bool opus_audio = false;
  // --skeleton or --seek-index: a Skeleton even where the name would leave it out.
  bool skeleton_named = false;
};
