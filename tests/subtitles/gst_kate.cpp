/*
 * Runs the GStreamer command line tools and turns their text output into numbers and events.
 * Decoding one Kate track takes two sources that must be matched up: the log of the identity
 * element gives the times of each buffer, and the files written by multifilesink give the text.
 * The n-th matching log line belongs to the n-th file. The duration query reads a single line of
 * the discoverer's output instead.
 */
#include "gst_kate.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Example: "0", "01", "02.500000000" gives 0 + 60 + 2.5 = 62.5 seconds.
double clock_seconds(const std::string &h, const std::string &m, const std::string &s) {
  return std::stod(h) * 3600 + std::stod(m) * 60 + std::stod(s);
}

}  // namespace

gst_kate_result gst_decode_kate_track(const std::string &path, uint32_t serial) {
  gst_kate_result result;
  char pad[32];
  // oggdemux names its pads after the serial number in eight hex digits, so serial 9 becomes
  // src_00000009; the "d." picks the element named d in the pipeline.
  std::snprintf(pad, sizeof pad, "d.src_%08x", serial);
  // Beside the file: test_dir() would empty the test's directory.
  const std::string dir = (fs::path(path).parent_path() / ("gst_kate_" + std::to_string(serial))).string();
  // Event files left by an earlier run could otherwise be read as the text of this one.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // identity reports each buffer's times; multifilesink keeps each buffer's text.
  const run_result run = run_command(
      {"gst-launch-1.0", "-v", "filesrc", "location=" + path, "!", "oggdemux", "name=d", pad, "!",
       "katedec", "!", "identity", "silent=false", "!", "multifilesink",
       "location=" + dir + "/event_%05d.txt"});
  result.log = run.out + run.err;
  result.ran = run.status == 0;
  const std::regex chain(
      R"(identity0: last-message = chain .*pts: (\d+):(\d+):([0-9.]+), duration: (\d+):(\d+):([0-9.]+))");
  std::istringstream lines(run.out);
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, chain)) continue;
    decoded_kate_event event;
    event.start = clock_seconds(m[1], m[2], m[3]);
    event.end = event.start + clock_seconds(m[4], m[5], m[6]);
    char name[32];
    // The counter starts at 0 and moves only on a matching line, in step with multifilesink's own
    // numbering.
    std::snprintf(name, sizeof name, "/event_%05zu.txt", n++);
    event.text = read_file(dir + name);
    result.events.push_back(event);
  }
  return result;
}

double gst_duration(const std::string &path) {
  const run_result run = run_command({"gst-discoverer-1.0", path});
  const std::regex duration(R"(Duration: (\d+):(\d+):([0-9.]+))");
  std::smatch m;
  if (run.status != 0 || !std::regex_search(run.out, m, duration)) return -1;
  return clock_seconds(m[1], m[2], m[3]);
}
