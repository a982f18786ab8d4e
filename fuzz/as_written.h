// What a formula and an answer say, read plainly from the reading rules: line
// by line and word by word, with none of the program's blocks, pieces, kernels
// or fast scans. The fuzz harness holds the program's own reading against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program_limits.h"

// A clause as handed to the checker: each literal's variable and polarity
// (1 positive, 0 negative).
struct WrittenClause {
  std::vector<int> variables;
  std::vector<int> polarities;
  bool operator==(const WrittenClause& other) const = default;
};

// The formula read by the rules: either the refusal that the program must
// give (its whole message), or the declared counts and every clause handed
// over, numbered from 1 in order (the empty clause that stands in where no
// clause line is written included).
struct FormulaAsWritten {
  bool refused = false;
  std::string message;
  int vars = 0;
  int clauses = 0;
  std::vector<WrittenClause> handed;
};

// `path`: the formula's name in messages.
FormulaAsWritten read_formula_as_written(std::string_view text, const std::string& path, const Limits& limits);

// The answer read by the rules: either the refusal that the program must give
// (its whole message), or the value listing, as standard output shows it (the
// header with its label, then a line per value taken). `applies` is false for
// an answer with a line that the 4999-character pieces cut: a piece's first
// word may take a mark that the line's own would not, which the listing shows
// as a line of variable 0; that is not modelled here (the refusals are the
// same whatever the pieces).
struct ListingAsWritten {
  bool refused = false;
  std::string message;
  bool applies = false;
  std::string listing;
};

// `path`: the answer's name in messages.
ListingAsWritten read_answer_as_written(std::string_view text, const std::string& path, const Limits& limits);
