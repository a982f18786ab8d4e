// satvet SATfile SOLUTIONfile: checks whether the truth assignment in a SAT
// solver's solution file satisfies the CNF formula in SATfile, and reports every
// clause that it leaves unsatisfied.
#include "satvet.h"

#include <cstdio>

#include "checker.h"
#include "faults.h"
#include "formula_reader.h"
#include "output.h"
#include "solution_reader.h"
#include "tables.h"

const char* SATfilename;
const char* SOLUTIONfilename;

int run_satvet(int argc, char** argv, InputFile& formula_file, InputFile& solution_file, const Limits& limits,
               Output& out, ClauseWatcher* watcher) {
  if (argc != 3) {
    std::fprintf(stderr, "%s SATfile SOLUTIONfile\n", limits.program);
    return -1;
  }
  SATfilename = argv[1];
  if (!open_input(formula_file, SATfilename)) fatal("error opening '%s'\n", SATfilename);
  SOLUTIONfilename = argv[2];

  // The answer first, so that each clause can be checked as its line is read.
  // A fault of the answer (it cannot be opened, or read, or is refused) is
  // held, and reported only once the formula has been read without one: a
  // fault of the formula comes first.
  Answer answer(SOLUTIONfilename, limits);
  if (open_input(solution_file, SOLUTIONfilename)) {
    hold_faults(solution_file, answer.fault);
    read_solution(solution_file, answer);
    finish_input(solution_file);
  } else {
    answer.fault.hold("error opening '%s'\n", SOLUTIONfilename);
  }
  answer.make_table();
  AnswerCheck check(SATfilename, limits, answer);
  check.watch(watcher);
  read_formula(formula_file, check);
  finish_input(formula_file);
  answer.fault.report();

  write_listing(out, answer);
  out.character('\n');
  if (check.write_report(out)) out.text("Assignment is satisfying!\n");
  out.character('\n');
  return finish_output(out);
}

#if !defined(SATVET_NO_MAIN)

#if defined(_WIN32)
// The paths reach main as given: no wildcard expansion by the runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

// The program's limits: satvet's, or satvet-large's where it is built as that.
#if defined(SATVET_LARGE)
constexpr const Limits& PROGRAM_LIMITS = LARGE_LIMITS;
#else
constexpr const Limits& PROGRAM_LIMITS = SATVET_LIMITS;
#endif

namespace {
// Each holds its file's read buffer: static, so nothing is allocated.
InputFile formula_file;
InputFile solution_file;
}  // namespace

int main(int argc, char** argv) {
  // An error flushes what the report has written so far.
  set_output_flush([] { standard_output().flush(); });
  return run_satvet(argc, argv, formula_file, solution_file, PROGRAM_LIMITS, standard_output());
}

#endif
