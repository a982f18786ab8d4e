// The reader of the formula file (DIMACS CNF), which hands each clause to the
// checker as its line is read.
#pragma once

#include "input_file.h"

// Reads the formula file: its header into vars and clauses, then each clause,
// handed to the checker as it is read (checker.h), which must be started first. A formula beyond the limits, or one that cannot be read as
// written, ends the process with a message on standard error and exit status -1.
void read_formula(InputFile& formula);
