// Checks each clause as the formula reader hands it over and keeps those left
// unsatisfied; check_solution then writes their report lines.
#include "checker.h"

#include "input_file.h"
#include "kernel.h"
#include "output.h"

namespace {

bool keeping;            // unsatisfied clauses are kept for the report
bool last_satisfied;     // the clause last handed over
int repeat_first, repeat_last;  // numbers that the last clause stands in for
ClauseWatcher watcher;

// One report line: the clause numbered `number` and its literals as the
// formula wrote them, in their order.
void report_unsatisfied(const Clause& clause, int number) {
  out_text("Clause ");
  out_int(number);
  out_text("  (");
  for (int j = 0; j < clause.count; ++j) {
    if (j > 0) out_char(' ');
    out_int(clause.polarities[j] == 0 ? -clause.variables[j] : clause.variables[j]);
  }
  out_text(")  is not satisfied!\n");
}

}  // namespace

void start_check(const char* name, bool keep) {
  start_clause_store(name);
  keeping = keep;
  last_satisfied = true;
  repeat_first = 1;
  repeat_last = 0;
}

void watch_clauses(ClauseWatcher watching) { watcher = watching; }

bool check_clause(const Clause& clause, int number) {
  if (watcher != nullptr) [[unlikely]] watcher(clause, number);
  // The first true literal, if any.
  int j = 0;
  while (j < clause.count && is_true(clause.variables[j]) != (clause.polarities[j] != 0)) ++j;
  last_satisfied = j < clause.count;
  if (!last_satisfied && keeping) keep_clause(clause.count, number);
  return last_satisfied;
}

std::int64_t check_plain_clauses(InputFile& formula, std::int64_t wanted) {
  PlainText text{};
  text.wanted = wanted;
  text.max_literals = MAX_LITERALS;
  // A variable beyond the table's end is false, unless the answer makes some
  // true: lines that hold one are then checked one by one.
  text.max_variable = true_beyond_end && assignment_end - 1 < static_cast<std::uint32_t>(MAX_VARS)
                          ? static_cast<int>(assignment_end - 1)
                          : MAX_VARS;
  text.max_line = formula.piece_limit;
  text.bits = assgn;
  text.bits_end = assignment_end;
  const std::int64_t lines = check_plain_lines(formula, text);
  if (lines > 0) last_satisfied = true;
  return lines;
}

void stand_in_for_missing_clauses(int read, int declared) {
  if (read >= declared) return;
  if (read == 0) {
    // The empty clause: the one literal 0, which is never true.
    const ClauseRoom room = clause_room(1);
    room.variables[0] = 0;
    room.polarities[0] = 1;
    check_clause(Clause{room.variables, room.polarities, 1}, ++read);
  }
  if (last_satisfied) return;
  repeat_first = read + 1;
  repeat_last = declared;
}

bool check_solution() {
  KeptClause latest{};
  for (const KeptClause kept : kept_clauses()) {
    report_unsatisfied(kept.clause, kept.number);
    latest = kept;
  }
  for (int number = repeat_first; number <= repeat_last; ++number) report_unsatisfied(latest.clause, number);
  return kept_clauses().size() == 0;
}
