// Every input the whole-program smoke fuzz (scripts/smoke-fuzz.sh) ever found
// failing, made again from its recipe in recorded_mutations.txt: the seed input
// of its container (fuzz/smoke/seeds.txt), the mutant number (fuzz/mutation.h)
// and the line of fuzz/smoke/options.txt it was converted with. Each conversion
// and --info run ends with status 0 or 1 within its time limit, and every
// status-0 output is a valid Ogg file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../fuzz/mutation.h"
#include "regression_support.h"

namespace {

const std::filesystem::path SOURCE_DIR = std::filesystem::path(__FILE__).parent_path();
const std::filesystem::path SMOKE_DIR = SOURCE_DIR / "../../fuzz/smoke";

// The table lines that are neither empty nor comments (none when the table
// cannot be read: RecordedMutations.TableIsRead then fails).
std::vector<std::string> table_lines(const std::filesystem::path &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

std::vector<std::string> words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The seed of a container, made as scripts/smoke-fuzz.sh makes it.
std::string make_seed(const std::string &container) {
  for (const std::string &line : table_lines(SMOKE_DIR / "seeds.txt")) {
    const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    if (line.substr(0, tab1) != container) continue;
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                  "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=22050:duration=1"};
    for (const std::string &w : words(line.substr(tab2 + 1))) args.push_back(w);
    for (const char *flag : {"-fflags", "+bitexact", "-flags", "+bitexact"}) args.push_back(flag);
    return make_fixture("smoke_" + line.substr(tab1 + 1, tab2 - tab1 - 1), args);
  }
  ADD_FAILURE() << "no seed for container " << container;
  return "";
}

std::vector<std::string> options_for(size_t line, const std::string &output) {
  const std::vector<std::string> lines = table_lines(SMOKE_DIR / "options.txt");
  std::vector<std::string> options = words(lines.at(line));
  for (std::string &w : options)
    if (w == "OUT") w = output;
  // What the smoke fuzz does to a running conversion depends on timing: a
  // replay converts the mutant alone.
  std::erase_if(options, [](const std::string &w) { return w == "SIGNAL" || w == "TRUNCATE"; });
  return options;
}

struct recorded {
  std::string container;
  uint64_t number = 0;
  uintmax_t seed_bytes = 0;  // size of the seed it was found on
  size_t options_line = 0;   // of fuzz/smoke/options.txt, from 0
  std::string found;          // what failed then
};

// A line that does not parse is left out here and reported by
// RecordedMutations.TableIsRead.
std::vector<recorded> recorded_failures() {
  std::vector<recorded> out;
  for (const std::string &line : table_lines(SOURCE_DIR / "recorded_mutations.txt")) {
    std::istringstream in(line);
    recorded r;
    in >> r.container >> r.number >> r.seed_bytes >> r.options_line >> r.found;
    if (!in.fail()) out.push_back(r);
  }
  return out;
}

run_result run_limited(std::vector<std::string> args) {
  args.insert(args.begin(), {"timeout", "-k", "5", "60", BRINDLECASTER_BIN});
  return run_command(args);
}

// Makes the mutant again and checks both runs on it; false when this FFmpeg
// makes a different seed, so that the recorded mutant cannot be made here.
bool check_recorded(const recorded &r) {
  const std::string seed = make_seed(r.container);
  const std::string seed_bytes = read_file(seed);
  if (seed_bytes.size() != r.seed_bytes) return false;
  const std::vector<uint8_t> mutant =
      mutation::mutate(std::vector<uint8_t>(seed_bytes.begin(), seed_bytes.end()), r.number);
  const std::string dir = test_dir();
  const std::string input = dir + "/in" + std::filesystem::path(seed).extension().string();
  write_file(input, std::string(mutant.begin(), mutant.end()));

  const std::string output = dir + "/out.ogv";
  std::vector<std::string> args = options_for(r.options_line, output);
  args.push_back(input);
  const run_result converted = run_limited(args);
  expect_clean_end(converted);
  if (converted.status == 0) {
    std::string report;
    EXPECT_TRUE(oggz_validate(output, &report)) << report << converted.err;
  }
  const run_result info = run_limited({"--info", input});
  expect_clean_end(info);
  return true;
}

}  // namespace

// One test for the whole table, so that a line added needs no new build.
TEST(RecordedMutations, EndCleanlyWithValidOutputs) {
  int made = 0;
  for (const recorded &r : recorded_failures()) {
    SCOPED_TRACE(r.container + " " + std::to_string(r.number) + " (found: " + r.found + ")");
    if (check_recorded(r)) made++;
    else std::fprintf(stderr, "%s %llu: this FFmpeg makes a different seed; not made again\n",
                      r.container.c_str(), static_cast<unsigned long long>(r.number));
  }
  if (made == 0) GTEST_SKIP() << "no recorded mutant can be made with this FFmpeg";
}

TEST(RecordedMutations, TableIsRead) {
  const auto lines = table_lines(SOURCE_DIR / "recorded_mutations.txt");
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(recorded_failures().size(), lines.size()) << "a line of the table does not parse";
  EXPECT_FALSE(table_lines(SMOKE_DIR / "seeds.txt").empty());
  EXPECT_FALSE(table_lines(SMOKE_DIR / "options.txt").empty());
}
