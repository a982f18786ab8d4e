// The reader of the solver's answer, which takes its values into the value
// listing.
#pragma once

#include "input_file.h"

// Reads the answer file and takes every value that it gives, in order, into the
// value listing (tables.h). It has no error of its own; a fault in reading the
// file is held (see hold_faults).
void read_solution(InputFile& solution);

// Writes the value listing on standard output: a header with its label (an
// empty line, the label and "  value"), only where the first value line began
// with "v", then a line "VARIABLE  VALUE" for each value taken, in order.
void write_listing();
