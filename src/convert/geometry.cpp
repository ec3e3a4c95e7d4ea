#include "convert/geometry.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "job/conversion_plan.h"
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

void sizes_from_options(const conversion_options &options, video_plan &video, int w, int h, int cw,
                        int ch) {
  double input_ratio = static_cast<double>(w) / h;
  if (video.picture_width && !video.picture_height)
    video.picture_height = made_even_down(static_cast<int>(video.picture_width / input_ratio));
  else if (video.picture_height && !video.picture_width)
    video.picture_width = made_even_down(static_cast<int>(input_ratio * video.picture_height));
  bool cropped = options.crop_top || options.crop_bottom || options.crop_left || options.crop_right;
  if (cropped && !video.picture_height) video.picture_height = ch;
  if (cropped && !video.picture_width) video.picture_width = cw;
}

// --max_size: the largest picture of the input's display aspect inside the box.
void fit_bounding_box(const conversion_options &options, video_plan &video, int cw, int ch,
                      AVRational &sar) {
  if (sar.num && sar.den) {
    ch = static_cast<int>(ch * (static_cast<float>(sar.den) / static_cast<float>(sar.num)));
    sar = AVRational{1, 1};
  }
  if (video.frame_aspect.num == 0) video.frame_aspect = AVRational{cw, ch};
  double aspect = av_q2d(video.frame_aspect);
  if (cw > ch && options.max_size_height >= options.max_size_width / aspect) {
    video.picture_width = options.max_size_width;
    video.picture_height = made_even_up(static_cast<int>(options.max_size_width / aspect));
  } else {
    video.picture_height = options.max_size_height;
    video.picture_width = made_even_up(static_cast<int>(aspect * options.max_size_height));
  }
}

// --no-upscaling: never larger than the input. An unknown display aspect is
// taken as the input's own width to height.
void limit_to_input_size(video_plan &video, int w, int h, AVRational dar) {
  if (dar.num <= 0 || dar.den <= 0) dar = AVRational{w, h};
  if (video.picture_height && video.picture_height > h) {
    video.picture_width = static_cast<int>(static_cast<int64_t>(dar.num) * h / dar.den);
    video.picture_height = h;
  } else if (video.picture_width && video.picture_width > w) {
    video.picture_width = w;
    video.picture_height = static_cast<int>(static_cast<int64_t>(dar.den) * w / dar.num);
  }
  if (av_q2d(video.framerate) > video.input_fps) video.framerate = video.input_rate;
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

AVRational plan_input_rate(const conversion_options &options, video_plan &video,
                           const video_input_facts &facts) {
  AVRational rate;
  AVRational tb = facts.stream_time_base;
  if (options.input_fps.num > 0) {
    rate = options.input_fps;
  } else if (tb.num && tb.den && av_q2d(tb) > 0.001) {
    rate = AVRational{tb.den, tb.num};
  } else {
    rate = decoder_time_base_rate(facts);
  }
  // A real base rate the demuxer could not guess (0/0, 0/1) caps nothing.
  if (is_valid_rate(facts.real_base_rate) && av_q2d(rate) > av_q2d(facts.real_base_rate))
    rate = facts.real_base_rate;
  video.input_rate = rate;
  video.input_fps = av_q2d(rate);
  return rate;
}

std::string plan_geometry(const conversion_options &options, video_plan &video,
                          const video_input_facts &facts, bool quiet) {
  const int w = facts.width, h = facts.height;
  const int cw = w - options.crop_left - options.crop_right;
  const int ch = h - options.crop_top - options.crop_bottom;
  float fa = 0.0f;

  sizes_from_options(options, video, w, h, cw, ch);

  AVRational dar = reduced(static_cast<int64_t>(w) * facts.stream_sar.num,
                           static_cast<int64_t>(h) * facts.stream_sar.den, ASPECT_LIMIT);
  AVRational sar = (facts.stream_sar.num && av_cmp_q(facts.stream_sar, facts.codec_sar) != 0)
                       ? facts.stream_sar
                       : facts.codec_sar;
  if (facts.codec_sar.num)
    dar = reduced(static_cast<int64_t>(w) * facts.codec_sar.num,
                  static_cast<int64_t>(h) * facts.codec_sar.den, ASPECT_LIMIT);

  apply_preset_size_rule(options, video, w, h, video.input_fps, sar);

  if (video.frame_aspect.num != 0) {
    int pw = video.picture_height ? video.picture_width : w;
    int ph = video.picture_height ? video.picture_height : h;
    video.pixel_aspect = reduced(static_cast<int64_t>(video.frame_aspect.num) * ph,
                               static_cast<int64_t>(video.frame_aspect.den) * pw, ASPECT_LIMIT);
    fa = static_cast<float>(av_q2d(video.frame_aspect));
  }

  if (options.max_size_width > 0) fit_bounding_box(options, video, cw, ch, sar);

  if (options.no_upscaling) limit_to_input_size(video, w, h, dar);

  if (sar.num && video.frame_aspect.num == 0) {
    video.pixel_aspect = sar;
    if (video.picture_height) {
      // The chosen sample aspect (the stream's whenever the stream has one) scaled
      // by the resize; a stream without its own ratio keeps the codec's.
      video.pixel_aspect = reduced(static_cast<int64_t>(sar.num) * cw * video.picture_height,
                                 static_cast<int64_t>(sar.den) * ch * video.picture_width, 10000);
      fa = aspect_value(video.pixel_aspect, video.picture_width, video.picture_height);
    } else {
      fa = aspect_value(video.pixel_aspect, w, h);
    }
  }
  if (options.user_pixel_aspect.num > 0) {
    video.pixel_aspect = options.user_pixel_aspect;
    fa = video.picture_height ? aspect_value(video.pixel_aspect, video.picture_width, video.picture_height)
                            : aspect_value(video.pixel_aspect, w, h);
  }

  std::string report;
  if (!quiet && video.pixel_aspect.den != 0 && fa != 0.0f) {
    report += formatted("  Pixel Aspect Ratio: %.2f/1 ",
                        static_cast<float>(av_q2d(video.pixel_aspect)));
    report += formatted("  Frame Aspect Ratio: %.2f/1\n", fa);
  }
  if (!quiet && options.deinterlace == 1) report += "  Deinterlace: on\n";

  video.color_space = theora_color_space(facts.primaries, video.color_space);
  plan_frame_size(video, w, h);
  return report;
}

void plan_frame_size(video_plan &video, int in_w, int in_h) {
  if (video.picture_width == 0) video.picture_width = in_w;
  if (video.picture_height == 0) video.picture_height = in_h;
  video.frame_width = (video.picture_width + 15) & ~0xF;
  video.frame_height = (video.picture_height + 15) & ~0xF;
  // At the left edge: decoders that crop only at aligned left offsets (FFmpeg's)
  // would otherwise show the padding left of the picture.
  video.frame_x_offset = 0;
  // At the top edge, all the padding below the picture: the frame's height is a
  // multiple of 16, so its top lies on the 16-row grid of Theora's macroblocks
  // and the picture's rows fall on blocks as they did in a block-coded source.
  // Measured across content the smallest output at the best PSNR-Y
  // (docs/PLACEMENT.md); centred it was 1.5-5.7% larger.
  video.frame_y_offset = 0;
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

std::string resize_report_line(const conversion_options &options, const video_plan &video, int in_w,
                               int in_h) {
  const int cw = in_w - options.crop_left - options.crop_right;
  const int ch = in_h - options.crop_top - options.crop_bottom;
  bool cropped = options.crop_top || options.crop_bottom || options.crop_left || options.crop_right;
  bool resized = video.picture_width != cw || video.picture_height != ch;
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
    std::snprintf(part, sizeof part, " => %dx%d", video.picture_width, video.picture_height);
    line += part;
  }
  return line + "\n";
}

std::string framerate_report_line(const video_plan &video) {
  if (video.framerate.num <= 0 || av_cmp_q(video.framerate, video.input_rate) == 0) return {};
  return formatted("  Resample Framerate: %0.3f => %0.3f\n", video.input_fps, av_q2d(video.framerate));
}

int theora_color_space(int primaries, int current) {
  if (primaries == AVCOL_PRI_BT470M) return 1;
  if (primaries == AVCOL_PRI_BT470BG) return 2;
  return current;
}

video_plan start_video_plan(const conversion_options &options) {
  video_plan video;
  video.picture_width = options.picture_width;
  video.picture_height = options.picture_height;
  video.frame_aspect = options.frame_aspect;
  video.framerate = options.framerate;
  return video;
}
