// --second-pass with statistics that are damaged or come from another input:
// the run stops with a message and status 1 (never a signal), or, where the
// statistics still fit, writes a valid file.

#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "convert/encoder_setup.h"
#include "regression_support.h"

namespace {

const char *const DAMAGED = "Two-pass data file is damaged or does not belong to this input.\n";
constexpr size_t SUMMARY_SIZE = 38;

std::string pictures_avi(const std::string &name, const std::string &seconds) {
  return make_fixture(name, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", seconds,
                             "-c:v", "mpeg4", "-f", "avi"});
}
std::string two_seconds() { return pictures_avi("regress_pass_2s.avi", "2"); }  // 50 pictures
std::string one_second() { return pictures_avi("regress_pass_1s.avi", "1"); }   // 25 pictures

// The first pass's statistics of input, made once per test.
std::string first_pass_of(const std::string &input, const std::string &path) {
  const run_result r = run_program({"--noaudio", "-V", "100", "--first-pass", path, input});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(path);
}

run_result second_pass(const std::string &stats, const std::string &input, const std::string &dir) {
  write_file(dir + "/stats.log", stats);
  return run_program({"--noaudio", "-V", "100", "--second-pass", dir + "/stats.log", "-o",
                      dir + "/out.ogv", input});
}

struct damage_case {
  const char *name;
  std::string (*damage)(std::string good);
};

const damage_case DAMAGE_CASES[] = {
    {"truncated", [](std::string s) { return s.substr(0, 100); }},
    {"truncated_summary", [](std::string s) { return s.substr(0, 20); }},
    {"empty", [](std::string) { return std::string(); }},
    {"zeroed_summary", [](std::string s) { return s.replace(0, SUMMARY_SIZE, SUMMARY_SIZE, '\0'); }},
    // The encoder divided by these.
    {"zero_exponent", [](std::string s) { s[20] = 0; return s; }},
    {"zeroed_records",
     [](std::string s) { return s.replace(SUMMARY_SIZE, std::string::npos, s.size() - SUMMARY_SIZE, '\0'); }},
    {"counts_disagree", [](std::string s) { s[12] = static_cast<char>(s[12] + 1); return s; }},
    {"random_bytes",
     [](std::string s) {
       std::mt19937 random(20261222);  // the engine's output is fixed by the standard
       for (char &c : s) c = static_cast<char>(random() & 0xFF);
       return s;
     }},
};

void PrintTo(const damage_case &c, std::ostream *os) { *os << c.name; }

class DamagedTwoPassData : public ::testing::TestWithParam<damage_case> {};

}  // namespace

TEST_P(DamagedTwoPassData, StopsWithAMessage) {
  const std::string dir = test_dir();
  const std::string good = first_pass_of(two_seconds(), dir + "/good.log");
  ASSERT_GT(good.size(), SUMMARY_SIZE);
  const run_result r = second_pass(GetParam().damage(good), two_seconds(), dir);
  expect_clean_end(r);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(DAMAGED), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTwoPassData, ::testing::ValuesIn(DAMAGE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Statistics of a shorter input run out before the pictures do.
TEST(TwoPassData, ShorterInputsStatisticsStopWithAMessage) {
  const std::string dir = test_dir();
  const run_result r = second_pass(first_pass_of(one_second(), dir + "/short.log"), two_seconds(), dir);
  expect_clean_end(r);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(DAMAGED), std::string::npos) << r.err;
}

// Statistics of a longer input cover every picture: a valid file.
TEST(TwoPassData, LongerInputsStatisticsGiveAValidFile) {
  const std::string dir = test_dir();
  const run_result r = second_pass(first_pass_of(two_seconds(), dir + "/long.log"), one_second(), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(dir + "/out.ogv", &report)) << report;
  EXPECT_EQ(ffprobe_count_frames(dir + "/out.ogv"), 25);
}

TEST(TwoPassData, ConsistencyCheckOfTheStatisticsFile) {
  const std::string dir = test_dir();
  const std::string good = first_pass_of(two_seconds(), dir + "/good.log");
  const auto consistent = [&](const std::string &bytes) {
    write_file(dir + "/check.log", bytes);
    FILE *file = std::fopen((dir + "/check.log").c_str(), "rb");
    EXPECT_NE(file, nullptr);
    const bool result = two_pass_data_is_consistent(file);
    std::fclose(file);
    return result;
  };
  EXPECT_TRUE(consistent(good));
  EXPECT_EQ(good.size(), SUMMARY_SIZE + 50 * 8);  // one 8-byte record a picture
  for (const damage_case &c : DAMAGE_CASES) EXPECT_FALSE(consistent(c.damage(good))) << c.name;
  EXPECT_FALSE(consistent(good + "x"));  // a partial record at the end

  // Pictures repeated over a gap in the time line are counted as duplicates.
  const std::string gap = make_fixture(
      "regress_pass_gap.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3", "-vf",
                               "select='not(between(n,10,30))'", "-fps_mode", "passthrough",
                               "-c:v", "mpeg4"});
  const std::string with_duplicates = first_pass_of(gap, dir + "/gap.log");
  ASSERT_GT(with_duplicates.size(), SUMMARY_SIZE);
  EXPECT_GT(read_le32(std::vector<uint8_t>(with_duplicates.begin(), with_duplicates.end()), 16), 0u);
  EXPECT_TRUE(consistent(with_duplicates));
  const run_result r = second_pass(with_duplicates, gap, dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Statistics read from a pipe are checked the same way, and good ones encode
// exactly as the same statistics read from a file do.
TEST(TwoPassData, StatisticsFromAPipe) {
  const std::string dir = test_dir();
  std::string stats = first_pass_of(two_seconds(), dir + "/good.log");
  write_file(dir + "/stats.log", stats);
  const run_result from_file =
      run_program({"--noaudio", "-V", "100", "--serial", "7", "--second-pass", dir + "/stats.log",
                   "-o", dir + "/from_file.ogv", two_seconds()});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "good");
    if (damaged) stats[20] = 0;
    write_file(dir + "/piped.log", stats);
    const run_result r = run_command(
        {"sh", "-c", "cat '" + dir + "/piped.log' | exec '" + BRINDLECASTER_BIN +
                         "' --noaudio -V 100 --serial 7 --second-pass /dev/stdin -o '" + dir +
                         "/out.ogv' '" + two_seconds() + "'"});
    expect_clean_end(r);
    if (damaged) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(DAMAGED), std::string::npos) << r.err;
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      std::string report;
      EXPECT_TRUE(oggz_validate(dir + "/out.ogv", &report)) << report;
      EXPECT_EQ(ffprobe_count_frames(dir + "/out.ogv"), 50);
      EXPECT_TRUE(read_file(dir + "/out.ogv") == read_file(dir + "/from_file.ogv"));
    }
  }
}
