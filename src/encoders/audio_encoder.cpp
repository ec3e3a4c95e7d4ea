/*
 * Maps a codec to the factory of its sound encoder and passes the settings on; a value without a
 * case hits the assertion.
 */
#include "encoders/audio_encoder.h"

#include "common/fatal.h"
#include "encoders/opus_audio_encoder.h"
#include "encoders/vorbis_encoder.h"

std::unique_ptr<audio_encoder> make_audio_encoder(audio_codec codec, audio_encoder_settings settings) {
  switch (codec) {
    case audio_codec::vorbis: return make_vorbis_encoder(settings);
    case audio_codec::opus: return make_opus_audio_encoder(settings);
  }
  BC_ASSERT(!"every audio codec has an encoder");
  return nullptr;
}
