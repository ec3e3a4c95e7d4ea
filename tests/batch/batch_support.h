#pragma once
// The batch tool's tests: a small collection made at test time, the installed
// tool run in a folder, its report read back, and the examples of
// docs/BATCH.md.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "test_env.h"

// What an output holds, as an independent reader decodes it.
enum class content_kind { video, sound, none };

// One input of the collection and the output the batch should give it.
struct collection_entry {
  std::string input;   // below collection/, e.g. "films/one.mkv"
  std::string output;  // below the output folder; empty: the input fails
  content_kind kind;
};

// The twelve inputs in three folders: films, sound, and mixed containers,
// one of them random bytes named .mp4. In the batch's order (name order).
const std::vector<collection_entry> &twelve_inputs();

// Makes `collection/` in dir with the given inputs (fixtures made once per
// build tree and copied).
void make_collection(const std::string &dir, const std::vector<collection_entry> &entries);

// The installed tool (the program's install prefix in the build tree).
std::string batch_tool();
std::string installed_bin_dir();

// Runs the tool in dir with args; HOME is dir/home, so GNU parallel's own
// files stay in the test's folder.
run_result run_batch(const std::string &dir, const std::vector<std::string> &args);

// The same, started in the background with its output into files; returns
// its process id (waitpid it).
pid_t start_batch(const std::string &dir, const std::vector<std::string> &args);

// One line of the report: every member's value as written (strings with
// their quotes), and the keys in order.
struct report_line {
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
};
std::vector<report_line> read_report(const std::string &path);
std::string quoted(const std::string &text);

// Checks that the report and the outputs in dir/output_folder are those of
// the entries, every input with the status the map gives it ("done" when it
// gives none, or "skipped"; failing inputs are always "failed"). The report
// is output_folder/batch-report.jsonl unless named (below dir).
void expect_report(const std::string &dir, const std::string &output_folder,
                   const std::vector<collection_entry> &entries,
                   const std::map<std::string, std::string> &status_of,
                   const std::string &report = "");

// Decodes an output and checks that it holds what the entry's input held:
// about one second of ten pictures and, where the input had sound, of sound.
void expect_playable(const std::string &path, content_kind kind);

// The identity of a file (inode and change time): the same after a run
// that left it alone.
std::string file_identity(const std::string &path);

// docs/BATCH.md: its runs of the tool ("$ brindlecaster-batch ..." blocks)
// and the GNU parallel commands it says they run.
struct documented_command {
  std::string run;       // the tool's arguments, as in the run's block
  std::string kept_in;   // the file the batch keeps it in, below the run's folder
  std::string command;   // one line, continuation lines joined
};
std::string batch_document();
// The lines of each fenced block with this info string ("sh", "bash", "json").
std::vector<std::vector<std::string>> document_blocks(const std::string &info);
std::vector<std::string> documented_runs();
std::vector<documented_command> documented_commands();
std::vector<std::string> words_of(const std::string &text);

// Checks that every command the document gives for the run `run` equals the
// file the batch kept it in, in dir.
void expect_documented_commands(const std::string &dir, const std::string &run);
