// How many video encoders a conversion gets, and what it says when only one.
#include <utility>

#include <gtest/gtest.h>

#include "parallel/parallel_choice.h"
#include "parallel/parallel_video.h"
#include "run/options.h"

namespace {

parallel_facts seekable_file(int64_t frames) {
  parallel_facts facts;
  facts.cores = 8;
  facts.estimated_frames = frames;
  facts.keyint = 64;
  return facts;
}

TEST(ParallelChoice, EncodersAndSegmentLength) {
  struct choice_case {
    int threads;
    int cores;
    int64_t frames;
    int encoders;
    int64_t segment_frames;
  };
  const choice_case cases[] = {
      {0, 8, 500, 8, 64},     // one per core, when there are segments for them
      {0, 15, 500, 8, 64},    // no more encoders than segments
      {2, 15, 500, 2, 64},    // as many as asked
      {1, 15, 500, 1, 0},     // the one-encoder path
      {0, 1, 500, 1, 0},      // one core
      {0, 8, 64, 1, 0},       // one segment long
      {0, 8, 65, 2, 64},
      {0, 8, 64 * 64 * 3, 8, 192},  // at most 64 segments: longer ones
  };
  for (const choice_case &c : cases) {
    parallel_facts facts = seekable_file(c.frames);
    facts.threads_option = c.threads;
    facts.cores = c.cores;
    const parallel_choice choice = choose_video_encoders(facts);
    EXPECT_EQ(choice.encoders, c.encoders) << c.threads << " threads, " << c.frames << " frames";
    if (c.encoders > 1) EXPECT_EQ(choice.segment_frames, c.segment_frames) << c.frames << " frames";
    EXPECT_EQ(choice.report, "");
  }
}

// The segments planned ahead of the join: 16, but no more than 2048 frames,
// so that a long input (longer segments) holds no more encoded frames than a
// shorter one; at least two.
TEST(ParallelChoice, SegmentsAheadBoundedByFrames) {
  const std::pair<int64_t, int64_t> cases[] = {{16, 16}, {64, 16}, {128, 16}, {192, 10},
                                               {256, 8}, {1000, 2}, {5000, 2}};
  for (const auto &[segment_frames, ahead] : cases)
    EXPECT_EQ(segments_ahead(segment_frames), ahead) << segment_frames << " frames a segment";
}

int64_t yuv420_bytes(int width, int height) { return int64_t{width} * height * 3 / 2; }

// By default the encoders are as many as fit, with the pass, in about three
// times the memory of one; the cores left over go to the workers' decoders as
// far as that memory allows. A count asked for is kept.
TEST(ParallelChoice, EncodersWithinTheMemoryOfAboutThreeOneEncoderRuns) {
  struct memory_case {
    int width, height;
    int threads, cores;
    int encoders, decoder_threads;
    bool pass_decodes = false;  // planned by packets unless said
  };
  const memory_case cases[] = {
      {3840, 2160, 0, 15, 3, 1},  // 4K: within 1 GiB, no decoder threads above 1080p
      {1920, 1080, 0, 15, 5, 1},
      {1280, 720, 0, 15, 7, 1},
      {640, 360, 0, 15, 14, 1},
      {320, 240, 0, 15, 15, 1},  // small pictures: one per core
      // A pass that decodes the pictures to plan them leaves less for the workers.
      {3840, 2160, 0, 15, 3, 1, true},
      {1920, 1080, 0, 15, 4, 1, true},
      {1280, 720, 0, 15, 6, 1, true},
      {640, 360, 0, 15, 11, 1, true},
      {640, 360, 0, 4, 4, 1},
      {640, 360, 0, 2, 2, 1},
      {320, 240, 0, 8, 8, 1},
      {1920, 1080, 0, 2, 2, 1},   // fewer cores than the memory allows
      {3840, 2160, 8, 15, 8, 1},  // asked for: kept
      {640, 360, 2, 15, 2, 4},    // cores to spare: decoder threads
      {0, 0, 0, 8, 8, 1},         // size unknown: one per core
  };
  for (const memory_case &c : cases) {
    parallel_facts facts = seekable_file(1500);
    facts.threads_option = c.threads;
    facts.cores = c.cores;
    facts.picture_bytes = yuv420_bytes(c.width, c.height);
    facts.pass_decodes = c.pass_decodes;
    const parallel_choice choice = choose_video_encoders(facts);
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                             std::to_string(c.cores) + " cores" + (c.pass_decodes ? ", planned by decoding" : "");
    EXPECT_EQ(choice.encoders, c.encoders) << what;
    EXPECT_EQ(choice.decoder_threads, c.decoder_threads) << what;
  }
}

// Short clips leave cores over: their decoders get them up to 1080p only.
TEST(ParallelChoice, SpareCoresGoToDecodersUpTo1080p) {
  struct clip_case {
    int width, height;
    int64_t frames;
    int encoders, decoder_threads;
  };
  const clip_case cases[] = {
      {1920, 1080, 250, 4, 3},  // 4 segments on 15 cores, as far as the memory allows
      {1280, 720, 250, 4, 3},
      {3840, 2160, 125, 2, 1},  // 2 segments: the other cores stay idle
  };
  for (const clip_case &c : cases) {
    parallel_facts facts = seekable_file(c.frames);
    facts.cores = 15;
    facts.picture_bytes = yuv420_bytes(c.width, c.height);
    facts.pass_decodes = false;
    const parallel_choice choice = choose_video_encoders(facts);
    EXPECT_EQ(choice.encoders, c.encoders) << c.width << "x" << c.height;
    EXPECT_EQ(choice.decoder_threads, c.decoder_threads) << c.width << "x" << c.height;
  }
}

TEST(ParallelChoice, DefaultStaysWithinThreeTimesOneEncoder) {
  for (const bool pass_decodes : {false, true}) {
    for (const auto &[width, height] : {std::pair{640, 360}, {854, 480}, {1280, 720}, {720, 576},
                                        {1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}}) {
      parallel_facts facts = seekable_file(64 * 64);
      facts.cores = 64;
      facts.picture_bytes = yuv420_bytes(width, height);
      facts.pass_decodes = pass_decodes;
      const parallel_choice choice = choose_video_encoders(facts);
      ASSERT_GE(choice.encoders, 2) << width << "x" << height;
      const int64_t one = one_encoder_bytes(facts.picture_bytes);
      const int64_t all = parallel_pass_bytes(facts.picture_bytes, pass_decodes) +
                          choice.encoders * segment_worker_bytes(facts.picture_bytes, choice.decoder_threads);
      EXPECT_LE(all, 3 * one) << width << "x" << height << ": " << choice.encoders << " encoders"
                              << (pass_decodes ? ", planned by decoding" : "");
    }
  }
  // 4K within 1 GiB as reckoned.
  parallel_facts facts = seekable_file(64 * 64);
  facts.cores = 64;
  facts.picture_bytes = yuv420_bytes(3840, 2160);
  const parallel_choice choice = choose_video_encoders(facts);
  EXPECT_LE(parallel_pass_bytes(facts.picture_bytes) +
                choice.encoders * segment_worker_bytes(facts.picture_bytes, choice.decoder_threads),
            int64_t{1} << 30);
}

// The cores the workers' decoding threads may use: --threads counts as the
// cores when given (a run beside others asks for fewer), else the cores.
TEST(ParallelChoice, ThreadsOptionCountsAsTheCores) {
  parallel_facts facts = seekable_file(1500);
  facts.cores = 15;
  facts.threads_option = 3;
  EXPECT_EQ(choose_video_encoders(facts).cores, 3);
  facts.threads_option = 0;
  EXPECT_EQ(choose_video_encoders(facts).cores, 15);
}

TEST(ParallelChoice, OneEncoderSaysWhy) {
  struct reason_case {
    void (*set)(parallel_facts &);
    const char *line;
  };
  const reason_case cases[] = {
      {[](parallel_facts &f) { f.two_pass = true; },
       "  Using one video encoder: two-pass encoding rates the whole video in order.\n"},
      {[](parallel_facts &f) { f.image_sequence = true; },
       "  Using one video encoder: image sequences are read in one go.\n"},
      {[](parallel_facts &f) { f.input_seeks = false; }, "  Using one video encoder: the input cannot seek.\n"},
      {[](parallel_facts &f) { f.duration_known = false; },
       "  Using one video encoder: the input's duration is unknown.\n"},
      {[](parallel_facts &f) { f.sync = false; },
       "  Using one video encoder: without sync the pictures have no place on a time line.\n"},
      {[](parallel_facts &f) { f.postprocessing = true; },
       "  Using one video encoder: postprocessing filters may depend on earlier pictures.\n"},
  };
  for (const reason_case &c : cases) {
    parallel_facts facts = seekable_file(500);
    c.set(facts);
    const parallel_choice choice = choose_video_encoders(facts);
    EXPECT_EQ(choice.encoders, 1);
    EXPECT_EQ(choice.report, c.line);
    // Asked for one encoder, nothing is given up and nothing said.
    facts.threads_option = 1;
    EXPECT_EQ(choose_video_encoders(facts).report, "");
  }
}

TEST(ThreadsOption, ParsesCounts) {
  EXPECT_EQ(parse_thread_count("0"), 0);
  EXPECT_EQ(parse_thread_count("8"), 8);
  EXPECT_EQ(parse_thread_count("256"), 256);
  for (const char *text : {"", "-1", "+2", "257", "4x", " 4", "1e3", "99999999999999999999"})
    EXPECT_EQ(parse_thread_count(text), std::nullopt) << text;
}

}  // namespace
