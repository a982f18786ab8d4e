// The check of one formula against many answers: the word table made from the
// answers' own tables, plain clause lines checked for all answers at once,
// and the counts and kept clauses of each.
#include "many_check.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "plain_line.h"

namespace {

// Transposes the 64 x 64 bits of rows[0, 64): bit j of row i goes to bit i of
// row j (halves, quarters, ... swapped in turn).
void transpose(std::uint64_t (&rows)[64]) {
  std::uint64_t mask = 0x00000000FFFFFFFFULL;
  for (unsigned width = 32; width != 0; width >>= 1, mask ^= mask << width) {
    for (unsigned i = 0; i < 64; i = (i + width + 1) & ~width) {
      const std::uint64_t swapped = ((rows[i] >> width) ^ rows[i + width]) & mask;
      rows[i] ^= swapped << width;
      rows[i + width] ^= swapped;
    }
  }
}

// Word w (64 variables from 64w) of an answer's table, 0 beyond its end.
std::uint64_t table_word(const Answer& answer, std::size_t w) {
  const std::size_t words32 = answer.assignment_end / 32 + 1;  // (the end's own word included)
  std::uint64_t word = 0;
  if (2 * w < words32) word = answer.assgn[2 * w];
  if (2 * w + 1 < words32) word |= std::uint64_t{answer.assgn[2 * w + 1]} << 32;
  // Bits at and beyond the end: 0 already (the end's bit and those after it).
  return word;
}

}  // namespace

ManyCheck::ManyCheck(const char* formula_name, const Limits& check_limits, const std::vector<Answer*>& answers,
                     bool keep_reports)
    : ClauseCheck(formula_name, check_limits), answers_(answers), keeping_(keep_reports), store_(formula_name) {
  std::uint32_t end = 1;
  for (std::size_t a = 0; a < answers_.size(); ++a) {
    const Answer& answer = *answers_[a];
    if (answer.fault.held() || answer.needs_listing()) continue;
    active_ |= std::uint64_t{1} << a;
    end = std::max(end, answer.assignment_end);
  }
  // Whole words of 64 variables, and the end's own word, which is 0.
  const std::size_t blocks = end / 64 + 1;
  words_ = static_cast<std::uint64_t*>(std::calloc(64 * blocks + 1, sizeof(std::uint64_t)));
  if (words_ == nullptr) return;
  words_end_ = end;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint64_t rows[64] = {};
    for (std::size_t a = 0; a < answers_.size(); ++a) {
      if ((active_ >> a & 1) != 0) rows[a] = table_word(*answers_[a], b);
    }
    transpose(rows);
    std::memcpy(words_ + 64 * b, rows, sizeof rows);
  }
  // Variables beyond an answer's own table that it makes true.
  for (std::size_t a = 0; a < answers_.size(); ++a) {
    const Answer& answer = *answers_[a];
    if ((active_ >> a & 1) == 0 || !answer.true_beyond_end) continue;
    far_trues_ = true;
    for (std::uint32_t v = answer.assignment_end; v < end; ++v) {
      if (answer.is_true(static_cast<int>(v))) words_[v] |= std::uint64_t{1} << a;
    }
  }
  words_[end] = 0;
  // Variable 0 is never true.
  words_[0] = 0;
}

ManyCheck::ManyCheck(const ManyCheck& whole, PartOf)
    : ClauseCheck(whole.name, whole.limits),
      whole_(&whole),
      active_(whole.active_),
      words_(whole.words_),
      words_end_(whole.words_end_),
      far_trues_(whole.far_trues_),
      keeping_(whole.keeping_),
      store_(whole.name) {
  vars = whole.vars;
  clauses = whole.clauses;
  store_.keep_within_memory();
}

ManyCheck::~ManyCheck() {
  if (whole_ == nullptr) std::free(words_);
}

std::uint64_t ManyCheck::trues(int variable) const {
  const auto v = static_cast<std::uint32_t>(variable);
  if (v < words_end_) return words_[v];
  std::uint64_t found = 0;
  if (!far_trues_) return found;
  const std::vector<Answer*>& answers = whole_ != nullptr ? whole_->answers_ : answers_;
  for (std::size_t a = 0; a < answers.size(); ++a) {
    if ((active_ >> a & 1) != 0 && answers[a]->is_true(variable)) found |= std::uint64_t{1} << a;
  }
  return found;
}

void ManyCheck::count(std::uint64_t unsatisfied) {
  for (; unsatisfied != 0; unsatisfied &= unsatisfied - 1) ++unsatisfied_[std::countr_zero(unsatisfied)];
}

Checked ManyCheck::check_plain(const char* text, std::size_t length, std::int64_t wanted, std::size_t max_line) {
  Checked checked{0, 0};
  if (clause_kernel == nullptr) return checked;
  // A variable beyond the word table is false for every answer, unless some
  // answer makes one true: lines that hold one are then checked one by one.
  const std::int64_t max_variable = far_trues_ ? static_cast<std::int64_t>(words_end_) - 1 : limits.max_vars;
  const char* const end = text + length;
  const char* line = text;
  // The lines are read in batches: first their literals, each as the place of
  // its word in the table and its sign, then the words looked up. The table
  // is large (a word per variable), and a lookup in the tight second loop
  // waits for no parsing, so that many are under way at once.
  constexpr int BATCH_LITERALS = 4096;
  constexpr int BATCH_LINES = 1024;
  std::uint32_t literals[BATCH_LITERALS + 256];  // (place << 1) | negative
  std::uint32_t line_ends[BATCH_LINES];          // each line's end in `literals`
  std::uint32_t line_lengths[BATCH_LINES];
  while (checked.lines < wanted) {
    int lines = 0, count_literals = 0;
    bool stopped = false;  // at a line that is not plain
    while (lines < BATCH_LINES && count_literals < BATCH_LITERALS && checked.lines + lines < wanted) {
      const int first = count_literals;
      const char* const p = read_plain_line(line, end, max_variable, limits.max_literals,
                                            [&](std::uint32_t variable, bool negative) {
                                              const std::uint32_t at = variable < words_end_ ? variable : words_end_;
                                              if (count_literals < BATCH_LITERALS + 256) {
                                                literals[count_literals] = at << 1 | static_cast<std::uint32_t>(negative);
                                              }
                                              ++count_literals;
                                            });
      // (A line of more literals than the batch has room for is the exact reader's.)
      if (p == nullptr || static_cast<std::size_t>(p - line) > max_line || count_literals > BATCH_LITERALS + 256) {
        count_literals = first;
        stopped = true;
        break;
      }
      line_lengths[lines] = static_cast<std::uint32_t>(p - line);
      line_ends[lines++] = static_cast<std::uint32_t>(count_literals);
      line = p;
    }
    int k = 0;
    for (int l = 0; l < lines; ++l) {
      std::uint64_t satisfied = 0;  // the answers that some literal satisfies
      for (; k < static_cast<int>(line_ends[l]); ++k) {
        satisfied |= words_[literals[k] >> 1] ^ (0 - static_cast<std::uint64_t>(literals[k] & 1));
      }
      const std::uint64_t unsatisfied = ~satisfied & active_;
      // A clause to keep for a report is the exact reader's, which hands it over.
      if (unsatisfied != 0 && keeping_) return checked;
      count(unsatisfied);
      last_unsatisfied_ = unsatisfied;
      checked.bytes += line_lengths[l];
      ++checked.lines;
    }
    if (stopped || lines == 0) return checked;
  }
  return checked;
}

void ManyCheck::check_clause(const Clause& clause, int number) {
  std::uint64_t satisfied = 0;
  for (int j = 0; j < clause.count; ++j) {
    satisfied |= trues(clause.variables[j]) ^ (clause.polarities[j] != 0 ? 0 : ~std::uint64_t{0});
  }
  const std::uint64_t unsatisfied = ~satisfied & active_;
  last_unsatisfied_ = unsatisfied;
  if (unsatisfied == 0) return;
  count(unsatisfied);
  if (keeping_) {
    store_.keep(clause, number);
    // (A part's store that is full keeps no more.)
    if (!store_.full()) kept_for_.push_back(unsatisfied);
  }
}

void ManyCheck::stand_in_for_missing_clauses(int read, int declared) {
  if (read >= declared) return;
  if (read == 0) {
    // The empty clause: the one literal 0, which is never true.
    const int variable = 0, polarity = 1;
    check_clause(Clause{&variable, &polarity, 1}, ++read);
  }
  repeat_first_ = read + 1;
  repeat_last_ = declared;
  for (std::uint64_t each = last_unsatisfied_; each != 0; each &= each - 1) {
    unsatisfied_[std::countr_zero(each)] += declared - read;
  }
}

ClauseCheck* ManyCheck::part_check() { return ready() ? make_part<ManyCheck>(*this, PartOf{}) : nullptr; }

void ManyCheck::take_part(ClauseCheck& part_check, int before, int part_clauses) {
  auto& part = static_cast<ManyCheck&>(part_check);
  store_.take(part.store_, before);
  kept_for_.insert(kept_for_.end(), part.kept_for_.begin(), part.kept_for_.end());
  for (int a = 0; a < MOST_ANSWERS; ++a) unsatisfied_[a] += part.unsatisfied_[a];
  if (part_clauses > 0) last_unsatisfied_ = part.last_unsatisfied_;
}

bool ManyCheck::write_report(Output& out, int a) const {
  const std::uint64_t bit = std::uint64_t{1} << a;
  KeptClause latest{};
  int kept = 0;
  std::size_t k = 0;
  for (const KeptClause clause : store_) {
    if ((kept_for_[k++] & bit) == 0) continue;
    write_unsatisfied(out, clause.clause, clause.number);
    latest = clause;
    ++kept;
  }
  if ((last_unsatisfied_ & bit) != 0) {
    for (int number = repeat_first_; number <= repeat_last_; ++number) write_unsatisfied(out, latest.clause, number);
  }
  return kept == 0;
}
