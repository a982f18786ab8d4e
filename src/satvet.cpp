// satvet SATfile SOLUTIONfile: checks whether the truth assignment in a SAT
// solver's solution file satisfies the CNF formula in SATfile, and reports every
// clause that it leaves unsatisfied.
#include "faults.h"
#include "satvet.h"

#include <cstdio>

#include "checker.h"
#include "formula_reader.h"
#include "output.h"
#include "solution_reader.h"
#include "tables.h"

const char* SATfilename;
const char* SOLUTIONfilename;

// The program's name, in its usage text: satvet, or satvet-large.
#ifndef SATVET_PROGRAM_NAME
#define SATVET_PROGRAM_NAME "satvet"
#endif

int run_satvet(int argc, char** argv, InputFile& formula_file, InputFile& solution_file) {
  if (argc != 3) {
    static constexpr char USAGE[] = SATVET_PROGRAM_NAME " SATfile SOLUTIONfile\n";
    std::fwrite(USAGE, 1, sizeof USAGE - 1, stderr);
    return -1;
  }
  SATfilename = argv[1];
  if (!open_input(formula_file, SATfilename)) fatal("error opening '%s'\n", SATfilename);
  SOLUTIONfilename = argv[2];

  // The answer first, so that each clause can be checked as its line is read.
  // A fault of the answer (it cannot be opened, or read) is held, and reported
  // only once the formula has been read without one: a fault of the formula
  // comes first.
  if (open_input(solution_file, SOLUTIONfilename)) {
    hold_faults(solution_file);
    read_solution(solution_file);
    finish_input(solution_file);
  } else {
    hold_fault("error opening '%s'\n", SOLUTIONfilename);
  }
  make_assignment_table();
  start_check(SATfilename, !fault_is_held());
  read_formula(formula_file);
  finish_input(formula_file);
  report_held_fault();

  write_listing();
  out_char('\n');
  if (check_solution()) out_text("Assignment is satisfying!\n");
  out_char('\n');
  return finish_output();
}

#if !defined(SATVET_NO_MAIN)

#if defined(_WIN32)
// The paths reach main as given: no wildcard expansion by the runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {
// Each holds its file's read buffer: static, so nothing is allocated.
InputFile formula_file;
InputFile solution_file;
}  // namespace

int main(int argc, char** argv) { return run_satvet(argc, argv, formula_file, solution_file); }

#endif
