// Replays a libFuzzer target's corpus in builds without libFuzzer: the target's
// entry point runs once on every file of the folders (or files) named on the
// command line. A failing input stops the run the way it stops the fuzzer (trap,
// sanitizer report); an empty corpus is a failure, so a lost folder is noticed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::filesystem::path> corpus_files(int argc, char **argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; i++) {
    const std::filesystem::path path(argv[i]);
    if (!std::filesystem::is_directory(path)) {
      files.push_back(path);
      continue;
    }
    for (const auto &entry : std::filesystem::directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());  // the same order on every run
  return files;
}

bool read_whole_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::filesystem::path> files = corpus_files(argc, argv);
  if (files.empty()) {
    std::fprintf(stderr, "No corpus files found.\n");
    return 1;
  }
  std::vector<uint8_t> bytes;
  for (const auto &file : files) {
    if (!read_whole_file(file, bytes)) {
      std::fprintf(stderr, "Cannot read %s\n", file.c_str());
      return 1;
    }
    std::fprintf(stderr, "Replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
    // libFuzzer never hands over a null pointer, even for an empty input.
    static const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
  }
  std::printf("Replayed %zu inputs.\n", files.size());
  return 0;
}
