// The run as a whole: bad inputs and outputs, the refusal to write over the
// input, names, the process id file, the front-end result line and the
// comments that reach the output.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_validate.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// One second of a small test picture and a tone, with tags an input may carry.
std::string clip_fixture() {
  // The numbers here come back in later tests: "-t 1" is why durations read 1.000000, the author
  // tag is expected as ARTIST in the output, and the encoder text must turn up in no comment.
  return make_fixture("run_clip.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050", "-t", "1", "-c:v", "mpeg4", "-c:a",
                       "pcm_s16le", "-metadata", "author=Input Author", "-metadata",
                       "title=Input Title", "-metadata", "encoder=must not be carried"});
}

// Gives a test its own copy of the clip, so that a run which did damage its input would not spoil
// the shared fixture. The name may hold a folder, as in "dir.d/clip", which is why the parent path
// is made first. Only the name changes: "in.avi" still holds the Matroska data of the fixture.
std::string copy_into(const std::string &dir, const std::string &name) {
  std::string path = dir + "/" + name;
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(clip_fixture(), path, fs::copy_options::overwrite_existing);
  return path;
}

const std::string bad_file_error = "file does not exist or has unknown format.";

// The front-end stream of a run whose input cannot be read: the bad-file object
// (its words the same whatever the cause) and the failed result, which says
// why, one line each.
std::string bad_file_lines(const std::string &path, const std::string &why) {
  // The path goes in as it is, without JSON escaping, so this suits only paths free of quotes,
  // backslashes and control characters. Callers compare the whole stream with it, spaces included.
  return "{\"code\": \"badfile\", \"error\": \"" + bad_file_error + "\", \"path\": \"" + path +
         "\", \"size\": 0}\n"
         "{\"result\": \"failed\", \"error\": \"File `" + path + "' " + why + ".\"}\n";
}

// The last line of a front-end stream.
std::string last_line(const std::string &lines) {
  if (lines.empty()) return "";
  // The search starts at the character before the closing newline, so that newline is not taken
  // for the start of a line. For "a\nb\n" it starts at index 2, finds the newline at 1 and returns
  // "b\n". With a single line nothing is found and the whole text is returned.
  size_t start = lines.rfind('\n', lines.size() - 2);
  return lines.substr(start == std::string::npos ? 0 : start + 1);
}

TEST(RunBadInput, PlainMessage) {
  run_result r = run_program({"/no/such/clip.avi"});
  EXPECT_EQ(r.status, 1);
  // The whole of standard error is compared, so a banner or a second message would fail the test
  // too.
  EXPECT_EQ(r.err, "\nFile `/no/such/clip.avi' does not exist.\n");
  EXPECT_EQ(r.out, "");
}

TEST(RunBadInput, FrontendGetsTheBadFileObject) {
  run_result r = run_program({"--frontend", "/no/such/clip.avi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bad_file_lines("/no/such/clip.avi", "does not exist"));
  EXPECT_TRUE(every_line_is_json(r.out));
  // With --frontend the report moves to standard output as JSON, and the plain message must not be
  // printed besides.
  EXPECT_EQ(r.err, "");
}

TEST(RunBadInput, EmptyFileIsSaidToBeEmpty) {
  const std::string dir = test_dir();
  std::string path = dir + "/empty.avi";
  write_file(path, "");
  run_result r = run_program({"--frontend", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, bad_file_lines(path, "is empty"));
  // No -o is given, so the output name would come from the input: empty.avi gives empty.ogv. A
  // refused input must not leave that file behind.
  EXPECT_FALSE(fs::exists(dir + "/empty.ogv"));
}

// A missing file, a folder, a file that cannot be read and one in no known
// format: each says which it is.
TEST(RunBadInput, EachCauseHasItsMessage) {
  const std::string dir = test_dir();
  write_file(dir + "/notes.xyz", "this is no media file, only some words in a text file\n");
  // The locked file holds a good clip, so its permissions are the only thing that can make it
  // fail.
  write_file(dir + "/locked.avi", read_file(clip_fixture()));
  ASSERT_EQ(chmod((dir + "/locked.avi").c_str(), 0), 0);
  const bool root = geteuid() == 0;  // root reads the file all the same
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {dir + "/missing.avi", "\nFile `" + dir + "/missing.avi' does not exist.\n"},
      {dir, "\nFile `" + dir + "' is a folder, not a media file.\n"},
      {dir + "/notes.xyz", "\nFile `" + dir + "/notes.xyz' has an unknown format.\n"},
      {dir + "/locked.avi", "\nFile `" + dir + "/locked.avi' cannot be read: Permission denied\n"},
  };
  for (const auto &c : cases) {
    if (root && c.input == dir + "/locked.avi") continue;
    // Each case names the same output, so the one check after the loop covers them all.
    run_result r = run_program({"-o", dir + "/out.ogv", c.input});
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_FALSE(fs::exists(dir + "/out.ogv"));
}

TEST(RunBadInput, NameWithQuotesStaysValidJson) {
  // The name holds two double quotes, a backslash and a tab, all of which JSON requires to be
  // escaped inside a string.
  std::string path = "/no/such/\"odd\"\\name\tx.avi";
  run_result r = run_program({"--frontend", path});
  EXPECT_EQ(r.status, 1);
  std::string error;
  EXPECT_TRUE(every_line_is_json(r.out, &error)) << error << "\n" << r.out;
  EXPECT_NE(r.out.find("\"path\": \"/no/such/\\\"odd\\\"\\\\name\\tx.avi\""), std::string::npos)
      << r.out;
}

// A failed run leaves the file in place, while a successful one removes it (see
// RunEnd.ProcessIdFileIsRemoved).
TEST(RunBadInput, ProcessIdFileStaysOnFailure) {
  std::string pid = test_dir() + "/pid";
  run_result r = run_program({"-P", pid, "/no/such/clip.avi"});
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(fs::exists(pid));
  std::string text = read_file(pid);
  // An empty text would pass the digit check below, since it has no character outside the set
  // either. That check allows digits only, so not even a closing newline.
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
}

// The message says why: the folder is missing, or the file system is read-only.
TEST(RunBadOutput, UnwritableOutputName) {
  run_result r = run_program({"-o", "/no/such/dir/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nUnable to open output file `/no/such/dir/out.ogv': No such file or "
                       "directory\n"),
            std::string::npos)
      << r.err;
  run_result read_only = run_program({"-o", "/proc/out.ogv", clip_fixture()});
  EXPECT_EQ(read_only.status, 1);
  // Only the text up to the colon is checked here; the system's reason after it is left open.
  EXPECT_NE(read_only.err.find("\nUnable to open output file `/proc/out.ogv': "), std::string::npos)
      << read_only.err;
}

TEST(RunBadOutput, UnwritableOutputNameForAFrontend) {
  run_result r = run_program({"--frontend", "-o", "/no/such/dir/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 1);
  // The comparison is exact: this bad-file line has no space after "error":, unlike the one built
  // by bad_file_lines. The result line follows it and carries the path and the system's reason.
  EXPECT_EQ(r.out, "{\"code\": \"badfile\", \"error\":\"Unable to open output file.\"}\n"
                   "{\"result\": \"failed\", \"error\": \"Unable to open output file "
                   "`/no/such/dir/out.ogv': No such file or directory\"}\n");
  EXPECT_TRUE(every_line_is_json(r.out));
}

// Writing over the input is refused before anything is opened for writing.
class SameFile : public ::testing::Test {
 protected:
  // The order of these members matters, as each initializer uses the one before it: the folder,
  // the copy in it, then the bytes of the copy before any run. GoogleTest builds a new object for
  // each test, so every test starts with a fresh copy.
  std::string dir = test_dir();
  std::string input = copy_into(dir, "in.avi");
  std::string original = read_file(input);

  void expect_input_untouched() {
    // Comparing the contents, not just that the file exists, also catches an input that was opened
    // for writing and cut to zero length.
    EXPECT_EQ(read_file(input), original);
  }
};

TEST_F(SameFile, SamePathIsRefused) {
  run_result r = run_program({"-o", input, input});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("same file as the input"), std::string::npos) << r.err;
  expect_input_untouched();
}

TEST_F(SameFile, OtherPathToTheSameFileIsRefused) {
  fs::create_hard_link(input, dir + "/hard.ogv");
  fs::create_symlink(input, dir + "/link.ogv");
  // None of these three names equals the input path as text. The hard link is a second name for
  // the same file, the symbolic link leads to it, and "/./" is another spelling of the path, so
  // comparing strings would let all three through.
  for (std::string out : {dir + "/hard.ogv", dir + "/link.ogv", dir + "/./in.avi"}) {
    run_result r = run_program({"-o", out, input});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("same file as the input"), std::string::npos) << r.err;
  }
  expect_input_untouched();
}

TEST_F(SameFile, InfoOutputOverTheInputIsRefused) {
  run_result r = run_program({"--info", "-o", input, input});
  EXPECT_EQ(r.status, 1);
  // The report must not fall back to standard output when its file is refused.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("same file as the input"), std::string::npos) << r.err;
  expect_input_untouched();
}

TEST_F(SameFile, FrontendGetsABadFileLine) {
  run_result r = run_program({"--frontend", "-o", input, input});
  EXPECT_EQ(r.status, 1);
  std::string error;
  EXPECT_TRUE(every_line_is_json(r.out, &error)) << error;
  EXPECT_NE(r.out.find("\"code\": \"badfile\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("same file as the input"), std::string::npos) << r.out;
  expect_input_untouched();
}

TEST_F(SameFile, StandardInputRedirectedFromTheOutputIsRefused) {
  // The input is named "-" here, so names have nothing to compare. The refusal has to look at the
  // file that standard input is reading from.
  run_result r = run_program({"-o", input, "-"}, input);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("same file as the input"), std::string::npos) << r.err;
  expect_input_untouched();
}

TEST_F(SameFile, RefusedBeforeTheProcessIdFileIsWritten) {
  std::string pid = dir + "/pid";
  run_result r = run_program({"-P", pid, "-o", input, input});
  EXPECT_EQ(r.status, 1);
  // The order of steps is what counts here: a bad input leaves a process id file behind, but a
  // refused output must stop the run before that file is created.
  EXPECT_FALSE(fs::exists(pid));
}

TEST(RunInfoMode, UnwritableReportFile) {
  run_result r = run_program({"--info", "-o", "/no/such/dir/report.json", clip_fixture()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unable to open output file `/no/such/dir/report.json'"), std::string::npos)
      << r.err;
}

// The runs below convert a one-second clip.

TEST(OutputNames, InputWithTheOutputExtensionIsNeverOverwritten) {
  std::string dir = test_dir();
  std::string input = copy_into(dir, "movie.ogv");
  std::string original = read_file(input);
  run_result r = run_program({input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(input), original);
  // Swapping the extension for .ogv would give the input's own name, so the extension is added
  // once more: movie.ogv becomes movie.ogv.ogv.
  EXPECT_TRUE(oggz_validate(dir + "/movie.ogv.ogv"));
}

TEST(OutputNames, DotInADirectoryIsNoExtension) {
  std::string dir = test_dir();
  // The only dot in the relative name belongs to the folder. Cutting at the last dot of the whole
  // path would turn dir.d/clip into dir.ogv, which is the name checked for below.
  std::string input = copy_into(dir, "dir.d/clip");
  run_result r = run_program({input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/dir.d/clip.ogv"));
  EXPECT_FALSE(fs::exists(dir + "/dir.ogv"));
  EXPECT_TRUE(oggz_validate(dir + "/dir.d/clip.ogv"));
}

TEST(OutputNames, OutputToStandardOutput) {
  std::string dir = test_dir();
  run_result r = run_program({"-o", "-", clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = dir + "/captured.ogv";
  // Standard output is saved as it came and read back as Ogg, so notices of the run must stay off
  // that stream.
  write_file(out, r.out);
  ogg_file ogg = read_ogg_file(out);
  EXPECT_TRUE(ogg.ok) << ogg.error;
  EXPECT_FALSE(ogg.pages.empty());
}

TEST(RunEnd, ProcessIdFileIsRemoved) {
  std::string dir = test_dir();
  std::string pid = dir + "/pid";
  run_result r = run_program({"-P", pid, "-o", dir + "/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(pid));
  EXPECT_EQ(r.err.back(), '\n');
}

// The result line carries the output, its size in bytes and the seconds converted.
TEST(RunEnd, FrontendLinesEndWithTheResult) {
  std::string dir = test_dir();
  run_result r = run_program({"--frontend", "-o", dir + "/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string error;
  EXPECT_TRUE(every_line_is_json(r.out, &error)) << error;
  // The size is read from the finished file after the run, so the program has to report the final
  // byte count and not one taken before the last pages were written.
  const std::string ok = "{\"result\": \"ok\", \"output\": \"" + dir + "/out.ogv\", \"size\": " +
                         std::to_string(fs::file_size(dir + "/out.ogv")) + ", \"duration\": 1.000000}\n";
  // This must stop the test when it fails: with an output shorter than the expected line, the
  // subtraction below would wrap around and substr would throw.
  ASSERT_GE(r.out.size(), ok.size());
  EXPECT_EQ(r.out.substr(r.out.size() - ok.size()), ok) << r.out;
  // The stream dump is left out for a front-end.
  EXPECT_EQ(r.err.find("Input #0"), std::string::npos) << r.err;
}

TEST(RunEnd, FrontendFileGetsTheLines) {
  std::string dir = test_dir();
  std::string lines = dir + "/progress.json";
  run_result r = run_program({"--frontendfile", lines, "-o", dir + "/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = read_file(lines);
  EXPECT_TRUE(every_line_is_json(text));
  EXPECT_NE(text.find("{\"result\": \"ok\", \"output\": \"" + dir + "/out.ogv\""), std::string::npos)
      << text;
}

TEST(RunEnd, FailedWriteIsNoSuccess) {
  // On Linux, /dev/full can be opened but every write to it fails with "No space left on device".
  // That takes the run past the opening of the output and into a write error.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string message = "Error writing output file `/dev/full': No space left on device";
  run_result plain = run_program({"-o", "/dev/full", clip_fixture()});
  EXPECT_EQ(plain.status, 1);
  // One message, at the first failed write.
  size_t at = plain.err.find("\n" + message + "\n");
  EXPECT_NE(at, std::string::npos) << plain.err;
  // The first match begins at the newline before the message, so at + 1 + message.size() is the
  // position just after the message. Finding it again from there would mean the error was reported
  // twice.
  EXPECT_EQ(plain.err.find(message, at + 1 + message.size()), std::string::npos) << plain.err;
  run_result r = run_program({"--frontend", "-o", "/dev/full", clip_fixture()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(every_line_is_json(r.out)) << r.out;
  EXPECT_EQ(last_line(r.out), "{\"result\": \"failed\", \"error\": \"" + message + "\"}\n")
      << r.out;
}

TEST(PassFlow, FirstPassAloneWritesNoOutput) {
  std::string dir = test_dir();
  std::string stats = dir + "/stats";
  // The output name lies in a folder that does not exist and would fail if opened. Status 0
  // therefore shows that a first pass alone does not need the output, only the statistics file.
  run_result r = run_program({"--first-pass", stats, "-V", "200", "-o", "/no/such/dir/out.ogv",
                              clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists("/no/such/dir/out.ogv"));
  EXPECT_GT(fs::file_size(stats), 0u);
}

TEST(PassFlow, TwoPassDumpsTheInputOnce) {
  std::string dir = test_dir();
  run_result r = run_program({"--two-pass", "-V", "200", "-o", dir + "/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t first = r.err.find("Input #0");
  ASSERT_NE(first, std::string::npos) << r.err;
  // Both passes work from the same input, but its description may be printed for one of them only.
  EXPECT_EQ(r.err.find("Input #0", first + 1), std::string::npos) << r.err;
  EXPECT_TRUE(oggz_validate(dir + "/out.ogv"));
}

TEST(PassFlow, TwoPassWithAFrontendEndsWithOneResultLine) {
  std::string dir = test_dir();
  run_result r = run_program({"--two-pass", "--frontend", "-V", "200", "-o", dir + "/out.ogv",
                              clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(every_line_is_json(r.out));
  size_t first = r.out.find("{\"result\": \"ok\", ");
  ASSERT_NE(first, std::string::npos) << r.out;
  // The first result line must end exactly where the output ends, which rules out both a second
  // result line and any progress after it. Without a closing newline, find gives npos, and npos +
  // 1 is 0, so the check fails as well.
  EXPECT_EQ(r.out.find('\n', first) + 1, r.out.size()) << "the result line comes last, once";
}

// The expected duration shows in the front-end progress lines.
TEST(PassFlow, ExpectedDurationFollowsStartAndEndTimes) {
  // The clip lasts one second, and the end time counts from the start of the input, not from -s.
  // So -s 0.25 leaves 1 - 0.25 = 0.75, and adding -e 0.75 leaves 0.75 - 0.25 = 0.5.
  const struct {
    std::vector<std::string> times;
    const char *duration;
  } cases[] = {{{}, "\"duration\": 1.000000,"},
               {{"-s", "0.25"}, "\"duration\": 0.750000,"},
               {{"-s", "0.25", "-e", "0.75"}, "\"duration\": 0.500000,"},
               {{"-e", "0.5"}, "\"duration\": 0.500000,"}};
  std::string dir = test_dir();
  for (const auto &c : cases) {
    std::vector<std::string> args{"--frontend", "-o", dir + "/out.ogv"};
    args.insert(args.end(), c.times.begin(), c.times.end());
    args.push_back(clip_fixture());
    run_result r = run_program(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the text. The first line must already hold the right duration.
    EXPECT_EQ(r.out.rfind(std::string("{") + c.duration, 0), 0u) << c.duration << "\n" << r.out;
  }
}

// Ten numbered pictures: the frame rate option is handed to the image reader,
// so every picture becomes one frame at that rate (none is dropped).
TEST(PassFlow, ImageSequenceReadsAtTheGivenRate) {
  std::string dir = test_dir();
  run_result made = run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=64x48:rate=25", "-frames:v", "10",
                                 dir + "/run_img%03d.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char *option : {"-F", "--inputfps"}) {
    std::string out = dir + "/out" + option + ".ogv";
    // The name is handed over as a pattern, with %03d still in it, for the image reader to fill in
    // with the picture numbers.
    run_result r = run_program({option, "5", "-o", out, dir + "/run_img%03d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("5 fps"), std::string::npos) << r.err;
    // Ten pictures read at 5 per second last two seconds and give ten frames. Read at 25 per
    // second they would last 0.4 seconds, and bringing that down to 5 per second would leave about
    // two frames.
    EXPECT_EQ(ffprobe_count_frames(out), 10) << option;
  }
}

TEST(PassFlow, NoticesOfDisabledParts) {
  std::string dir = test_dir();
  run_result r = run_program({"--noaudio", "--nosubtitles", "--nometadata", "--nosync", "-o",
                              dir + "/out.ogv", clip_fixture()});
  EXPECT_EQ(r.status, 0) << r.err;
  // One string spans all four notices, so their order is checked too, and nothing may come between
  // them.
  EXPECT_NE(r.err.find("  [audio disabled].\n  [subtitles disabled].\n  [metadata disabled].\n"
                       "  Ignore A/V Sync from input container.\n"),
            std::string::npos)
      << r.err;
}

// The comments of the stream whose header packets start with magic.
std::vector<std::string> comments_of(const ogg_file &ogg, const std::string &kind) {
  for (const auto &[serial, packets] : ogg.packets) {
    // The comments are in the second packet of both Theora and Vorbis streams, so a stream with
    // fewer than two packets is passed over.
    if (ogg_stream_kind(ogg, serial) != kind || packets.size() < 2) continue;
    const std::vector<uint8_t> &d = packets[1].data;
    // One offset serves both kinds, because "theora" and "vorbis" are six letters each: 1 + 6 = 7.
    // After it come the vendor length and text, the number of comments, then a length and text for
    // each. With a vendor text of 20 bytes, the count is at 7 + 4 + 20 = 31.
    size_t pos = 7;  // type byte and codec name
    uint32_t vendor = read_le32(d, pos);
    pos += 4 + vendor;
    uint32_t count = read_le32(d, pos);
    pos += 4;
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t len = read_le32(d, pos);
      pos += 4;
      out.emplace_back(d.begin() + pos, d.begin() + pos + len);
      pos += len;
    }
    return out;
  }
  return {};
}

int count_of(const std::vector<std::string> &comments, const std::string &entry) {
  int n = 0;
  // Each comparison adds 1 or 0. The whole entry has to match, with the tag name in the same case.
  for (const auto &c : comments) n += c == entry;
  return n;
}

TEST(OutputComments, OptionsWinAndKnownInputTagsAreCarriedOver) {
  std::string dir = test_dir();
  std::string out = dir + "/out.ogv";
  // The title is given twice to show that a repeated option adds a second comment instead of
  // replacing the first. No artist is given, so the author tag of the input can still come through
  // as ARTIST.
  run_result r = run_program({"--title", "One", "--title", "Two", "--source-hash", "given", "-o",
                              out, clip_fixture()});
  ASSERT_EQ(r.status, 0) << r.err;
  ogg_file ogg = read_ogg_file(out);
  ASSERT_TRUE(ogg.ok) << ogg.error;
  for (const char *kind : {"theora", "vorbis"}) {
    std::vector<std::string> c = comments_of(ogg, kind);
    EXPECT_EQ(count_of(c, "TITLE=One"), 1) << kind;
    EXPECT_EQ(count_of(c, "TITLE=Two"), 1) << kind;
    // A title from the options displaces the one in the input; the two are not merged.
    EXPECT_EQ(count_of(c, "TITLE=Input Title"), 0) << kind;
    EXPECT_EQ(count_of(c, "ARTIST=Input Author"), 1) << kind;
    EXPECT_EQ(count_of(c, "SOURCE HASH=given"), 1) << kind;
    for (const auto &entry : c) EXPECT_EQ(entry.find("must not be carried"), std::string::npos);
  }
}

TEST(OutputComments, EveryMetadataOptionAddsItsTag) {
  const std::vector<std::pair<std::string, std::string>> options = {
      {"--artist", "ARTIST"},   {"--title", "TITLE"},         {"--date", "DATE"},
      {"--location", "LOCATION"}, {"--organization", "ORGANIZATION"},
      {"--copyright", "COPYRIGHT"}, {"--license", "LICENSE"}, {"--contact", "CONTACT"},
      {"--source-hash", "SOURCE HASH"}};
  std::string dir = test_dir();
  std::string out = dir + "/out.ogv";
  // With --nometadata the tags of the input stay out, so each entry found below comes from an
  // option. It also shows that this switch does not turn the options off.
  std::vector<std::string> args{"--nometadata", "-o", out};
  // Each value is built from its tag, so no two are alike and a value stored under the wrong tag
  // is noticed. For example, --date gets "vDATE" and must come out as DATE=vDATE.
  for (const auto &[option, tag] : options) args.insert(args.end(), {option, "v" + tag});
  args.push_back(clip_fixture());
  run_result r = run_program(args);
  ASSERT_EQ(r.status, 0) << r.err;
  ogg_file ogg = read_ogg_file(out);
  for (const char *kind : {"theora", "vorbis"}) {
    std::vector<std::string> c = comments_of(ogg, kind);
    for (const auto &[option, tag] : options)
      EXPECT_EQ(count_of(c, tag + "=v" + tag), 1) << kind << " " << option;
  }
}

TEST(OutputComments, NoMetadataTakesNothingFromTheInput) {
  std::string dir = test_dir();
  std::string out = dir + "/out.ogv";
  run_result r = run_program({"--nometadata", "--artist", "Given", "-o", out, clip_fixture()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> c = comments_of(read_ogg_file(out), "theora");
  // This also proves that the comments were found at all. comments_of returns an empty list for a
  // missing stream, and the count of 0 below would hold for that too.
  EXPECT_EQ(count_of(c, "ARTIST=Given"), 1);
  EXPECT_EQ(count_of(c, "TITLE=Input Title"), 0);
}

TEST(OutputComments, SourceHashOfTheInput) {
  std::string dir = test_dir();
  std::string input = copy_into(dir, "in.avi");
  run_result info = run_program({"--info", input});
  ASSERT_EQ(info.status, 0);
  size_t at = info.out.find("\"oshash\": \"");
  ASSERT_NE(at, std::string::npos) << info.out;
  // The text searched for is 11 characters long, so the value starts at at + 11; the hash is 16
  // characters. Taking it from --info means the test needs no fixed value and checks that both
  // modes agree on the same file.
  std::string hash = info.out.substr(at + 11, 16);
  run_result r = run_program({"-o", dir + "/out.ogv", input});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> c = comments_of(read_ogg_file(dir + "/out.ogv"), "vorbis");
  EXPECT_EQ(count_of(c, "SOURCE_OSHASH=" + hash), 1);

  run_result off = run_program({"--no-oshash", "-o", dir + "/off.ogv", input});
  ASSERT_EQ(off.status, 0) << off.err;
  // The value does not matter here: no entry may begin with the tag name at all.
  for (const auto &entry : comments_of(read_ogg_file(dir + "/off.ogv"), "vorbis"))
    EXPECT_NE(entry.rfind("SOURCE_OSHASH=", 0), 0u) << entry;
}

}  // namespace
