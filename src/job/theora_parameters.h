#pragma once
// The settings of a Theora stream and of its encoders, as plain values: the
// conversion plan carries them to the stream's encoder and to every segment
// encoder.

// The stream parameters of a Theora stream: its frame, the picture in it, the
// rates and how it is coded.
struct theora_stream_parameters {
  int frame_width = 0;
  int frame_height = 0;
  int picture_width = 0;
  int picture_height = 0;
  int picture_x = 0;
  int picture_y = 0;
  int fps_numerator = 0;
  int fps_denominator = 1;
  int aspect_numerator = 0;  // pixel aspect; 0/0: unspecified (square)
  int aspect_denominator = 0;
  int color_space = 0;  // a th_colorspace value
  int target_bitrate = 0;
  int quality = 0;
  int keyframe_granule_shift = 6;
};

// How an encoder is tuned beside its stream parameters (the requests of the
// set-up; the stream's own encoder and every segment encoder get the same).
struct theora_tuning {
  int speed_level = -1;  // -1: the encoder's own
  int keyint = 64;
  bool soft_target = false;
  int soft_target_buffer = 0;  // frames of rate buffer for a soft target without --buf-delay
  int buf_delay = -1;          // -1: none asked for
};
