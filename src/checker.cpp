// Checks each clause as the formula reader hands it over and keeps those left
// unsatisfied; write_report then writes their report lines.
#include "checker.h"

void write_unsatisfied(Output& out, const Clause& clause, int number) {
  out.text("Clause ");
  out.integer(number);
  out.text("  (");
  for (int j = 0; j < clause.count; ++j) {
    if (j > 0) out.character(' ');
    out.integer(clause.polarities[j] == 0 ? -clause.variables[j] : clause.variables[j]);
  }
  out.text(")  is not satisfied!\n");
}

AnswerCheck::AnswerCheck(const char* formula_name, const Limits& check_limits, const Answer& answer)
    : ClauseCheck(formula_name, check_limits), answer_(answer), keeping_(!answer.fault.held()), store_(formula_name) {}

Checked AnswerCheck::check_plain(const char* text, std::size_t length, std::int64_t wanted, std::size_t max_line) {
  if (clause_kernel == nullptr) return Checked{0, 0};
  PlainText plain{};
  plain.text = text;
  plain.length = length;
  plain.wanted = wanted;
  plain.max_literals = limits.max_literals;
  // A variable beyond the table's end is false, unless the answer makes some
  // true: lines that hold one are then checked one by one.
  plain.max_variable = answer_.true_beyond_end && answer_.assignment_end - 1 < static_cast<std::uint32_t>(limits.max_vars)
                           ? static_cast<int>(answer_.assignment_end - 1)
                           : limits.max_vars;
  plain.max_line = max_line;
  plain.bits = answer_.assgn;
  plain.bits_end = answer_.assignment_end;
  const Checked checked = clause_kernel(plain);
  if (checked.lines > 0) last_satisfied_ = true;
  return checked;
}

void AnswerCheck::check_clause(const Clause& clause, int number) {
  if (watcher_ != nullptr) [[unlikely]] watcher_->clause(clause, number);
  // The first true literal, if any.
  int j = 0;
  while (j < clause.count && answer_.is_true(clause.variables[j]) != (clause.polarities[j] != 0)) ++j;
  last_satisfied_ = j < clause.count;
  if (!last_satisfied_ && keeping_) store_.keep(clause, number);
}

void AnswerCheck::stand_in_for_missing_clauses(int read, int declared) {
  if (watcher_ != nullptr) watcher_->formula_read(vars, clauses);
  if (read >= declared) return;
  if (read == 0) {
    // The empty clause: the one literal 0, which is never true.
    const int variable = 0, polarity = 1;
    check_clause(Clause{&variable, &polarity, 1}, ++read);
  }
  if (last_satisfied_) return;
  repeat_first_ = read + 1;
  repeat_last_ = declared;
}

ClauseCheck* AnswerCheck::part_check() {
  if (watcher_ != nullptr) return nullptr;
  AnswerCheck* part = make_part<AnswerCheck>(name, limits, answer_);
  if (part == nullptr) return nullptr;
  part->vars = vars;
  part->clauses = clauses;
  part->store_.keep_within_memory();
  return part;
}

void AnswerCheck::take_part(ClauseCheck& part_check, int before, int part_clauses) {
  auto& part = static_cast<AnswerCheck&>(part_check);
  store_.take(part.store_, before);
  if (part_clauses > 0) last_satisfied_ = part.last_satisfied_;
}

bool AnswerCheck::write_report(Output& out) const {
  KeptClause latest{};
  for (const KeptClause kept : store_) {
    write_unsatisfied(out, kept.clause, kept.number);
    latest = kept;
  }
  for (int number = repeat_first_; number <= repeat_last_; ++number) write_unsatisfied(out, latest.clause, number);
  return store_.size() == 0;
}
