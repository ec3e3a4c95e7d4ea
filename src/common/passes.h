#pragma once
// The passes of a run.

// --two-pass runs both passes of a two-pass encode in one run; --first-pass and
// --second-pass run one of them each, with the statistics in a named file.
enum class two_pass_mode { none, first_pass_only, second_pass_only, both };

// The pass that runs: the one pass of a one-pass encode, the analysis pass
// (statistics only, no output written) or the final pass of a two-pass encode.
enum class encoding_pass { single, analysis, final_pass };

// The passes a mode runs, in their order (at most two).
struct pass_list {
  encoding_pass passes[2];
  int count;
  const encoding_pass *begin() const { return passes; }
  const encoding_pass *end() const { return passes + count; }
};
constexpr pass_list passes_of(two_pass_mode mode) {
  switch (mode) {
    case two_pass_mode::none: return {{encoding_pass::single, encoding_pass::single}, 1};
    case two_pass_mode::first_pass_only: return {{encoding_pass::analysis, encoding_pass::analysis}, 1};
    case two_pass_mode::second_pass_only: return {{encoding_pass::final_pass, encoding_pass::final_pass}, 1};
    case two_pass_mode::both: break;
  }
  return {{encoding_pass::analysis, encoding_pass::final_pass}, 2};
}
