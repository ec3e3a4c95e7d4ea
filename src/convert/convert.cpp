// One encoding pass: the set-up in its fixed order, then the packet loop that
// decodes, keeps the pictures in step with the timestamps, filters and converts,
// and hands pictures, sample blocks and subtitle events to the multiplexer.

#include "convert/convert.h"

#include <algorithm>
#include <cstdio>

#include "common/fatal.h"
#include "convert/audio_convert.h"
#include "convert/correction_tables.h"
#include "convert/encoder_setup.h"
#include "convert/geometry.h"
#include "convert/stream_choice.h"
#include "convert/sync_rule.h"
#include "convert/video_filter.h"
#include "run/convert_job.h"
#include "subtitles/subtitles.h"
#include "theorautils/oggmux.h"

namespace {

// Everything one pass owns; released when the pass ends.
struct pass_state {
  convert_job &job;
  oggmux_state &mux;
  bool analysis = false;  // the first pass of a two-pass encode: video statistics only

  codec_context_ptr video_decoder;
  codec_context_ptr audio_decoder;
  AVStream *video_stream = nullptr;
  AVStream *audio_stream = nullptr;
  AVRational input_rate{0, 1};
  video_filter_chain video;
  audio_converter audio;
  subtitle_stream_tables subtitle_tables;
  frame_ptr picture;  // decoded picture
  frame_ptr samples;  // decoded audio block
  packet_ptr packet;

  bool have_packet = false;  // the last read succeeded
  bool start_reached = true;
  bool video_eos = false, audio_eos = false;
  bool video_done = false, audio_done = false;
  bool video_drain_sent = false, audio_drained = false;
  bool picture_buffered = false;
  // Video packets decoded before the start: their pictures may come out of the
  // decoder's worker threads only after the start was reached.
  bool discarded_video = false;
  bool discarded_positions_known = true;
  int64_t last_discarded_pos = -1;
  int dups = 0;
  end_limits limits;

  pass_state(convert_job &j, oggmux_state &m) : job(j), mux(m), analysis(m.passno == 1) {}

  bool quiet() const { return mux.frontend || (mux.twopass == 3 && mux.passno == 2); }
  bool packet_of(int index) const { return have_packet && index >= 0 && packet->stream_index == index; }
  bool frame_limit_reached() const {
    return limits.frames_needed > 0 && job.frame_count >= limits.frames_needed;
  }
};

void print(const std::string &text) {
  if (!text.empty()) std::fputs(text.c_str(), stderr);
}

frame_ptr new_frame() {
  frame_ptr frame(av_frame_alloc());
  if (!frame) fatal("Out of memory.\n");
  return frame;
}

// --- Set-up --------------------------------------------------------------

void setup_video(pass_state &pass) {
  convert_job &job = pass.job;
  if (job.video_index < 0) return;
  pass.video_stream = job.context->streams[job.video_index];
  pass.video_decoder = open_decoder(*pass.video_stream);
  if (!pass.video_decoder || pass.video_decoder->width <= 0 || pass.video_decoder->height <= 0) {
    pass.video_decoder.reset();
    pass.video_stream = nullptr;
    job.video_index = -1;
    return;
  }
  const AVCodecContext &decoder = *pass.video_decoder;
  video_input_facts facts = read_video_input_facts(*pass.video_stream, decoder);
  pass.input_rate = plan_input_rate(job, facts);
  print(plan_geometry(job, facts, pass.input_rate, pass.quiet()));
  print(pass.video.setup_postprocessing(job, facts.width, facts.height, pass.quiet()));
  pass.video.setup_pictures(job, facts.width, facts.height, decoder.pix_fmt);
  if (!pass.quiet()) print(resize_report_line(job, facts.width, facts.height));
  print(build_correction_tables(job));
  if (!pass.quiet()) print(framerate_report_line(job, pass.input_rate));
}

void setup_audio(pass_state &pass) {
  convert_job &job = pass.job;
  if (job.audio_index < 0) return;
  pass.audio_stream = job.context->streams[job.audio_index];
  const AVCodecParameters &par = *pass.audio_stream->codecpar;
  plan_audio_format(job, par.sample_rate, par.ch_layout.nb_channels);
  pass.audio_decoder = open_decoder(*pass.audio_stream);
  std::string report;
  if (!pass.audio_decoder || pass.audio_decoder->sample_rate <= 0 ||
      pass.audio_decoder->ch_layout.nb_channels <= 0 ||
      !pass.audio.setup(job, *pass.audio_decoder, pass.mux.frontend != nullptr, report)) {
    pass.audio_decoder.reset();
    pass.audio_stream = nullptr;
    job.audio_index = -1;
    return;
  }
  print(report);
}

// Truncated, and held within the timestamp range however far the start lies.
int64_t start_in_microseconds(double start_time) {
  constexpr double LIMIT = 9.2e18;
  return static_cast<int64_t>(std::clamp(start_time * 1000000, -LIMIT, LIMIT));
}

void start_at_start_time(pass_state &pass) {
  convert_job &job = pass.job;
  pass.start_reached = job.start_time == 0.0;
  if (job.start_time != 0.0) {
    // The result is ignored: an input that cannot seek is read from its beginning.
    av_seek_frame(job.context.get(), -1, start_in_microseconds(job.start_time), AVSEEK_FLAG_BACKWARD);
    if (!pass.analysis) skip_subtitles_before_start(job);
  }
}

// Returns false when there is nothing to convert.
bool set_up_pass(pass_state &pass) {
  convert_job &job = pass.job;
  oggmux_state &mux = pass.mux;
  choose_streams(job);
  setup_video(pass);
  setup_audio(pass);
  if (!pass.analysis) setup_subtitle_sources(job, mux, pass.subtitle_tables);
  if (job.video_index == -1 && job.audio_index == -1) {
    std::fprintf(stderr, "No video or audio stream found.\n");
    return false;
  }
  mux.no_video = job.video_index == -1;
  mux.no_audio = job.audio_index == -1;
  pass.video_done = mux.no_video;
  pass.audio_done = mux.no_audio || pass.analysis;
  pass.picture = new_frame();
  pass.samples = new_frame();
  pass.packet.reset(av_packet_alloc());
  if (!pass.packet) fatal("Out of memory.\n");
  if (!mux.no_video) {
    fill_theora_info(mux.ti, job, pass.input_rate);
    configure_theora_encoder(job, mux);
  }
  set_audio_parameters(job, mux);
  if (!pass.analysis) configure_kate_streams(job, mux);
  oggmux_init(mux);
  start_at_start_time(pass);
  if (job.framerate.num > 0) job.fps = av_q2d(job.framerate);  // from here on the output rate
  pass.limits = compute_end_limits(job.start_time, job.end_time, job.fps, job.sample_rate);
  int leading = mux.no_video ? pass.limits.samples_needed : pass.limits.frames_needed;
  if (job.end_time > 0 && leading <= 0) fatal("End time has to be bigger than start time.\n");
  return true;
}

// --- Video ---------------------------------------------------------------

// Decides from the picture's decoding timestamp whether it is kept and how often
// the buffered picture is repeated. Pictures without one (drained at the end,
// or from inputs without decoding timestamps) are kept once.
bool keep_in_step(pass_state &pass, const AVFrame &picture) {
  convert_job &job = pass.job;
  if (!job.sync || picture.pkt_dts == AV_NOPTS_VALUE) return true;
  if (job.first_pts == AV_NOPTS_VALUE) {
    job.first_pts = picture.pkt_dts;
    job.sync_frame_offset = job.frame_count;
  }
  double elapsed = av_q2d(pass.video_stream->time_base) * (picture.pkt_dts - job.first_pts);
  sync_decision decision =
      apply_sync_rule(elapsed, job.frame_count - job.sync_frame_offset, av_q2d(job.output_fps));
  if (decision.drop) return false;
  pass.dups = decision.dups;
  return true;
}

// A picture of a packet before the start is thrown away, however late the
// decoder hands it out. Packet positions tell (they rise in decoding order);
// without them the picture's own timestamp does. When the input ends before
// the start, nothing is encoded.
bool decoded_before_start(const pass_state &pass, const AVFrame &picture) {
  if (!pass.start_reached) return true;
  if (!pass.discarded_video) return false;
  if (pass.discarded_positions_known && picture.pkt_pos >= 0)
    return picture.pkt_pos <= pass.last_discarded_pos;
  int64_t ts = picture.best_effort_timestamp;
  return ts != AV_NOPTS_VALUE &&
         av_q2d(pass.video_stream->time_base) * ts - pass.job.start_time < 0;
}

void hand_over_buffered_picture(pass_state &pass, bool last) {
  convert_job &job = pass.job;
  oggmux_state &mux = pass.mux;
  th_ycbcr_buffer ycbcr;
  pass.video.picture_to_ycbcr(job, ycbcr);
  int dups = pass.dups;
  if (dups > 0) {
    int result = th_encode_ctl(mux.td, TH_ENCCTL_SET_DUP_COUNT, &dups, sizeof dups);
    if (result == TH_EINVAL) {
      // The encoder refuses counts of a keyframe interval or more: repeat by hand.
      for (int i = 0; i < dups; i++) oggmux_add_video(mux, ycbcr, 0);
    } else if (result < 0) {
      dups = 0;  // not repeated, so not counted either
    }
  }
  oggmux_add_video(mux, ycbcr, last);
  if (last) pass.video_done = true;
  job.frame_count += dups + 1;
  if (pass.analysis) mux.video_time = job.frame_count / av_q2d(job.output_fps);
}

// Sends the packet (or, at the end of the input, the drain request) and takes
// every picture the decoder has for it.
void video_step(pass_state &pass) {
  AVCodecContext *decoder = pass.video_decoder.get();
  if (pass.packet_of(pass.job.video_index)) {
    // After a decoding error the rest of the packet is not decoded; pictures the
    // decoder already holds are still taken.
    avcodec_send_packet(decoder, pass.packet.get());
  } else if (pass.video_eos && !pass.have_packet && !pass.video_drain_sent) {
    avcodec_send_packet(decoder, nullptr);
    pass.video_drain_sent = true;
  }
  while (!pass.video_done) {
    pass.dups = 0;
    bool got = avcodec_receive_frame(decoder, pass.picture.get()) >= 0;
    if (got) {
      if (decoded_before_start(pass, *pass.picture) || !keep_in_step(pass, *pass.picture)) {
        av_frame_unref(pass.picture.get());
        continue;  // dropped; the decoder may hold further pictures
      }
      pass.video.filter_picture(pass.job, *pass.picture);
      av_frame_unref(pass.picture.get());
    }
    if (pass.picture_buffered && (got || pass.video_eos))
      hand_over_buffered_picture(pass, pass.video_eos && (pass.frame_limit_reached() || !got));
    if (!got) break;
    pass.video.buffer_picture();
    pass.picture_buffered = true;
  }
}

// Before the start time: decoded (so that decoding can go on from the seek
// point), but thrown away.
void discard_video_packet(pass_state &pass) {
  AVCodecContext *decoder = pass.video_decoder.get();
  pass.discarded_video = true;
  if (pass.packet->pos < 0) pass.discarded_positions_known = false;
  pass.last_discarded_pos = pass.packet->pos;
  if (avcodec_send_packet(decoder, pass.packet.get()) < 0) return;
  while (avcodec_receive_frame(decoder, pass.picture.get()) >= 0) av_frame_unref(pass.picture.get());
}

// --- Audio ---------------------------------------------------------------

// Applies the sample limit and hands the block over. Returns false when the
// audio step ends here.
bool hand_over_audio(pass_state &pass, const int16_t *samples, int frames, bool end) {
  convert_job &job = pass.job;
  if (pass.limits.samples_needed > 0 && job.sample_count + frames > pass.limits.samples_needed) {
    pass.audio_eos = true;
    end = true;
    frames = static_cast<int>(pass.limits.samples_needed - job.sample_count);
    if (frames <= 0) return false;
  }
  oggmux_add_audio(pass.mux, samples, job.channels * frames, frames, end);
  job.sample_count += frames;
  if (end) {
    pass.audio_done = true;
    return false;
  }
  return true;
}

// Takes every block the decoder has. Returns false when the audio step ends;
// the blocks left of the packet are then decoded and discarded, so that the
// decoder takes the next packet.
bool take_audio_blocks(pass_state &pass, bool end, bool &decoded_any) {
  AVCodecContext *decoder = pass.audio_decoder.get();
  bool going_on = true;
  while (avcodec_receive_frame(decoder, pass.samples.get()) >= 0) {
    if (going_on) {
      audio_block block = pass.audio.convert(pass.job, *pass.samples);
      if (block.frames > 0) {
        decoded_any = true;
        going_on = hand_over_audio(pass, block.samples, block.frames, end);
      }
    }
    av_frame_unref(pass.samples.get());
  }
  return going_on;
}

void audio_step(pass_state &pass) {
  bool decoded_any = false;
  if (pass.packet_of(pass.job.audio_index)) {
    if (pass.packet->size > 0) {
      // A decoding error drops the rest of the packet.
      if (avcodec_send_packet(pass.audio_decoder.get(), pass.packet.get()) < 0) return;
      if (!take_audio_blocks(pass, pass.audio_eos, decoded_any)) return;
    }
  } else if (!pass.have_packet && !pass.audio_drained) {
    // The end of the input: what the decoder and the resampler still hold comes
    // before the end mark. A limit already reached (on a block boundary) discards
    // those samples, and the empty end-marked block follows all the same.
    pass.audio_drained = true;
    avcodec_send_packet(pass.audio_decoder.get(), nullptr);
    if (take_audio_blocks(pass, false, decoded_any)) {
      audio_block rest = pass.audio.drain(pass.job);
      if (rest.frames > 0) hand_over_audio(pass, rest.samples, rest.frames, false);
    }
    if (pass.audio_done) return;
    decoded_any = false;
  }
  if (pass.audio_eos && !decoded_any) hand_over_audio(pass, nullptr, 0, true);
}

// --- Subtitles -----------------------------------------------------------

bool is_used_subtitle_packet(const pass_state &pass) {
  if (!pass.have_packet || pass.analysis || pass.job.disable_subtitles) return false;
  int index = pass.packet->stream_index;
  const auto &used = pass.subtitle_tables.stream_used;
  return index >= 0 && index < static_cast<int>(used.size()) && used[index];
}

// --- The loop ------------------------------------------------------------

// Returns false for a packet before the start time, which ends the iteration.
bool reaches_start(pass_state &pass) {
  if (pass.start_reached || !pass.have_packet) return true;
  const AVPacket &packet = *pass.packet;
  if (packet.pts != AV_NOPTS_VALUE) {
    const AVStream *stream = pass.job.context->streams[packet.stream_index];
    double t = av_q2d(stream->time_base) * packet.pts - pass.job.start_time;
    pass.start_reached = t >= 0;
  }
  if (pass.start_reached) return true;
  if (pass.packet_of(pass.job.video_index)) discard_video_packet(pass);
  return false;
}

// The flush may stop waiting for a counterpart page only once every track has
// reached its end: a track that ended at its limit while the other still runs
// must not have its last page written ahead of the other's earlier packets.
int ended_tracks(const pass_state &pass) {
  bool all_ended = (pass.mux.no_audio || pass.analysis || pass.audio_eos) &&
                   (pass.mux.no_video || pass.video_eos);
  return all_ended ? pass.audio_eos + pass.video_eos : 0;
}

// A video track that never got a picture gets its end packet before the pages
// held back for it go out at the end: its one page (time 0) then keeps time order.
void end_video_without_pictures(pass_state &pass) {
  if (pass.analysis || pass.video_done) return;
  oggmux_end_video_without_pictures(pass.mux);
  pass.video_done = true;
}

void run_iteration(pass_state &pass) {
  convert_job &job = pass.job;
  pass.have_packet = av_read_frame(job.context.get(), pass.packet.get()) >= 0;
  if (!pass.have_packet) {
    // A read error is taken as the end of the input.
    if (!pass.mux.no_audio) pass.audio_eos = true;
    if (!pass.mux.no_video) pass.video_eos = true;
  }
  if (!reaches_start(pass)) return;
  if (pass.frame_limit_reached()) pass.video_eos = true;
  if (!pass.video_done && (pass.video_eos || pass.packet_of(job.video_index))) video_step(pass);
  if (!pass.analysis && !pass.audio_done && (pass.audio_eos || pass.packet_of(job.audio_index)))
    audio_step(pass);
  if (is_used_subtitle_packet(pass))
    handle_subtitle_packet(job, job.context->streams[pass.packet->stream_index], pass.packet.get(),
                           pass.mux.frontend);
  if (!pass.analysis && pass.mux.with_kate) feed_subtitle_events(job, pass.mux);
  if (ended_tracks(pass)) end_video_without_pictures(pass);
  oggmux_flush(pass.mux, ended_tracks(pass));
}

void finish_pass(pass_state &pass) {
  convert_job &job = pass.job;
  oggmux_state &mux = pass.mux;
  if (!pass.analysis && !pass.video_done) {
    end_video_without_pictures(pass);
    oggmux_flush(mux, ended_tracks(pass));
  }
  if (!pass.analysis)
    finish_subtitle_tracks(job, mux, pass.subtitle_tables, ended_tracks(pass));
  pass.video_decoder.reset();
  job.audio_resample_ctx.reset();
  pass.audio_decoder.reset();
  if (!pass.analysis && mux.with_seek_index) write_seek_index(mux);
  oggmux_close(mux);
}

}  // namespace

void convert(convert_job &job) {
  pass_state pass(job, info);
  if (!set_up_pass(pass)) return;
  do {
    run_iteration(pass);
    av_packet_unref(pass.packet.get());
  } while (pass.have_packet && !(pass.audio_done && pass.video_done));
  finish_pass(pass);
}
