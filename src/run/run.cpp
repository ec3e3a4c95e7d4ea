#include "run/run.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include "common/fatal.h"
#include "convert/convert.h"
#include "media_report/media_report.h"
#include "run/convert_job.h"
#include "run/help_text.h"
#include "run/input_open.h"
#include "run/metadata_import.h"
#include "run/options.h"
#include "run/output_name.h"
#include "run/output_target.h"
#include "run/run_settings.h"
#include "theorautils/oggmux.h"

namespace {

// Checks that combine options, in the order they are made; every failure is fatal.
void check_option_combination(const oggmux_state &mux, run_settings &settings) {
  if (mux.with_seek_index && !mux.with_skeleton)
    fatal("ERROR: Cannot use --no-skeleton and --seek-index options together!\n");
  if (settings.info_mode && !settings.output_given) {
    settings.output_name = "-";
    settings.output_given = true;
  }
}

void check_settings(convert_job &job, const oggmux_state &mux, const run_settings &settings) {
  if (!settings.output_given) fatal("You have to specify an output file with -o output.ogv.\n");
  if (job.end_time > 0 && job.start_time >= job.end_time)
    fatal("End time has to be bigger than start time.\n");
  if (job.keyint == 0) job.keyint = mux.twopass ? 256 : 64;
  if (job.soft_target) {
    if (job.video_bitrate <= 0)
      fatal("Soft rate target (--soft-tagret) requested without a bitrate (-V).\n");
    if (job.video_quality == -1) job.video_quality = 0;
  } else if (job.video_quality == -1) {
    job.video_quality = job.video_bitrate > 0 ? 0 : static_cast<int>(std::rint(37.8));
  }
  if (job.buf_delay > 0 && job.video_bitrate == 0)
    fatal("Buffer delay can only be used with target bitrate (-V).\n");
}

bool writes_output(const oggmux_state &mux, const run_settings &settings) {
  return mux.twopass != 1 || settings.info_mode;
}

// Refuses, before anything is opened for writing, an output that is the input.
bool refuse_output_over_input(const oggmux_state &mux, const run_settings &settings) {
  if (!writes_output(mux, settings) || !output_is_input(settings.input_name, settings.output_name))
    return false;
  if (mux.frontend)
    std::fprintf(mux.frontend,
                 "{\"code\": \"badfile\", \"error\":\"Output file is the same file as the input.\"}\n");
  else
    std::fprintf(stderr, "\nOutput file `%s' is the same file as the input; not writing over it.\n",
                 settings.output_name.c_str());
  return true;
}

void write_pid_file(const std::string &pid_file) {
  if (pid_file.empty()) return;
  if (FILE *f = std::fopen(pid_file.c_str(), "w")) {
    std::fprintf(f, "%i", static_cast<int>(getpid()));
    std::fclose(f);
  }
}

void report_bad_input(const oggmux_state &mux, const run_settings &settings,
                      const char *plain_message) {
  if (mux.frontend)
    print_info_report(mux.frontend, nullptr, settings.input_name.c_str());
  else if (settings.info_mode)
    print_info_report(stdout, nullptr, settings.input_name.c_str());
  else
    std::fprintf(stderr, plain_message, settings.input_name.c_str());
}

void report_unopened_output(const oggmux_state &mux, const run_settings &settings) {
  if (mux.frontend)
    std::fprintf(mux.frontend, "{\"code\": \"badfile\", \"error\":\"Unable to open output file.\"}\n");
  else
    std::fprintf(stderr, "\nUnable to open output file `%s'.\n", settings.output_name.c_str());
}

[[noreturn]] void write_info_report(convert_job &job, oggmux_state &mux,
                                    const run_settings &settings) {
  if (settings.input_is_pipe) {
    std::fputs("can not analize input, not seekable\n", stderr);
    end_process(0);
  }
  if (!mux.output_file) {
    report_unopened_output(mux, settings);
    end_process(1);
  }
  print_info_report(mux.output_file, job.context.get(), settings.input_name.c_str());
  if (mux.output_file != stdout) std::fclose(mux.output_file);
  mux.output_file = nullptr;
  end_process(0);
}

void print_pass_notices(convert_job &job, oggmux_state &mux) {
  if (job.disable_audio) std::fputs("  [audio disabled].\n", stderr);
  if (job.disable_video) std::fputs("  [video disabled].\n", stderr);
  if (job.disable_subtitles) std::fputs("  [subtitles disabled].\n", stderr);
  if (job.disable_metadata) std::fputs("  [metadata disabled].\n", stderr);
  else import_input_metadata(mux, job.context.get());
  if (!job.sync) std::fputs("  Ignore A/V Sync from input container.\n", stderr);
}

void set_expected_duration(const convert_job &job, oggmux_state &mux) {
  mux.input_size = job.context->pb ? avio_size(job.context->pb) : -1;
  if (job.context->duration == AV_NOPTS_VALUE) return;
  mux.duration = job.context->duration / 1000000.0 - job.start_time;
  if (job.end_time != 0) mux.duration = job.end_time - job.start_time;
}

// One pass over the input; false when the run must end with status 1.
bool run_pass(convert_job &job, oggmux_state &mux, run_settings &settings,
              capture_options &capture) {
  prepare_capture_options(capture, job, settings);
  switch (open_input(job, settings, capture)) {
  case open_result::cannot_open:
    report_bad_input(mux, settings, "\nFile `%s' does not exist or has an unknown format.\n");
    return false;
  case open_result::cannot_probe:
    report_bad_input(mux, settings, "\nUnable to decode input.\n");
    return false;
  case open_result::ok: break;
  }
  if (!job.disable_oshash) mux.source_hash = oshash_text(source_oshash(settings.input_name.c_str()));
  if (settings.output_name == "-") settings.output_name = "/dev/stdout";
  if (writes_output(mux, settings)) {
    // The analysis pass of --two-pass leaves its (unwritten) output open; the
    // final pass starts the file again.
    if (mux.output_file && mux.output_file != stdout) std::fclose(mux.output_file);
    mux.output_file = open_output_file(settings.output_name);
  }
  if (settings.info_mode) write_info_report(job, mux, settings);

  bool second_of_two = mux.twopass == 3 && mux.passno == 2;
  if (!mux.frontend && !second_of_two)
    av_dump_format(job.context.get(), 0, settings.input_name.c_str(), 0);
  print_pass_notices(job, mux);
  job.first_pts = AV_NOPTS_VALUE;
  if (mux.twopass != 1 && !mux.output_file) {
    report_unopened_output(mux, settings);
    return false;
  }
  set_expected_duration(job, mux);
  convert(job);
  job.context.reset();
  convert_job_release(job, mux.passno);
  return true;
}

int finish_run(oggmux_state &mux, const run_settings &settings) {
  if (!mux.frontend) std::fputs("\n", stderr);
  if (!settings.pid_file.empty()) unlink(settings.pid_file.c_str());
  if (mux.twopass_file) {
    std::fclose(mux.twopass_file);
    mux.twopass_file = nullptr;
  }
  if (mux.frontend) {
    std::fprintf(mux.frontend, "{\"result\": \"ok\"}\n");
    if (mux.frontend == stdout || mux.frontend == stderr) std::fflush(mux.frontend);
    else std::fclose(mux.frontend);
    mux.frontend = nullptr;
  }
  return 0;
}

}  // namespace

int brindlecaster_main(int argc, char **argv) {
  convert_job job;
  // Codecs and formats register themselves; capture devices must be asked for.
  avdevice_register_all();
  if (argc == 1) print_usage();

  oggmux_set_defaults(info);
  th_comment_init(&info.tc);
  vorbis_comment_init(&info.vc);

  run_settings settings;
  parse_options(argc, argv, job, info, settings);
  check_option_combination(info, settings);
  assign_names(settings, std::vector<std::string>(argv + optind, argv + argc));
  check_settings(job, info, settings);
  if (refuse_output_over_input(info, settings)) return 1;
  write_pid_file(settings.pid_file);

  capture_options capture;
  info.passno = info.twopass == 3 ? 1 : info.twopass;
  int last_pass = info.twopass == 3 ? 2 : info.twopass;
  for (; info.passno <= last_pass; ++info.passno) {
    if (!run_pass(job, info, settings, capture)) return 1;
    // A data page written short leaves a damaged output: no success.
    if (info.write_failed) return 1;
  }
  return finish_run(info, settings);
}
