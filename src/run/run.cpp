#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/frontend_events.h"
#include "console/progress_line.h"
#include "console/terminal.h"
#include "common/interrupt.h"
#include "common/json.h"
#include "common/warning.h"
#include "convert/convert.h"
#include "media_report/media_report.h"
#include "job/conversion_options.h"
#include "job/pass_input.h"
#include "run/help_text.h"
#include "run/input_open.h"
#include "run/options.h"
#include "run/output_name.h"
#include "run/output_target.h"
#include "run/run_settings.h"
#include "run/staged_output.h"
#include "subtitles/subtitles.h"
#include "oggmux/oggmux.h"

namespace {

// What the run keeps besides the multiplexer and its own settings: the
// options, the two-pass statistics (open for the whole run) and what the
// last pass did.
struct run_records {
  conversion_options options;
  file_ptr twopass_file;
  pass_outcome last_pass;
  // --webvtt: the side files written under temporary names, renamed with the
  // output (removed with the records when the run fails).
  std::vector<std::unique_ptr<staged_output>> webvtt_files;
  std::vector<std::string> webvtt_names;
};

// -n found the output: nothing is converted, and the run ends with status 0.
struct output_exists {};

// --dry-run reached the point where the output would be opened: its name is
// known, and the run ends with status 0 having written nothing.
struct dry_run_finished {};

// Options that do nothing without others are said, and the run goes on.
void warn_about_options_without_effect(const oggmux_state &mux, const run_settings &settings) {
  if (settings.skeleton_version_given && !mux.settings.with_skeleton)
    warn(mux.frontend, WARNING_COLON, "--skeleton-version has no effect with --no-skeleton.");
  if (!settings.index_option_given.empty() && !seek_index_wanted(mux.settings))
    warn(mux.frontend, WARNING_COLON, "%s has no effect without a keyframe index (%s).",
         settings.index_option_given.c_str(),
         !mux.settings.with_skeleton        ? "--no-skeleton"
         : mux.settings.without_seek_index ? "--no-seek-index"
                                           : "--skeleton-version 3 writes one only with --seek-index");
}

// Checks that combine options, in the order they are made; every failure is fatal.
void check_option_combination(const oggmux_state &mux, run_settings &settings) {
  if (mux.settings.with_seek_index && !mux.settings.with_skeleton)
    fatal("ERROR: Cannot use --no-skeleton and --seek-index options together!\n");
  warn_about_options_without_effect(mux, settings);
  if (settings.info_mode && settings.dry_run)
    fatal("Cannot use --info and --dry-run options together: --dry-run names the output of a conversion.\n");
  if (settings.info_mode && !settings.output_given) {
    settings.output_name = "-";
    settings.output_given = true;
  }
  // The lines and the Ogg data would mix on one stream.
  if (mux.frontend == stdout && !settings.info_mode && settings.output_given &&
      names_standard_output(settings.output_name))
    fatal("--frontend writes its lines on standard output, where -o - writes the Ogg data: "
          "use --frontendfile <file> with -o -.\n");
}

void check_settings(conversion_options &options, const run_settings &settings) {
  if (!settings.output_given) fatal("You have to specify an output file with -o output.ogv.\n");
  if (options.end_time > 0 && options.start_time >= options.end_time)
    fatal("End time has to be bigger than start time.\n");
  if (options.keyint == 0) options.keyint = settings.two_pass != two_pass_mode::none ? 256 : 64;
  if (options.soft_target) {
    if (options.video_bitrate <= 0)
      fatal("Soft rate target (--soft-tagret) requested without a bitrate (-V).\n");
    if (options.video_quality == -1) options.video_quality = 0;
  } else if (options.video_quality == -1) {
    options.video_quality = options.video_bitrate > 0 ? 0 : static_cast<int>(std::rint(37.8));
  }
  if (options.buf_delay > 0 && options.video_bitrate == 0)
    fatal("Buffer delay can only be used with target bitrate (-V).\n");
}

bool writes_output(const run_settings &settings) {
  return settings.two_pass != two_pass_mode::first_pass_only || settings.info_mode;
}

// The plain message of a refusal to write a file over the input.
std::string same_file_message(const char *kind, const std::string &path) {
  return "\n" + std::string(kind) + " `" + path +
         "' is the same file as the input; not writing over it.\n";
}

// Refuses, before anything is opened for writing, an output that is the input
// (a derived name is checked once it is known).
void refuse_output_over_input(const run_settings &settings) {
  if (!writes_output(settings) || settings.output_name.empty() ||
      !output_is_input(settings.input_name, settings.output_name))
    return;
  throw fatal_error::with_frontend_line(
      same_file_message("Output file", settings.output_name),
      frontend_bad_file_line("Output file is the same file as the input."));
}

// The other files a run writes, by the word their refusal names them with.
struct written_file {
  const char *kind;  // "Two-pass file"
  std::string path;  // empty = not written
};

// Refuses, before it is opened, a file the options name that is the input.
void refuse_file_over_input(const run_settings &settings, const written_file &file) {
  if (file.path.empty() || !file_is_input(settings.input_name, file.path)) return;
  throw fatal_error::with_frontend_line(
      same_file_message(file.kind, file.path),
      frontend_bad_file_line(std::string(file.kind) + " is the same file as the input."));
}

// The refusals of every file the run writes, and the opening of the front-end
// file and the two-pass file in between, so that a refusal reaches the front-end
// file once that is known to be no danger.
void check_and_open_written_files(run_records &records, oggmux_state &mux,
                                  const run_settings &settings) {
  refuse_file_over_input(settings, {"Front-end file", settings.frontend_file});
  open_frontend_file(mux, settings);
  refuse_output_over_input(settings);
  refuse_file_over_input(settings, {"Two-pass file", settings.two_pass == two_pass_mode::first_pass_only
                                                        ? settings.twopass_name
                                                        : std::string()});
  refuse_file_over_input(settings, {"Process id file", settings.pid_file});
  records.twopass_file = open_twopass_file(settings);
}

void write_pid_file(const std::string &pid_file) {
  if (pid_file.empty()) return;
  if (FILE *f = std::fopen(pid_file.c_str(), "w")) {
    std::fprintf(f, "%i", static_cast<int>(getpid()));
    std::fclose(f);
  }
}

// Why the input could not be opened, as far as the file system tells: it is
// missing, a folder, unreadable, empty, or in no format the media library
// knows. Names that are no plain path (a protocol, "pipe:"), and inputs read
// with -f, keep the message that covers every cause.
std::string unopened_input_message(const run_settings &settings) {
  const std::string &name = settings.input_name;
  const std::string quoted = "`" + name + "'";
  const std::string any_cause = "\nFile " + quoted + " does not exist or has an unknown format.\n";
  const size_t colon = name.find(':');
  if (settings.forced_format || (colon != std::string::npos && name.find('/') > colon))
    return any_cause;
  struct stat facts {};
  if (stat(name.c_str(), &facts) != 0)
    return errno == ENOENT ? "\nFile " + quoted + " does not exist.\n" : any_cause;
  if (S_ISDIR(facts.st_mode)) return "\nFile " + quoted + " is a folder, not a media file.\n";
  if (access(name.c_str(), R_OK) != 0)
    return "\nFile " + quoted + " cannot be read: " + std::strerror(errno) + "\n";
  if (!S_ISREG(facts.st_mode)) return any_cause;
  if (facts.st_size == 0) return "\nFile " + quoted + " is empty.\n";
  return "\nFile " + quoted + " has an unknown format.\n";
}

// An input that cannot be opened or decoded: a front-end gets its bad-file
// line; --info writes its report of the bad file in place of the message.
[[noreturn]] void fail_bad_input(const oggmux_state &mux, const run_settings &settings,
                                 const std::string &message) {
  const char *name = settings.input_name.c_str();
  if (mux.frontend) throw fatal_error::with_frontend_line(message, bad_file_line(name));
  if (!settings.info_mode) throw fatal_error(message);
  print_info_report(stdout, nullptr, name);
  throw fatal_error(message).without_console_message();
}

// The output could not be opened: why, in the plain message (the front-end's
// bad-file line keeps its words; its failed result carries the cause).
[[noreturn]] void fail_unopened_output(const run_settings &settings, int error) {
  throw fatal_error::with_frontend_line(
      "\nUnable to open output file `" + settings.output_name +
          "': " + std::strerror(error != 0 ? error : EIO) + "\n",
      frontend_bad_file_line("Unable to open output file."));
}

// Whether a regular file (or a link to one) has the name: what -n keeps.
bool is_existing_regular_file(const std::string &name) {
  struct stat facts {};
  return !names_standard_output(name) && stat(name.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

// Opens the output of the run; -n stops at an existing file.
FILE *open_run_output(run_settings &settings, staged_output &output) {
  if (settings.output_name == "-") settings.output_name = "/dev/stdout";
  if (settings.no_overwrite && is_existing_regular_file(settings.output_name)) throw output_exists{};
  errno = 0;
  FILE *file = output.open(settings.output_name);
  if (!file) fail_unopened_output(settings, errno);
  return file;
}

// Opens the output for a pass that writes it (in the set-up of the first pass
// that leads to it; the final pass of --two-pass finds it open): a derived
// name takes its extension now that the output's content is known, and is
// refused over the input.
void open_pass_output(oggmux_state &mux, run_settings &settings, staged_output &output,
                      const output_content &content) {
  if (mux.output_file) return;
  if (!writes_output(settings)) {
    if (settings.dry_run) throw dry_run_finished{};
    return;
  }
  output_content named = content;
  named.skeleton_named = settings.skeleton_named;
  if (!settings.output_derived_from.empty()) {
    settings.output_name = derive_output_name(settings.output_derived_from, settings.input_name,
                                              output_extension(named));
    refuse_output_over_input(settings);
  }
  if (opus_stream_alone(named) && names_opus_file(settings.output_name)) oggmux_leave_out_skeleton(mux);
  if (settings.dry_run) throw dry_run_finished{};
  oggmux_use_output(mux, open_run_output(settings, output), settings.output_name);
  if (!mux.frontend && !mux.settings.quiet) write_console_text(format_output_line(settings.output_name));
}

[[noreturn]] void write_info_report(const AVFormatContext *input,
                                    run_settings &settings, staged_output &output) {
  if (settings.input_is_pipe) {
    write_console_text("can not analize input, not seekable\n");
    end_process(0);
  }
  FILE *report = open_run_output(settings, output);
  print_info_report(report, input, settings.input_name.c_str());
  errno = 0;
  bool written = std::fflush(report) == 0 && !std::ferror(report);
  int error = errno;
  if (report != stdout && std::fclose(report) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && !output.commit(settings.no_overwrite)) {
    if (errno == EEXIST && settings.no_overwrite) throw output_exists{};
    written = false;
    error = errno;
  }
  if (!written)
    fatal("\nError writing output file `%s': %s\n", settings.output_name.c_str(),
          std::strerror(error != 0 ? error : EIO));
  end_process(0);
}

// The media library's own warnings (probing an Ogg file it finds odd) look like
// failures of the report: --info keeps only its errors. --quiet keeps its
// warnings and errors, and drops its input listing with the rest.
void set_media_library_messages(const oggmux_state &mux, const run_settings &settings) {
  if (settings.info_mode) av_log_set_level(AV_LOG_ERROR);
  else if (mux.settings.quiet) av_log_set_level(AV_LOG_WARNING);
}

void print_notice(const oggmux_state &mux, const char *text) {
  if (!mux.settings.quiet) write_console_text(text);
}

void print_pass_notices(const conversion_options &options, oggmux_state &mux) {
  if (options.disable_audio) print_notice(mux, "  [audio disabled].\n");
  if (options.disable_video) print_notice(mux, "  [video disabled].\n");
  if (options.disable_subtitles) print_notice(mux, "  [subtitles disabled].\n");
  if (options.disable_metadata) print_notice(mux, "  [metadata disabled].\n");
  if (!options.sync) print_notice(mux, "  Ignore A/V Sync from input container.\n");
}

// Before the work of a pass: ends the line of the pass before and starts the
// pass's clock. The output is named when it is opened.
void announce_pass(oggmux_state &mux) {
  if (!mux.frontend && !mux.settings.quiet) write_console_text(oggmux_finish_progress(mux));
  oggmux_start_progress(mux);
}

// Size of the output when it is a regular file (not a pipe or a terminal); -1 otherwise.
int64_t regular_file_size(const std::string &name) {
  struct stat facts{};
  if (stat(name.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return -1;
  return facts.st_size;
}

// Seconds of media converted: the longer track.
double converted_duration(const oggmux_state &mux) { return written_media_time(mux); }

// After the work: ends the progress line and sums the run up. The analysis pass
// of --first-pass writes no output and gets no summary.
void print_run_summary(oggmux_state &mux, const run_settings &settings) {
  if (mux.frontend || mux.settings.quiet) return;
  write_console_text(oggmux_finish_progress(mux));
  if (settings.two_pass == two_pass_mode::first_pass_only) return;
  run_summary summary;
  summary.output_bytes = regular_file_size(settings.output_name);
  summary.duration = converted_duration(mux);
  summary.has_video = oggmux_has_track_of(mux, media_kind::video);
  summary.has_audio = oggmux_has_track_of(mux, media_kind::audio);
  summary.video_kbps = oggmux_kbps_of(mux, media_kind::video);
  summary.audio_kbps = oggmux_kbps_of(mux, media_kind::audio);
  summary.elapsed = mux.progress.run_elapsed();
  write_console_text(format_summary(summary, stderr_terminal_width()));
}

void set_expected_duration(const conversion_options &options, AVFormatContext &input, oggmux_state &mux) {
  oggmux_set_input_size(mux, input.pb ? avio_size(input.pb) : -1);
  if (input.duration == AV_NOPTS_VALUE) return;
  if (options.end_time != 0) oggmux_set_duration(mux, options.end_time - options.start_time);
  else oggmux_set_duration(mux, input.duration / 1000000.0 - options.start_time);
}

// A file the final pass wrote and closed, with something in it, kept beside
// the target as NAME.partial.EXT (the target stays as it was); its name, or
// empty when none is kept (an output written in place ends where it stopped).
std::string keep_partial_output(const run_records &records, const oggmux_state &mux,
                                staged_output &output) {
  const bool converted = records.last_pass.frames > 0 || records.last_pass.samples > 0;
  if (!output.staged() || mux.output_file || mux.pass == encoding_pass::analysis || !converted)
    return "";
  return output.keep_as_partial();
}

// After a signal: the file is kept as NAME.partial.EXT.
[[noreturn]] void fail_interrupted(const run_records &records, const oggmux_state &mux,
                                   staged_output &output) {
  const std::string partial = keep_partial_output(records, mux, output);
  if (!partial.empty())
    fatal("\nInterrupted by signal; what was converted is kept in `%s'.\n", partial.c_str());
  fatal("\nInterrupted by signal; the output ends where the input stopped.\n");
}

// A pass that ended early with its file complete (a segment the workers could
// not encode): the file is kept as after a signal, and the cause is told.
[[noreturn]] void fail_cut_short(const run_records &records, const oggmux_state &mux,
                                 staged_output &output, const std::string &cause) {
  const std::string partial = keep_partial_output(records, mux, output);
  if (!partial.empty())
    fatal("%sWhat was converted is kept in `%s'.\n", cause.c_str(), partial.c_str());
  fatal("%s", cause.c_str());
}

// A start time the container's duration shows to lie past the end of the
// input: nothing would be converted, so nothing is opened for writing. (An
// input of unknown duration finds out at the end, check_something_converted.)
void check_start_within_input(const conversion_options &options, const AVFormatContext &input) {
  const int64_t duration = input.duration;
  if (options.start_time <= 0 || duration == AV_NOPTS_VALUE || duration <= 0) return;
  const double length = static_cast<double>(duration) / AV_TIME_BASE;
  if (options.start_time < length) return;
  fatal("\nNothing converted: the start time (%s) lies past the end of the input (%s).\n",
        format_position(options.start_time).c_str(), format_position(length).c_str());
}

// Nothing converted: no picture and no sample came (the start time lies past
// the end of an input of unknown duration, or no packet decoded). A file
// output is then removed; one written in place (a pipe, standard output),
// which holds the headers and the end of every track, stays valid.
void check_something_converted(const pass_outcome &pass, const oggmux_state &mux) {
  if (mux.pass == encoding_pass::analysis || pass.frames > 0 || pass.samples > 0) return;
  fatal("\nNothing converted: the input has no picture or sample after the start time.\n");
}

// The WebVTT side files of the final pass, beside a regular output file, each
// under a temporary name until the output takes its name.
void stage_webvtt_files(run_records &records, const oggmux_state &mux, const run_settings &settings,
                        const staged_output &output) {
  const std::vector<webvtt_track> &tracks = records.last_pass.subtitle_texts;
  if (!records.options.webvtt || mux.pass == encoding_pass::analysis) return;
  if (tracks.empty()) {
    warn(mux.frontend, WARNING_COLON, "--webvtt: the output has no subtitle track; no WebVTT file written.");
    return;
  }
  if (!output.staged()) {
    warn(mux.frontend, WARNING_COLON,
         "--webvtt writes its files beside an output file only; no WebVTT file written.");
    return;
  }
  const std::vector<std::string> names = webvtt_file_names(settings.output_name, tracks);
  for (size_t i = 0; i < tracks.size(); ++i) {
    auto file = std::make_unique<staged_output>();
    FILE *stream = file->open(names[i]);
    if (!stream) fatal("\nUnable to open WebVTT file `%s': %s\n", names[i].c_str(), std::strerror(errno));
    records.webvtt_files.push_back(std::move(file));
    const std::string text = webvtt_text(tracks[i].cues);
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (std::fclose(stream) != 0 || !written)
      fatal("\nUnable to write WebVTT file `%s': %s\n", names[i].c_str(), std::strerror(errno));
    records.webvtt_names.push_back(names[i]);
  }
}

// The side files take their names right after the output.
void commit_webvtt_files(run_records &records, const oggmux_state &mux) {
  for (size_t i = 0; i < records.webvtt_files.size(); ++i) {
    if (!records.webvtt_files[i]->commit(false))
      fatal("\nUnable to give the WebVTT file its name `%s': %s\n", records.webvtt_names[i].c_str(),
            std::strerror(errno));
    if (!mux.frontend && !mux.settings.quiet)
      write_console_note("  WebVTT subtitles: %s\n", records.webvtt_names[i].c_str());
  }
}

// One pass over the input; a failure ends the run as a fatal_error.
void run_pass(run_records &records, oggmux_state &mux, run_settings &settings,
                     capture_options &capture, input_file &input, staged_output &output) {
  const conversion_options &options = records.options;
  records.last_pass = pass_outcome{};
  prepare_capture_options(capture, options, settings);
  input.hold(settings);
  input_context_ptr context;
  const open_result opened = open_input(context, settings, capture, input);
  if (opened != open_result::ok && interrupt_requested()) fail_interrupted(records, mux, output);
  switch (opened) {
  case open_result::cannot_open: fail_bad_input(mux, settings, unopened_input_message(settings));
  case open_result::cannot_probe: fail_bad_input(mux, settings, "\nUnable to decode input.\n");
  case open_result::ok: break;
  }
  pass_input lent;
  lent.context = context.get();
  lent.twopass_file = &records.twopass_file;
  lent.source_hash = options.source_hash;
  if (!options.disable_oshash)
    lent.source_hash = oshash_text(input.held() ? descriptor_oshash(input.descriptor())
                                                : source_oshash(settings.input_name.c_str()));
  if (settings.info_mode) write_info_report(context.get(), settings, output);

  bool second_of_two = settings.two_pass == two_pass_mode::both && mux.pass == encoding_pass::final_pass;
  if (!mux.frontend && !second_of_two && !mux.settings.quiet)
    av_dump_format(context.get(), 0, settings.input_name.c_str(), 0);
  print_pass_notices(options, mux);
  check_start_within_input(options, *context);
  set_expected_duration(options, *context, mux);
  announce_pass(mux);
  lent.open_again = [&settings, &capture, &input] { return open_input_again(settings, capture, input); };
  lent.change_since_opened = [&input] { return input.change_since_opened(); };
  records.last_pass = convert(options, mux.pass, lent, mux, [&](const output_content &content) {
    open_pass_output(mux, settings, output, content);
  });
  context.reset();
  if (interrupt_requested()) fail_interrupted(records, mux, output);
  if (!records.last_pass.cut_short_by.empty())
    fail_cut_short(records, mux, output, records.last_pass.cut_short_by);
  check_something_converted(records.last_pass, mux);
  stage_webvtt_files(records, mux, settings, output);
}

void close_frontend(oggmux_state &mux) {
  if (mux.frontend == stdout || mux.frontend == stderr) std::fflush(mux.frontend);
  else std::fclose(mux.frontend);
  oggmux_use_frontend(mux, nullptr);
}

// The front-end's success line: the output, its size in bytes (null when it is
// no regular file) and the seconds converted. The analysis pass of
// --first-pass writes no output.
void print_ok_result(const oggmux_state &mux, const run_settings &settings) {
  const bool output = settings.two_pass != two_pass_mode::first_pass_only;
  write_frontend_ok(mux.frontend, output ? std::optional(settings.output_name) : std::nullopt,
                    output ? regular_file_size(settings.output_name) : -1,
                    std::max(converted_duration(mux), 0.0));
}

// The end of a run that -n kept from converting: no failure.
int finish_skipped(run_records &records, oggmux_state &mux, const run_settings &settings) {
  const std::string message = "Output `" + settings.output_name + "' exists; not converting.";
  write_console_text(message + "\n");
  if (!settings.pid_file.empty()) unlink(settings.pid_file.c_str());
  records.twopass_file.reset();
  if (mux.frontend) {
    write_frontend_skipped(mux.frontend, settings.output_name, message);
    close_frontend(mux);
  }
  return 0;
}

// The end of a dry run: the name of the output the run would write (as the
// ok result would give it), or none for --first-pass, which writes none.
int finish_dry_run(run_records &records, oggmux_state &mux, const run_settings &settings) {
  const bool output = writes_output(settings);
  const std::string name = settings.output_name == "-" ? "/dev/stdout" : settings.output_name;
  records.twopass_file.reset();
  if (mux.frontend) {
    write_frontend_dry_run(mux.frontend, output ? std::optional(name) : std::nullopt);
    close_frontend(mux);
  } else if (output) {
    std::printf("%s\n", name.c_str());
  }
  return 0;
}

// The written file takes the output's name only now that everything else of
// the run has gone well.
int finish_run(run_records &records, oggmux_state &mux, const run_settings &settings,
               staged_output &output) {
  if (!mux.frontend && !mux.settings.quiet) write_console_text(oggmux_finish_progress(mux));
  if (!settings.pid_file.empty()) unlink(settings.pid_file.c_str());
  if (records.twopass_file && !close_file(records.twopass_file))
    fatal("Unable to write to two-pass data file.\n");
  if (!output.commit(settings.no_overwrite)) {
    if (errno == EEXIST && settings.no_overwrite) return finish_skipped(records, mux, settings);
    fatal("\nUnable to give the output file its name `%s': %s\n", settings.output_name.c_str(),
          std::strerror(errno));
  }
  print_run_summary(mux, settings);
  commit_webvtt_files(records, mux);
  if (mux.frontend) {
    print_ok_result(mux, settings);
    close_frontend(mux);
  }
  return 0;
}

// The message as one line of text: without the line breaks around it.
std::string one_line(std::string message) {
  const size_t first = message.find_first_not_of("\n ");
  if (first == std::string::npos) return "";
  const size_t last = message.find_last_not_of("\n ");
  message = message.substr(first, last - first + 1);
  std::replace(message.begin(), message.end(), '\n', ' ');
  return message;
}

// The one place a failure is told: its message on standard error, or the
// line it has for a front-end; then the front-end's stream ends with a result
// object that says why, and names the partial file a signal left.
int fail_run(oggmux_state &mux, const fatal_error &failure, const staged_output &output) {
  if (mux.frontend && !failure.frontend_line().empty())
    write_frontend_line(mux.frontend, failure.frontend_line());
  else if (failure.has_console_message())
    write_console_text(failure.what());
  if (mux.frontend) {
    write_frontend_failed(mux.frontend, one_line(failure.what()), output.partial_path());
    close_frontend(mux);
  }
  return 1;
}

// The tests' way to compare the two ways of planning pictures.
void read_planning_from_environment(conversion_options &options) {
  const char *by = std::getenv("BRINDLECASTER_PLAN_BY");
  options.plan_by_decoding = by && std::string_view(by) == "decoding";
  if (const char *trace = std::getenv("BRINDLECASTER_PLAN_TRACE")) options.plan_trace_path = trace;
}

int run(run_records &records, oggmux_state &mux, run_settings &settings, staged_output &output,
        int argc, char **argv) {
  // Codecs and formats register themselves; capture devices must be asked for.
  avdevice_register_all();
  if (argc == 1) print_usage();

  oggmux_set_defaults(mux);

  parse_options(argc, argv, records.options, mux, settings);
  read_planning_from_environment(records.options);
  oggmux_configure(mux, settings.mux);
  records.options.two_pass = settings.two_pass;
  check_option_combination(mux, settings);
  set_media_library_messages(mux, settings);
  assign_names(settings, std::vector<std::string>(argv + optind, argv + argc));
  check_settings(records.options, settings);
  check_and_open_written_files(records, mux, settings);
  if (!settings.dry_run) write_pid_file(settings.pid_file);
  install_interrupt_handlers();

  capture_options capture;
  input_file input;
  try {
    for (const encoding_pass pass : passes_of(settings.two_pass)) {
      oggmux_start_pass(mux, pass);
      run_pass(records, mux, settings, capture, input, output);
    }
  } catch (const output_exists &) {
    return finish_skipped(records, mux, settings);
  } catch (const dry_run_finished &) {
    return finish_dry_run(records, mux, settings);
  }
  return finish_run(records, mux, settings, output);
}

}  // namespace

int brindlecaster_main(int argc, char **argv) {
  // The run's own records, handed down to every pass.
  run_records records;
  oggmux_state mux;
  run_settings settings;
  // Its temporary file, if any, goes unless the run committed or kept it.
  staged_output output;
  try {
    return run(records, mux, settings, output, argc, argv);
  } catch (const fatal_error &failure) {
    return fail_run(mux, failure, output);
  } catch (const std::bad_alloc &) {
    // Memory ran out where no caller could say what for: said as such, not as
    // another error and not as a crash.
    return fail_run(mux, fatal_error("\nOut of memory.\n"), output);
  }
}
