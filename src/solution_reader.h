// The reader of the solver's answer, which takes its values into the answer's
// value listing, and the listing in the report.
#pragma once

#include "input_file.h"
#include "output.h"
#include "tables.h"

// Reads the answer file and takes every value that it gives, in order, into
// the answer's value listing. A fault of the answer (a refusal of its text, a
// fault in reading the file) is held in answer.fault (see hold_faults).
void read_solution(InputFile& solution, Answer& answer);

// Writes the value listing: a header with its label (an empty line, the label
// and "  value"), only where the first value line began with "v", then a line
// "VARIABLE  VALUE" for each value taken, in order.
void write_listing(Output& out, const Answer& answer);
