// The segment path plans its output frames from the packets alone where they
// time the pictures as the decoder would: that plan must be the one decoding
// gives, picture for picture, and so must the file. Each input is converted
// twice in segments (planned by packets where the program chooses them, and
// by decoding as the environment can force it), and the two plans and files
// are compared; the inputs are those people bring (transport streams with
// B-frames and open GOPs, MP4, Matroska with a variable rate, a transport
// stream whose timestamps wrap), with and without a start time.

#include <algorithm>
#include <iterator>
#include <sstream>

#include "../faults/stream_damage.h"
#include "convert_fixtures.h"
#include "markers.h"

namespace {

std::string vfr_matroska() {
  // Pictures dropped in an irregular pattern: the stream's timestamps, not a
  // rate, place them.
  return make_fixture("plan_vfr.mkv", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-t", "12", "-vf",
                                       "select='not(eq(mod(n,7),3))*not(eq(mod(n,11),5))'", "-fps_mode", "vfr",
                                       "-c:v", "libx264", "-bf", "2", "-g", "40", "-f", "matroska"});
}

// H.264 with open GOPs: after a seek the first B-frames refer to pictures
// before the keyframe.
std::string h264_open_gop_ts() {
  return make_fixture("plan_open_gop.ts",
                      {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-t", "12", "-c:v", "libx264", "-bf",
                       "3", "-g", "30", "-x264-params", "open-gop=1:scenecut=0", "-f", "mpegts"});
}

// MPEG-2 in MPEG-TS whose timestamps wrap (2^33 ticks) after 3 s.
std::string wrapped_ts() {
  const std::string source = make_fixture(
      "plan_wrap_source.ts", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100", "-t", "8", "-c:v", "mpeg2video", "-q:v",
                              "4", "-g", "25", "-bf", "2", "-c:a", "mp2", "-shortest", "-f", "mpegts"});
  const std::string path = test_dir() + "/wrapped.ts";
  std::vector<uint8_t> bytes = bytes_of(read_file(source));
  const double wrap_seconds = static_cast<double>(TS_WRAP) / TS_CLOCK;
  EXPECT_GT(move_pes_timestamps(bytes, pes_streams::both, 3.0, 8.0, wrap_seconds - 3.0), 0);
  write_file(path, text_of(bytes));
  return path;
}

// A recording that begins inside a GOP, as a capture of a broadcast does: the
// first pictures refer to pictures it does not hold, and the first B-frames
// after its first keyframe are shown before it.
std::string captured_from_inside_a_gop(const std::string &source, const std::string &name) {
  const std::string whole = read_file(source);
  constexpr size_t TS_PACKET = 188;
  const size_t cut = whole.size() / 3 / TS_PACKET * TS_PACKET;
  const std::string path = test_dir() + "/" + name;
  write_file(path, whole.substr(cut));
  return path;
}

std::string mpeg2_capture() { return captured_from_inside_a_gop(mpeg2_transport_stream(), "mpeg2_capture.ts"); }
std::string h264_capture() { return captured_from_inside_a_gop(h264_open_gop_ts(), "h264_capture.ts"); }

struct plan_case {
  const char *name;
  std::string (*make)();
  bool by_packets;  // the plan the program is to choose
};

void PrintTo(const plan_case &c, std::ostream *os) { *os << c.name; }

const plan_case plan_cases[] = {
    {"h264_ts_bframes", h264_transport_stream, true},
    {"h264_mp4", h264_mp4, true},
    {"mpeg2_ts_open_gops", mpeg2_transport_stream, true},
    {"h264_ts_open_gops", h264_open_gop_ts, true},
    {"vfr_matroska", vfr_matroska, true},
    {"wrapped_ts", wrapped_ts, true},
    {"mpeg2_ts_captured_inside_a_gop", mpeg2_capture, true},
    {"h264_ts_captured_inside_a_gop", h264_capture, true},
    // Pictures without a timestamp of their own: planned by decoding.
    {"mpeg2_program_stream", mpeg2_program_stream, false},
    {"mpeg4_avi", mpeg4_mp3_avi, false},
};

struct planned_run {
  std::string how;    // the trace's first line
  std::string plan;   // the rest: one line per planned picture
  std::string bytes;  // the output file
};

planned_run run_planned(const std::string &dir, const std::string &input, const std::vector<std::string> &options,
                        bool force_decoding, const std::string &name) {
  const std::string trace = dir + "/" + name + ".plan", out = dir + "/" + name + ".ogv";
  std::vector<std::string> args{"--serial", "1000", "--threads", "4", "-K", "16"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {input, "-o", out});
  std::vector<std::string> environment{"BRINDLECASTER_PLAN_TRACE=" + trace};
  if (force_decoding) environment.push_back("BRINDLECASTER_PLAN_BY=decoding");
  const run_result r = run_program_with_env(args, environment);
  EXPECT_EQ(r.status, 0) << r.err;
  planned_run run;
  std::istringstream lines(read_file(trace));
  std::getline(lines, run.how);
  run.plan.assign(std::istreambuf_iterator<char>(lines), {});
  run.bytes = read_file(out);
  return run;
}

size_t lines_of(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class PicturePlan : public testing::TestWithParam<plan_case> {};

TEST_P(PicturePlan, PacketsPlanWhatDecodingPlans) {
  const std::string dir = test_dir();
  // Made after the test's folder (a damaged input is written into it).
  const std::string input = GetParam().make();
  const std::vector<std::vector<std::string>> cuts = {{}, {"-s", "2"}, {"-s", "1.1"}, {"-s", "3.3", "-e", "7.5"}};
  for (size_t i = 0; i < cuts.size(); i++) {
    const std::vector<std::string> &cut = cuts[i];
    SCOPED_TRACE(testing::PrintToString(cut));
    const planned_run chosen = run_planned(dir, input, cut, false, "chosen" + std::to_string(i));
    const planned_run decoded = run_planned(dir, input, cut, true, "decoded" + std::to_string(i));
    EXPECT_EQ(chosen.how, GetParam().by_packets ? "planned by packets" : "planned by decoding");
    EXPECT_EQ(decoded.how, "planned by decoding");
    // At least a few seconds of pictures, in more than one segment.
    EXPECT_GT(lines_of(decoded.plan), 40u);
    EXPECT_EQ(chosen.plan, decoded.plan);
    EXPECT_TRUE(chosen.bytes == decoded.bytes) << "the files differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PicturePlan, testing::ValuesIn(plan_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
