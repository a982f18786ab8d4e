// The check of one formula against many answers at once (up to 64): each
// variable's values in all of them held in one machine word, bit a for answer
// a, so that a clause is checked for every answer with one load, xor and or
// per literal, in the one pass over the formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "checker.h"
#include "tables.h"

class ManyCheck : public ClauseCheck {
 public:
  static constexpr int MOST_ANSWERS = 64;

  // A check of the formula file `formula_name` against `answers` (at most
  // MOST_ANSWERS, each read and its table made). An answer with a fault, or
  // one whose table needs its listing, is carried along but takes no part.
  // Where `keep_reports`, the clauses left unsatisfied are kept for each
  // answer's report.
  ManyCheck(const char* formula_name, const Limits& check_limits, const std::vector<Answer*>& answers,
            bool keep_reports);
  ~ManyCheck() override;

  // False where the word table could not be had (out of memory): the check
  // cannot run.
  bool ready() const { return words_ != nullptr; }

  Checked check_plain(const char* text, std::size_t length, std::int64_t wanted, std::size_t max_line) override;
  void check_clause(const Clause& clause, int number) override;
  void stand_in_for_missing_clauses(int read, int declared) override;
  ClauseCheck* part_check() override;
  bool out_of_memory() const override { return store_.full(); }
  void take_part(ClauseCheck& part, int before, int part_clauses) override;

  // The clauses that answer a leaves unsatisfied (the stand-in's repeats
  // counted).
  long long unsatisfied(int a) const { return unsatisfied_[a]; }

  // Writes answer a's report lines, one per clause it leaves unsatisfied, in
  // the order of their numbers (where the reports are kept). Returns true
  // when every clause is satisfied.
  bool write_report(Output& out, int a) const;

 private:
  friend class ClauseCheck;
  // A part's check: the word table and the answers are the whole's.
  struct PartOf {};
  ManyCheck(const ManyCheck& whole, PartOf);

  // The answers to which `variable` gives the value true.
  std::uint64_t trues(int variable) const;
  // Counts the clause unsatisfied for the answers of `unsatisfied`.
  void count(std::uint64_t unsatisfied);

  std::vector<Answer*> answers_;
  const ManyCheck* whole_ = nullptr;  // a part's: the check whose word table and answers it reads
  std::uint64_t active_ = 0;  // the answers that take part
  // Bit a of words_[v]: answer a makes variable v true; for variables 0 to
  // words_end_ - 1, and words_[words_end_] is 0.
  std::uint64_t* words_ = nullptr;
  std::uint32_t words_end_ = 0;
  // Variables at or beyond words_end_ that some answer makes true: none where
  // every answer's table reaches as far as words_end_.
  bool far_trues_ = false;
  long long unsatisfied_[MOST_ANSWERS] = {};
  std::uint64_t last_unsatisfied_ = 0;  // the answers that leave the clause last checked unsatisfied
  int repeat_first_ = 1, repeat_last_ = 0;  // numbers that the last clause stands in for
  bool keeping_;
  ClauseStore store_;
  std::vector<std::uint64_t> kept_for_;  // the answers of each clause kept
};
