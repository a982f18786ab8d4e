// The driver of a check: the command line, the order of the steps, the report
// and the exit status.
#pragma once

#include "checker.h"
#include "input_file.h"
#include "output.h"
#include "program_limits.h"

// The two paths of the command line, as main received them.
extern const char* SATfilename;
extern const char* SOLUTIONfilename;

// One run of satvet (or satvet-large, with its limits): checks the argument
// count, opens both files into the given read buffers, reads the solution,
// then the formula, checking each clause as it is read, and writes the report
// to `out`. Returns the exit status; the fatal paths end the process inside
// it (see fatal). The streams it opens are left open in formula_file and
// solution_file. main is its only caller in the program; a harness that runs
// the whole program in its own process (the fuzzer, the differential test)
// builds this unit without main and calls it directly, with a watcher that
// sees each clause handed over, where it wants one.
int run_satvet(int argc, char** argv, InputFile& formula_file, InputFile& solution_file, const Limits& limits,
               Output& out, ClauseWatcher* watcher = nullptr);
