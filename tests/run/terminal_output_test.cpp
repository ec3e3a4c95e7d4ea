// What a person at a shell and a packager meet: the output line and the summary,
// plain progress lines into a file, --quiet, --version, a quiet media library in
// --info, the last front-end progress object, and the manual page and the
// completion that the install puts in place.

#include <gtest/gtest.h>
#include <kate/kate.h>
#include <opus.h>
#include <sys/stat.h>
#include <theora/codec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/version.h"
#include "console/progress_line.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// One second of a small test picture and a tone.
std::string short_clip() {
  return make_fixture("term_clip.nut", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f",
                                        "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
                                        "-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
}

// Video for one second, sound for two: the expected duration (2 s) is not
// where the video ends.
std::string audio_outlasts_video() {
  return make_fixture("term_audio_longer.nut",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi",
                       "-i", "sine=frequency=440:sample_rate=22050:duration=2", "-c:v", "mpeg4",
                       "-c:a", "pcm_s16le"});
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string source_dir() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

std::string build_dir() { return fs::path(BRINDLECASTER_BIN).parent_path(); }

TEST(TerminalOutput, NamesTheOutputAndSumsUpTheRun) {
  const std::string out = test_dir() + "/clip.ogv";
  run_result r = run_program({"-o", out, short_clip()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_GE(lines.size(), 3u) << r.err;
  EXPECT_NE(r.err.find("\nOutput: " + out + "\n"), std::string::npos) << r.err;
  // The last two lines: the summary, with the size of the file as written.
  const std::string &done = lines[lines.size() - 2];
  EXPECT_EQ(done.rfind("Done: " + format_size(static_cast<int64_t>(fs::file_size(out))) +
                           ", duration 0:00:01.0",
                       0),
            0u)
      << r.err;
  EXPECT_NE(done.find(", elapsed 00:00:0"), std::string::npos) << done;
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("  average video [0-9]+ kbps, audio [0-9]+ kbps")))
      << lines.back();
  // Standard error is a pipe here: plain lines, never a carriage return.
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  // The old input listing and report lines stay.
  EXPECT_NE(r.err.find("Input #0"), std::string::npos);
}

TEST(TerminalOutput, ProgressIntoAFileIsPlainLines) {
  const std::string dir = test_dir();
  run_result r = run_command({"sh", "-c", std::string("\"$0\" -o \"$1\" \"$2\" 2>\"$3\""), BRINDLECASTER_BIN,
                              dir + "/clip.ogv", short_clip(), dir + "/err.txt"});
  ASSERT_EQ(r.status, 0);
  const std::string err = read_file(dir + "/err.txt");
  EXPECT_EQ(err.find('\r'), std::string::npos);
  // The last progress line of the pass comes before the summary, at the end.
  const std::vector<std::string> lines = lines_of(err);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3].rfind("  0:00:0", 0), 0u) << err;
  EXPECT_NE(lines[lines.size() - 3].find("100% "), std::string::npos) << err;
}

TEST(TerminalOutput, QuietKeepsOnlyWarningsAndErrors) {
  const std::string dir = test_dir();
  run_result quiet = run_program({"--quiet", "-o", dir + "/clip.ogv", "-x", "32", "-y", "24", "-H",
                                  "11025", "-G", "1.5", short_clip()});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(oggz_validate(dir + "/clip.ogv"));
  // A warning stays...
  write_file(dir + "/subs.srt", "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n");
  run_result warned =
      run_program({"--quiet", "-o", dir + "/subs.ogv", "--subtitles", dir + "/subs.srt", short_clip()});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, "WARNING - Subtitles language not set for input file 0\n");
  // ...and so does an error.
  run_result failed = run_program({"--quiet", "/no/such/clip.avi"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("does not exist"), std::string::npos);
}

std::string version_text(const char *name, unsigned version) {
  return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
         std::to_string(AV_VERSION_MINOR(version)) + "." + std::to_string(AV_VERSION_MICRO(version));
}

TEST(TerminalOutput, VersionNamesTheLibrariesInUse) {
  run_result r = run_program({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(std::string("brindlecaster ") + BRINDLECASTER_VERSION + "\n", 0), 0u) << r.out;
  EXPECT_EQ(std::string(BRINDLECASTER_VERSION), "0.26");
  for (const std::string &expected :
       {std::string("FFmpeg ") + av_version_info(), version_text("libavformat", avformat_version()),
        std::string(th_version_string()), std::string(vorbis_version_string()),
        std::string(kate_get_version_string()), std::string(opus_get_version_string()),
        std::string("libogg ") + BRINDLECASTER_OGG_BUILD_VERSION + " (at build time)"})
    EXPECT_NE(r.out.find(expected + "\n"), std::string::npos) << expected << "\n" << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("libogg [0-9]+\\.[0-9]+")));
}

// FFmpeg's Ogg reader warns about files like this program's own output
// ("Broken file, keyframe not correctly marked."): --info must not pass that on.
TEST(TerminalOutput, InfoKeepsTheMediaLibraryQuiet) {
  const std::string dir = test_dir();
  const std::string clip = make_fixture("term_three_seconds.nut",
                                        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi",
                                         "-i", "sine=sample_rate=22050", "-t", "3", "-c:v", "mpeg4"});
  ASSERT_EQ(run_program({"--quiet", "-o", dir + "/three.ogv", clip}).status, 0);
  // The library does warn about this file when asked to.
  run_result probe = run_command({"ffprobe", "-v", "warning", dir + "/three.ogv"});
  ASSERT_NE(probe.err.find("keyframe not correctly marked"), std::string::npos) << probe.err;
  run_result info = run_program({"--info", dir + "/three.ogv"});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
  EXPECT_NE(info.out.find("\"duration\""), std::string::npos);
}

// The last progress object of the front-end stream is at the expected duration
// (2 s of sound), not where the video ended (1 s).
TEST(TerminalOutput, LastFrontendPositionIsTheDuration) {
  run_result r = run_program({"--frontend", "-o", test_dir() + "/longer.ogv", audio_outlasts_video()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string last_progress;
  for (const std::string &line : lines_of(r.out))
    if (line.find("\"position\"") != std::string::npos) last_progress = line;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(last_progress, m,
                                std::regex("\"duration\": ([0-9.]+), \"position\": ([0-9.]+)")))
      << r.out;
  EXPECT_NEAR(std::stod(m[1]), 2.0, 0.05) << last_progress;
  // The duration is printed with six decimals, the position with two.
  EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]), 0.005) << last_progress;
  EXPECT_NE(last_progress.find("\"remaining\": 0.00}"), std::string::npos) << last_progress;
}

// Every long option of the option table, read from its source.
std::set<std::string> long_options() {
  const std::string source = read_file(source_dir() + "/src/run/options.cpp");
  std::set<std::string> names;
  const std::regex entry("\\{\"([a-z0-9_-]+)\", (no|required)_argument");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(Packaging, ManualAndCompletionKnowEveryLongOption) {
  const std::set<std::string> names = long_options();
  ASSERT_GT(names.size(), 60u);
  ASSERT_TRUE(names.count("quiet") && names.count("version"));
  const std::string manual = read_file(source_dir() + "/man/brindlecaster.1.in");
  const std::string completion = read_file(source_dir() + "/completion/brindlecaster.bash");
  for (const std::string &name : names) {
    std::string escaped = "\\-\\-";
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos) << name;
    EXPECT_TRUE(std::regex_search(completion, std::regex("[ \n\"]--" + name + "[ \n\"]"))) << name;
  }
}

TEST(Packaging, CompletionOffersTheLongOptions) {
  const std::string script = source_dir() + "/completion/brindlecaster.bash";
  run_result r = run_command({"bash", "-c",
                              "source \"$0\"; COMP_WORDS=(brindlecaster --qu); COMP_CWORD=1; "
                              "_brindlecaster; echo \"${COMPREPLY[*]}\"; "
                              "COMP_WORDS=(brindlecaster --subtitles-l); _brindlecaster; "
                              "echo \"${COMPREPLY[*]}\"",
                              script});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "--quiet\n--subtitles-language\n");
}

// The completion of a command line whose last word is being typed.
std::vector<std::string> completions(const std::vector<std::string> &words, const std::string &cwd) {
  std::string script = "source \"$0\"; cd \"$1\"; COMP_WORDS=(brindlecaster";
  for (size_t i = 0; i < words.size(); ++i) script += " \"${" + std::to_string(i + 2) + "}\"";
  script += "); COMP_CWORD=" + std::to_string(words.size()) +
            "; _brindlecaster; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::vector<std::string> argv{"bash", "-c", script, source_dir() + "/completion/brindlecaster.bash", cwd};
  argv.insert(argv.end(), words.begin(), words.end());
  const run_result r = run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> replies = lines_of(r.out);
  replies.erase(std::remove(replies.begin(), replies.end(), ""), replies.end());
  return replies;
}

// File names with spaces stay whole; every preset and the language codes are offered.
TEST(Packaging, CompletionKeepsNamesWholeAndKnowsPresetsAndLanguages) {
  const std::string dir = test_dir();
  write_file(dir + "/my holiday clip.avi", "");
  write_file(dir + "/my notes.srt", "");
  EXPECT_EQ(completions({"my"}, dir),
            (std::vector<std::string>{"my holiday clip.avi", "my notes.srt"}));
  EXPECT_EQ(completions({"--subtitles", "my n"}, dir), std::vector<std::string>{"my notes.srt"});
  EXPECT_EQ(completions({"-p", ""}, dir),
            (std::vector<std::string>{"preview", "pro", "clipcrate", "ketra", "ketra-stream", "info"}));
  EXPECT_EQ(completions({"--preset", "ke"}, dir),
            (std::vector<std::string>{"ketra", "ketra-stream"}));
  EXPECT_EQ(completions({"--subtitles-language", "f"}, dir),
            (std::vector<std::string>{"fa", "ff", "fi", "fj", "fo", "fr", "fy"}));
  EXPECT_EQ(completions({"--subtitles-language", ""}, dir).size(), 184u);  // every ISO 639-1 code
}

// Whether word stands in text as a word of a list: after a blank or a comma,
// before a blank, a comma, a full stop or the line's end.
bool appears_as_word(const std::string &text, const std::string &word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + word.size() < text.size() ? text[at + word.size()] : '\n';
    if ((before == ' ' || before == ',') && std::string(" ,.\n").find(after) != std::string::npos)
      return true;
  }
  return false;
}

// Every preset -p info lists, and --frontend, are in the help and the manual.
TEST(Packaging, HelpAndManualNameEveryPresetAndTheFrontEnd) {
  const run_result list = run_program({"-p", "info"});
  std::vector<std::string> presets;
  for (const std::string &line : lines_of(list.out))
    if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ')
      presets.push_back(line.substr(2, line.find(' ', 2) - 2));
  ASSERT_EQ(presets.size(), 5u) << list.out;
  const std::string help = run_program({"--help"}).out;
  const std::string manual = read_file(source_dir() + "/man/brindlecaster.1.in");
  for (const std::string &name : presets) {
    std::string roff = name;  // the manual's hyphens are escaped
    for (size_t at = 0; (at = roff.find('-', at)) != std::string::npos; at += 2) roff.replace(at, 1, "\\-");
    EXPECT_TRUE(appears_as_word(help, name)) << name;
    EXPECT_TRUE(appears_as_word(manual, roff)) << roff;
  }
  EXPECT_NE(help.find("      --frontend "), std::string::npos);
  EXPECT_NE(help.find("      --frontendfile "), std::string::npos);
  EXPECT_NE(manual.find(".B \\-\\-frontend\n"), std::string::npos);
}

TEST(Packaging, InstallPutsProgramManualAndCompletionInPlace) {
  const std::string prefix = test_dir() + "/prefix";
  run_result install = run_command({"cmake", "--install", build_dir(), "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_EQ(fs::status(prefix + "/bin/brindlecaster").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  const std::string manual = prefix + "/share/man/man1/brindlecaster.1";
  const std::string completion = prefix + "/share/bash-completion/completions/brindlecaster";
  ASSERT_TRUE(fs::exists(manual));
  ASSERT_TRUE(fs::exists(completion));
  EXPECT_EQ(read_file(completion), read_file(source_dir() + "/completion/brindlecaster.bash"));
  // The version came from the build; groff renders the page without a warning.
  EXPECT_NE(read_file(manual).find(std::string("\"brindlecaster ") + BRINDLECASTER_VERSION + "\""),
            std::string::npos);
  EXPECT_EQ(read_file(manual).find('@'), std::string::npos);
  run_result rendered = run_command({"groff", "-man", "-Tascii", "-P-cbou", "-ww", manual});
  EXPECT_EQ(rendered.status, 0);
  EXPECT_EQ(rendered.err, "");
  for (const char *text : {"SYNOPSIS", "--quiet", "--version", "EXAMPLES", "frame%06d.png"})
    EXPECT_NE(rendered.out.find(text), std::string::npos) << text;
}

}  // namespace
