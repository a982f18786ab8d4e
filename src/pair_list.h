// The list of pairs that satvet-many checks, and its summary: one line per
// pair, "FORMULA<TAB>ANSWER<TAB>OUTCOME", as the recipes' step with GNU
// parallel writes it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// A pair of the list, its two paths as GNU parallel takes the columns of the
// line (split at each TAB, white space trimmed from both ends of each; a
// third column and beyond are not read).
struct Pair {
  std::string formula;
  std::string answer;
  // The line held a TAB. Where it held none (or was empty), the recipe's
  // step runs satvet with one path (or none), which is a fault of usage.
  bool has_answer = false;

  // The pair as the summary shows it: the two paths and a TAB between.
  std::string tag() const { return formula + '\t' + answer; }
};

// Reads the list's pairs from `list`, one a line (the last line may lack its
// newline). False where the list cannot be read.
bool read_pairs(std::FILE* list, std::vector<Pair>& pairs);

// The pairs of the list grouped by formula, in the order of their formulas'
// first pairs; each group's pairs by their place in the list.
struct FormulaGroup {
  std::string formula;
  std::vector<std::size_t> pairs;  // places in the list
};
std::vector<FormulaGroup> group_by_formula(const std::vector<Pair>& pairs, const std::vector<bool>& wanted);

// The outcomes that a summary already holds for the pairs of the list (a
// summary of an earlier run of the same list): by place in the list, the
// outcome text, or nothing where the summary holds no line for that pair. A
// pair listed twice takes the summary's lines of it in turn. False, with the
// reason in `why`, where the summary holds a line that is no pair of the list
// (another list's summary: it is left as it is).
bool outcomes_in_summary(const std::string& summary, const std::vector<Pair>& pairs,
                         std::vector<std::string>& outcomes, std::vector<bool>& found, std::string& why);
