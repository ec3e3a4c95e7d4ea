/*
 * Checks how tags of an input file become Ogg comments. Each input key is turned into a comment
 * name, an empty name meaning that the tag is dropped, and import_input_metadata adds the rest to
 * a list that may already hold tags from the command line. A name already in the list blocks the
 * input's tag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/metadata_import.h"
#include "run_test_names.h"

namespace {

// A fresh comment list, and an input context holding tags.
struct comments_fixture : ::testing::Test {
  stream_comments comments;
  // Allocated anew for each test and freed in the destructor, which also frees the tags set on it.
  AVFormatContext *context = avformat_alloc_context();

  ~comments_fixture() override {
    avformat_free_context(context);
  }
  void input_tag(const char *key, const char *value) {
    // With flags 0 the dictionary copies both strings, and a key equal but for case replaces the
    // earlier entry.
    av_dict_set(&context->metadata, key, value, 0);
  }
  std::vector<std::string> entries() const { return comment_entries(comments); }
};

TEST(CommentNameForInputKey, UpperCasesAndMapsAuthor) {
  EXPECT_EQ(comment_name_for_input_key("title"), "TITLE");
  EXPECT_EQ(comment_name_for_input_key("Author"), "ARTIST");
  EXPECT_EQ(comment_name_for_input_key("TrackNumber"), "TRACKNUMBER");
  EXPECT_EQ(comment_name_for_input_key("encoder"), "");
  // The media library's comment is the Ogg comments' DESCRIPTION.
  EXPECT_EQ(comment_name_for_input_key("comment"), "DESCRIPTION");
  EXPECT_EQ(comment_name_for_input_key("COMMENT"), "DESCRIPTION");
  // Cut to 15 characters, then compared exactly: no prefix match.
  EXPECT_EQ(comment_name_for_input_key("titles"), "");
  // Cut to 15 characters this is "organizationxxx", which still differs from the known key.
  EXPECT_EQ(comment_name_for_input_key("organizationxxxxxx"), "");
  EXPECT_EQ(comment_name_for_input_key(""), "");
}

TEST_F(comments_fixture, CarriesKnownTags) {
  input_tag("title", "A film");
  input_tag("encoder", "Lavf");
  input_tag("author", "Someone");
  import_input_metadata(comments, context);
  EXPECT_EQ(entries(), (std::vector<std::string>{"TITLE=A film", "ARTIST=Someone"}));
}

TEST_F(comments_fixture, CommandLineTagsWinAndFirstInputTagWins) {
  comments.add("ARTIST", "Given");
  // "author" maps to ARTIST, so it meets the given tag just as "artist" does.
  input_tag("author", "From input");
  input_tag("artist", "Also from input");
  input_tag("date", "2020");
  input_tag("DATE ", "ignored: key with a space");
  import_input_metadata(comments, context);
  EXPECT_EQ(entries(), (std::vector<std::string>{"ARTIST=Given", "DATE=2020"}));
}

// Keys match whatever their case, as readers of the comments compare them.
TEST_F(comments_fixture, KeysMatchWithoutRegardToCase) {
  comments.add("Title", "Given");
  input_tag("TITLE", "From input");
  import_input_metadata(comments, context);
  EXPECT_EQ(entries(), std::vector<std::string>{"Title=Given"});
}

TEST_F(comments_fixture, SecondImportAddsNothingTwice) {
  input_tag("title", "Once");
  import_input_metadata(comments, context);
  // The second call finds TITLE from the first and leaves it alone.
  import_input_metadata(comments, context);
  EXPECT_EQ(entries(), std::vector<std::string>{"TITLE=Once"});
}

}  // namespace
