#pragma once
// Running the built program and making media fixtures at test time.

#include <string>
#include <vector>

struct run_result {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the brindlecaster program with args. Standard input comes from stdin_path
// (or /dev/null when empty).
run_result run_program(const std::vector<std::string> &args, const std::string &stdin_path = "");

// Runs any command (argv[0] looked up on PATH) the same way.
run_result run_command(const std::vector<std::string> &argv, const std::string &stdin_path = "");

// Any command with "NAME=value" entries added to its environment.
run_result run_command_with_env(const std::vector<std::string> &argv,
                                const std::vector<std::string> &environment);

// The program with "NAME=value" entries added to its environment.
run_result run_program_with_env(const std::vector<std::string> &args,
                                const std::vector<std::string> &environment);

// The --threads value of a parallel test where any count above 1 will do:
// BRINDLECASTER_TEST_THREADS when it is set (the ThreadSanitizer job runs the
// parallel tests with 2, 3 and 8, so that the hand-off between the pass and
// the workers meets other schedules), `usual` otherwise.
std::string parallel_threads(const std::string &usual);

// A fresh, empty directory for the current test.
std::string test_dir();

// Makes (once per build tree) a media file with ffmpeg: the arguments are those
// before the output name, e.g. {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1"}.
// Returns the path. Concurrent test processes may ask for the same name safely.
std::string make_fixture(const std::string &name, const std::vector<std::string> &ffmpeg_args);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

// ffprobe helpers on a file: counts decoded video frames / audio samples of the
// first stream of that type (-1 when ffprobe fails).
long long ffprobe_count_frames(const std::string &path);
long long ffprobe_count_audio_samples(const std::string &path);
// oggz-validate: true when it accepts the file.
bool oggz_validate(const std::string &path, std::string *report = nullptr);
