#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/metadata_import.h"
#include "run_test_names.h"
#include "oggmux/oggmux.h"

namespace {

// A multiplexer state with fresh comment sets, and an input context holding tags.
struct comments_fixture : ::testing::Test {
  oggmux_state mux;
  AVFormatContext *context = avformat_alloc_context();

  ~comments_fixture() override {
    avformat_free_context(context);
  }
  void input_tag(const char *key, const char *value) {
    av_dict_set(&context->metadata, key, value, 0);
  }
  std::vector<std::string> theora_comments() const { return comment_entries(mux.tc); }
  std::vector<std::string> vorbis_comments() const { return comment_entries(mux.vc); }
};

TEST(CommentNameForInputKey, UpperCasesAndMapsAuthor) {
  EXPECT_EQ(comment_name_for_input_key("title"), "TITLE");
  EXPECT_EQ(comment_name_for_input_key("Author"), "ARTIST");
  EXPECT_EQ(comment_name_for_input_key("TrackNumber"), "TRACKNUMBER");
  EXPECT_EQ(comment_name_for_input_key("encoder"), "");
  EXPECT_EQ(comment_name_for_input_key("comment"), "");
  // Cut to 15 characters, then compared exactly: no prefix match.
  EXPECT_EQ(comment_name_for_input_key("titles"), "");
  EXPECT_EQ(comment_name_for_input_key("organizationxxxxxx"), "");
  EXPECT_EQ(comment_name_for_input_key(""), "");
}

TEST_F(comments_fixture, CarriesKnownTagsToBothCommentSets) {
  input_tag("title", "A film");
  input_tag("encoder", "Lavf");
  input_tag("author", "Someone");
  import_input_metadata(mux, context);
  std::vector<std::string> expected{"TITLE=A film", "ARTIST=Someone"};
  EXPECT_EQ(theora_comments(), expected);
  EXPECT_EQ(vorbis_comments(), expected);
}

TEST_F(comments_fixture, CommandLineTagsWinAndFirstInputTagWins) {
  th_comment_add_tag(&mux.tc, const_cast<char *>("ARTIST"), const_cast<char *>("Given"));
  vorbis_comment_add_tag(&mux.vc, "ARTIST", "Given");
  input_tag("author", "From input");
  input_tag("artist", "Also from input");
  input_tag("date", "2020");
  input_tag("DATE ", "ignored: key with a space");
  import_input_metadata(mux, context);
  std::vector<std::string> expected{"ARTIST=Given", "DATE=2020"};
  EXPECT_EQ(theora_comments(), expected);
  EXPECT_EQ(vorbis_comments(), expected);
}

TEST_F(comments_fixture, SecondImportAddsNothingTwice) {
  input_tag("title", "Once");
  import_input_metadata(mux, context);
  import_input_metadata(mux, context);
  EXPECT_EQ(theora_comments(), std::vector<std::string>{"TITLE=Once"});
  EXPECT_EQ(vorbis_comments(), std::vector<std::string>{"TITLE=Once"});
}

}  // namespace
