#include "convert/geometry.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "job/convert_job.h"
#include "convert/preset_size_rule.h"

namespace {

constexpr int64_t ASPECT_LIMIT = 1048576;

AVRational reduced(int64_t num, int64_t den, int64_t limit) {
  AVRational r{0, 1};
  av_reduce(&r.num, &r.den, num, den, limit);
  return r;
}

bool is_valid_rate(AVRational r) { return r.num > 0 && r.den > 0; }

std::string formatted(const char *format, double a, double b = 0.0) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

int made_even_down(int v) { return v - v % 2; }
int made_even_up(int v) { return v + v % 2; }

void sizes_from_options(convert_job &job, int w, int h, int cw, int ch) {
  double input_ratio = static_cast<double>(w) / h;
  if (job.picture_width && !job.picture_height)
    job.picture_height = made_even_down(static_cast<int>(job.picture_width / input_ratio));
  else if (job.picture_height && !job.picture_width)
    job.picture_width = made_even_down(static_cast<int>(input_ratio * job.picture_height));
  bool cropped = job.crop_top || job.crop_bottom || job.crop_left || job.crop_right;
  if (cropped && !job.picture_height) job.picture_height = ch;
  if (cropped && !job.picture_width) job.picture_width = cw;
}

// --max_size: the largest picture of the input's display aspect inside the box.
void fit_bounding_box(convert_job &job, int cw, int ch, AVRational &sar) {
  if (sar.num && sar.den) {
    ch = static_cast<int>(ch * (static_cast<float>(sar.den) / static_cast<float>(sar.num)));
    sar = AVRational{1, 1};
  }
  if (job.frame_aspect.num == 0) job.frame_aspect = AVRational{cw, ch};
  double aspect = av_q2d(job.frame_aspect);
  if (cw > ch && job.max_size_height >= job.max_size_width / aspect) {
    job.picture_width = job.max_size_width;
    job.picture_height = made_even_up(static_cast<int>(job.max_size_width / aspect));
  } else {
    job.picture_height = job.max_size_height;
    job.picture_width = made_even_up(static_cast<int>(aspect * job.max_size_height));
  }
}

// --no-upscaling: never larger than the input. An unknown display aspect is
// taken as the input's own width to height.
void limit_to_input_size(convert_job &job, int w, int h, AVRational dar, AVRational input_rate) {
  if (dar.num <= 0 || dar.den <= 0) dar = AVRational{w, h};
  if (job.picture_height && job.picture_height > h) {
    job.picture_width = static_cast<int>(static_cast<int64_t>(dar.num) * h / dar.den);
    job.picture_height = h;
  } else if (job.picture_width && job.picture_width > w) {
    job.picture_width = w;
    job.picture_height = static_cast<int>(static_cast<int64_t>(dar.den) * w / dar.num);
  }
  if (av_q2d(job.framerate) > job.fps) job.framerate = input_rate;
}

float aspect_value(AVRational pixel_aspect, int width, int height) {
  return static_cast<float>(static_cast<int64_t>(pixel_aspect.num) * width) /
         static_cast<float>(static_cast<int64_t>(pixel_aspect.den) * height);
}

// The rate the decoder's time base and ticks per picture stand for. Before the
// first picture the decoder rarely knows it; the demuxer's real base rate (the
// smallest regular step between pictures) is the same rule, and unlike the
// average it does not count the gaps of a variable-rate stream. A real base
// rate of exactly ticks-per-frame times the average is the field rate of an
// interlaced stream, whose pictures come at the average.
AVRational decoder_time_base_rate(const video_input_facts &facts) {
  if (is_valid_rate(facts.decoder_rate)) return facts.decoder_rate;
  AVRational real = facts.real_base_rate, average = facts.average_rate;
  if (is_valid_rate(real)) {
    bool field_rate = facts.ticks_per_frame > 1 && is_valid_rate(average) &&
                      av_cmp_q(real, av_mul_q(average, AVRational{facts.ticks_per_frame, 1})) == 0;
    return field_rate ? average : real;
  }
  // Neither knows a rate: the average, or the common video rate, so that the
  // Theora header never says 0 or 1/0.
  return is_valid_rate(average) ? average : AVRational{25, 1};
}

}  // namespace

video_input_facts read_video_input_facts(const AVStream &stream, const AVCodecContext &decoder,
                                         bool autorotate) {
  video_input_facts facts;
  facts.width = facts.stored_width = decoder.width;
  facts.height = facts.stored_height = decoder.height;
  facts.stream_time_base = stream.time_base;
  facts.decoder_rate = decoder.framerate;
  facts.real_base_rate = stream.r_frame_rate;
  facts.average_rate = stream.avg_frame_rate;
  facts.ticks_per_frame = decoder.ticks_per_frame;
  facts.stream_sar = stream.sample_aspect_ratio;
  facts.codec_sar = decoder.sample_aspect_ratio;
  // Copied as the integer it is: a corrupt stream can leave any value there, and
  // loading one outside the enumeration's range as the enumeration is undefined.
  static_assert(sizeof facts.primaries == sizeof decoder.color_primaries);
  std::memcpy(&facts.primaries, &decoder.color_primaries, sizeof facts.primaries);
  if (autorotate) turn_upright(facts, stream_rotation(stream));
  return facts;
}

void turn_upright(video_input_facts &facts, picture_rotation rotation) {
  facts.rotation = rotation;
  if (!swaps_sides(rotation)) return;
  std::swap(facts.width, facts.height);
  // An unknown ratio (0/1, 0/0) stays unknown.
  for (AVRational *sar : {&facts.stream_sar, &facts.codec_sar})
    if (sar->num && sar->den) *sar = AVRational{sar->den, sar->num};
}

AVRational plan_input_rate(convert_job &job, const video_input_facts &facts) {
  AVRational rate;
  AVRational tb = facts.stream_time_base;
  if (job.input_fps.num > 0) {
    rate = job.input_fps;
  } else if (tb.num && tb.den && av_q2d(tb) > 0.001) {
    rate = AVRational{tb.den, tb.num};
  } else {
    rate = decoder_time_base_rate(facts);
  }
  // A real base rate the demuxer could not guess (0/0, 0/1) caps nothing.
  if (is_valid_rate(facts.real_base_rate) && av_q2d(rate) > av_q2d(facts.real_base_rate))
    rate = facts.real_base_rate;
  job.fps = av_q2d(rate);
  return rate;
}

std::string plan_geometry(convert_job &job, const video_input_facts &facts,
                          AVRational input_rate, bool quiet) {
  const int w = facts.width, h = facts.height;
  const int cw = w - job.crop_left - job.crop_right;
  const int ch = h - job.crop_top - job.crop_bottom;
  float fa = 0.0f;

  sizes_from_options(job, w, h, cw, ch);

  AVRational dar = reduced(static_cast<int64_t>(w) * facts.stream_sar.num,
                           static_cast<int64_t>(h) * facts.stream_sar.den, ASPECT_LIMIT);
  AVRational sar = (facts.stream_sar.num && av_cmp_q(facts.stream_sar, facts.codec_sar) != 0)
                       ? facts.stream_sar
                       : facts.codec_sar;
  if (facts.codec_sar.num)
    dar = reduced(static_cast<int64_t>(w) * facts.codec_sar.num,
                  static_cast<int64_t>(h) * facts.codec_sar.den, ASPECT_LIMIT);

  apply_preset_size_rule(job, w, h, job.fps, sar);

  if (job.frame_aspect.num != 0) {
    int pw = job.picture_height ? job.picture_width : w;
    int ph = job.picture_height ? job.picture_height : h;
    job.pixel_aspect = reduced(static_cast<int64_t>(job.frame_aspect.num) * ph,
                               static_cast<int64_t>(job.frame_aspect.den) * pw, ASPECT_LIMIT);
    fa = static_cast<float>(av_q2d(job.frame_aspect));
  }

  if (job.max_size_width > 0) fit_bounding_box(job, cw, ch, sar);

  if (job.no_upscaling) limit_to_input_size(job, w, h, dar, input_rate);

  if (sar.num && job.frame_aspect.num == 0) {
    job.pixel_aspect = sar;
    if (job.picture_height) {
      // The chosen sample aspect (the stream's whenever the stream has one) scaled
      // by the resize; a stream without its own ratio keeps the codec's.
      job.pixel_aspect = reduced(static_cast<int64_t>(sar.num) * cw * job.picture_height,
                                 static_cast<int64_t>(sar.den) * ch * job.picture_width, 10000);
      fa = aspect_value(job.pixel_aspect, job.picture_width, job.picture_height);
    } else {
      fa = aspect_value(job.pixel_aspect, w, h);
    }
  }
  if (job.user_pixel_aspect.num > 0) {
    job.pixel_aspect = job.user_pixel_aspect;
    fa = job.picture_height ? aspect_value(job.pixel_aspect, job.picture_width, job.picture_height)
                            : aspect_value(job.pixel_aspect, w, h);
  }

  std::string report;
  if (!quiet && job.pixel_aspect.den != 0 && fa != 0.0f) {
    report += formatted("  Pixel Aspect Ratio: %.2f/1 ",
                        static_cast<float>(av_q2d(job.pixel_aspect)));
    report += formatted("  Frame Aspect Ratio: %.2f/1\n", fa);
  }
  if (!quiet && job.deinterlace == 1) report += "  Deinterlace: on\n";

  job.color_space = theora_color_space(facts.primaries, job.color_space);
  plan_frame_size(job, w, h);
  return report;
}

void plan_frame_size(convert_job &job, int in_w, int in_h) {
  if (job.picture_width == 0) job.picture_width = in_w;
  if (job.picture_height == 0) job.picture_height = in_h;
  job.frame_width = (job.picture_width + 15) & ~0xF;
  job.frame_height = (job.picture_height + 15) & ~0xF;
  // At the left edge: decoders that crop only at aligned left offsets (FFmpeg's)
  // would otherwise show the padding left of the picture.
  job.frame_x_offset = 0;
  // At the top edge, all the padding below the picture: the frame's height is a
  // multiple of 16, so its top lies on the 16-row grid of Theora's macroblocks
  // and the picture's rows fall on blocks as they did in a block-coded source.
  // Measured across content the smallest output at the best PSNR-Y
  // (docs/PLACEMENT.md); centred it was 1.5-5.7% larger.
  job.frame_y_offset = 0;
}

std::string rotation_report_line(picture_rotation rotation) {
  switch (rotation) {
    case picture_rotation::none: return "";
    case picture_rotation::clockwise_90: return "  Rotate: 90 degrees clockwise, as the input asks\n";
    case picture_rotation::half_turn: return "  Rotate: 180 degrees, as the input asks\n";
    case picture_rotation::clockwise_270: return "  Rotate: 90 degrees counterclockwise, as the input asks\n";
  }
  return "";
}

std::string resize_report_line(const convert_job &job, int in_w, int in_h) {
  const int cw = in_w - job.crop_left - job.crop_right;
  const int ch = in_h - job.crop_top - job.crop_bottom;
  bool cropped = job.crop_top || job.crop_bottom || job.crop_left || job.crop_right;
  bool resized = job.picture_width != cw || job.picture_height != ch;
  char part[64];
  std::string line;
  if (cropped || resized) {
    std::snprintf(part, sizeof part, "  Resize: %dx%d", in_w, in_h);
    line += part;
  }
  if (cropped) {
    std::snprintf(part, sizeof part, " => %dx%d", cw, ch);
    line += part;
  }
  if (resized) {
    std::snprintf(part, sizeof part, " => %dx%d", job.picture_width, job.picture_height);
    line += part;
  }
  return line + "\n";
}

std::string framerate_report_line(const convert_job &job, AVRational input_rate) {
  if (job.framerate.num <= 0 || av_cmp_q(job.framerate, input_rate) == 0) return {};
  return formatted("  Resample Framerate: %0.3f => %0.3f\n", job.fps, av_q2d(job.framerate));
}

int theora_color_space(int primaries, int current) {
  if (primaries == AVCOL_PRI_BT470M) return 1;
  if (primaries == AVCOL_PRI_BT470BG) return 2;
  return current;
}
