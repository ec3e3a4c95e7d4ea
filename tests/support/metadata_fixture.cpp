/*
 * Builds the Matroska test inputs by running ffmpeg on generated picture and sound, plus two small
 * text files written here: the chapters and tags in ffmpeg's metadata format, and the SubRip cues.
 * One argument builder serves both variants, so they differ only in the additional subtitle
 * stream. A separate helper appends chapters directly to a libavformat context, without any file.
 */
#include "metadata_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Written under a name of this process, then renamed: test programs running at
// once each write the same bytes and never read a partial file.
std::string write_fixture_file(const std::string &name, const std::string &content) {
  const fs::path dir = fs::path(TEST_WORK_DIR) / "fixtures";
  fs::create_directories(dir);
  const fs::path target = dir / name;
  // In the same directory as the target, so the rename stays within one file system and replaces
  // the target in one step.
  const fs::path temporary = dir / (std::to_string(getpid()) + ".tmp." + name);
  write_file(temporary.string(), content);
  fs::rename(temporary, target);
  return target.string();
}

std::string ffmetadata_text() {
  std::string text = ";FFMETADATA1\n";
  text += std::string("title=") + METADATA_FIXTURE_TITLE + "\n";
  text += std::string("comment=") + METADATA_FIXTURE_COMMENT + "\n";
  for (const fixture_chapter &c : metadata_fixture_chapters()) {
    text += "[CHAPTER]\nTIMEBASE=1/1000\n";
    // In units of the 1/1000 time base above: 4.5 seconds becomes 4500.
    text += "START=" + std::to_string(static_cast<long long>(c.start * 1000)) + "\n";
    text += "END=" + std::to_string(static_cast<long long>(c.end * 1000)) + "\n";
    // '=', ';', '#', '\' and newlines would need escaping; the titles have none.
    text += std::string("title=") + c.title + "\n";
  }
  return text;
}

constexpr const char *SUBRIP_CUES =
    "1\n00:00:00,500 --> 00:00:02,000\nHello there\n\n"
    "2\n00:00:03,000 --> 00:00:05,000\nGeneral Kenobi\n";

// The captioned form adds a second input of the same cues for its fourth stream.
std::vector<std::string> metadata_mkv_arguments(bool captioned) {
  const std::string metadata = write_fixture_file("metadata_fixture.ffmetadata", ffmetadata_text());
  const std::string cues = write_fixture_file("metadata_fixture.srt", SUBRIP_CUES);
  // The maps below count inputs in this order: 0 picture, 1 sound, 2 cues, 3 metadata.
  std::vector<std::string> args{
      "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
      "-i", cues, "-i", metadata};
  // Appended last, as input 4, so that the metadata stays input 3 in both variants.
  if (captioned) args.insert(args.end(), {"-i", cues});
  args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-map", "2:s"});
  if (captioned) args.insert(args.end(), {"-map", "4:s"});
  args.insert(args.end(), {
      "-map_metadata", "3", "-map_chapters", "3",
      "-metadata:s:a:0", std::string("language=") + METADATA_FIXTURE_AUDIO_LANGUAGE,
      "-metadata:s:s:0", std::string("language=") + METADATA_FIXTURE_SUBTITLE_LANGUAGE,
      "-metadata:s:s:0", std::string("title=") + METADATA_FIXTURE_SUBTITLE_TITLE});
  // s:s:1 and s:1 address the second subtitle stream of the output, the one mapped from input 4.
  if (captioned)
    args.insert(args.end(), {"-metadata:s:s:1", "language=eng", "-metadata:s:s:1",
                             "title=English SDH", "-disposition:s:1", "hearing_impaired"});
  // The generated sources have no end of their own, so -t sets the length. The sine source is
  // mono; -ac 2 makes it stereo.
  args.insert(args.end(), {"-t", std::to_string(METADATA_FIXTURE_SECONDS), "-c:v", "mpeg4",
                           "-c:a", "flac", "-ac", "2", "-c:s", "srt"});
  return args;
}

}  // namespace

std::string make_metadata_mkv() {
  return make_fixture("metadata_fixture.mkv", metadata_mkv_arguments(false));
}

// Has a file name of its own, so the two variants do not replace each other.
std::string make_captioned_metadata_mkv() {
  return make_fixture("metadata_fixture_captioned.mkv", metadata_mkv_arguments(true));
}

void add_chapter(AVFormatContext &context, AVRational time_base, int64_t start, int64_t end,
                 const char *title) {
  // Uses libav's allocators, because freeing the context also frees the array, the chapters and
  // their metadata.
  auto **grown = static_cast<AVChapter **>(
      av_realloc_array(context.chapters, context.nb_chapters + 1, sizeof(AVChapter *)));
  auto *chapter = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
  if (!grown || !chapter) {
    av_free(chapter);
    ADD_FAILURE() << "out of memory for a chapter";
    return;
  }
  // Ids count from 1: the first chapter added to an empty context gets 1.
  chapter->id = context.nb_chapters + 1;
  chapter->time_base = time_base;
  chapter->start = start;
  chapter->end = end;
  // With flags 0 the dictionary copies key and value, so title need not outlive the call.
  if (title) av_dict_set(&chapter->metadata, "title", title, 0);
  context.chapters = grown;
  context.chapters[context.nb_chapters++] = chapter;
}
