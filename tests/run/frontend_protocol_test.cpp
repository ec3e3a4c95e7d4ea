// docs/FRONTEND.md as a front-end's author reads it: every line of its JSON
// examples is one JSON object whose keys the document's table describes, and
// the runs it shows, made again, give lines of the same kinds, keys and order;
// the lines besides progress match in every string, and in the kind of every
// number.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "json_validate.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

std::string source_dir() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

std::string protocol_document() { return read_file(source_dir() + "/docs/FRONTEND.md"); }

// A JSON example of the document, with the run it shows when a shell block
// ("$ brindlecaster ...") comes right before it.
struct example {
  std::vector<std::string> args;  // empty: no run to make again
  std::vector<std::string> lines;
};

std::vector<std::string> words_of(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<example> examples_of(const std::string &document) {
  std::vector<example> examples;
  std::istringstream in(document);
  std::vector<std::string> pending_args;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "```sh") {
      std::getline(in, line);
      const std::string prompt = "$ brindlecaster ";
      EXPECT_EQ(line.rfind(prompt, 0), 0u) << line;
      pending_args = words_of(line.substr(prompt.size()));
      while (std::getline(in, line) && line != "```") {
      }
    } else if (line == "```json") {
      example e;
      e.args = std::move(pending_args);
      pending_args.clear();
      while (std::getline(in, line) && line != "```") e.lines.push_back(line);
      examples.push_back(std::move(e));
    } else if (!line.empty()) {
      // Only an empty line may stand between a run and its lines.
      if (line.rfind("```", 0) != 0) pending_args.clear();
    }
  }
  return examples;
}

std::vector<json_member> members_of(const std::string &line) {
  std::vector<json_member> members;
  EXPECT_TRUE(json_object_members(line, members)) << line;
  return members;
}

// The kind of a line: its keys in order.
std::string signature_of(const std::string &line) {
  std::string keys;
  for (const json_member &m : members_of(line)) keys += m.key + ",";
  return keys;
}

bool is_progress(const std::string &line) { return signature_of(line).find("position,") != std::string::npos; }

// The kinds of the lines in order, a run of lines of one kind counted once.
std::vector<std::string> kinds_in_order(const std::vector<std::string> &lines) {
  std::vector<std::string> kinds;
  for (const std::string &line : lines) {
    const std::string kind = signature_of(line);
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  }
  return kinds;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The run in a folder of its own, as the document describes it.
std::vector<std::string> run_again(const std::vector<std::string> &args, const std::string &dir) {
  std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"",
                                BRINDLECASTER_BIN, dir};
  argv.insert(argv.end(), args.begin(), args.end());
  const run_result r = run_command(argv);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
  return lines_of(r.out);
}

// Four seconds of video and sound, the clip the examples convert.
std::string example_clip() {
  return make_fixture("frontend_clip.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050", "-t", "4", "-c:v", "mpeg4", "-c:a",
                       "pcm_s16le"});
}

TEST(FrontendProtocol, EveryExampleLineIsAnObjectTheTableDescribes) {
  const std::string document = protocol_document();
  const std::vector<example> examples = examples_of(document);
  ASSERT_GE(examples.size(), 8u);
  const std::string table = document.substr(0, document.find("## The order of a run"));
  for (const example &e : examples) {
    ASSERT_FALSE(e.lines.empty());
    for (const std::string &line : e.lines) {
      std::string error;
      EXPECT_TRUE(is_valid_json(line, &error)) << error << "\n" << line;
      for (const json_member &m : members_of(line))
        EXPECT_NE(table.find("`" + m.key + "`"), std::string::npos) << m.key << " in " << line;
    }
    // A result line ends every run shown whole.
    if (!e.args.empty()) {
      EXPECT_EQ(e.lines.back().rfind("{\"result\": ", 0), 0u) << e.lines.back();
    }
  }
}

TEST(FrontendProtocol, ExampleRunsGiveTheLinesShown) {
  const std::string dir = test_dir();
  fs::copy_file(example_clip(), dir + "/clip.mkv");
  write_file(dir + "/earlier.ogv", "an output of an earlier run");
  int runs = 0;
  for (const example &e : examples_of(protocol_document())) {
    if (e.args.empty()) continue;
    ++runs;
    SCOPED_TRACE("brindlecaster " + [&] {
      std::string text;
      for (const auto &a : e.args) text += a + " ";
      return text;
    }());
    const std::vector<std::string> lines = run_again(e.args, dir);
    EXPECT_EQ(kinds_in_order(lines), kinds_in_order(e.lines));
    // Besides progress: the same strings, and numbers where the document has them.
    std::vector<std::string> shown, made;
    for (const std::string &line : e.lines)
      if (!is_progress(line)) shown.push_back(line);
    for (const std::string &line : lines)
      if (!is_progress(line)) made.push_back(line);
    ASSERT_EQ(made.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::vector<json_member> expected = members_of(shown[i]), got = members_of(made[i]);
      ASSERT_EQ(got.size(), expected.size()) << made[i];
      for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(got[k].key, expected[k].key);
        EXPECT_EQ(got[k].kind, expected[k].kind) << got[k].key << " in " << made[i];
        if (expected[k].kind != "number") EXPECT_EQ(got[k].text, expected[k].text) << made[i];
      }
    }
  }
  EXPECT_GE(runs, 8);
}

}  // namespace
