// The reader of the formula file (DIMACS CNF), which hands each clause to the
// check as its line is read.
#pragma once

#include "checker.h"
#include "input_file.h"

// Reads the formula file with the check's limits: its header into the check's
// vars and clauses, then each clause, handed to the check as it is read. A
// formula beyond the limits, or one that cannot be read as written, ends the
// check with a message (see fatal).
void read_formula(InputFile& formula, ClauseCheck& check);
