// The processors that this process may run on: those that a batch system or
// taskset gives it, not all the machine's. The decoders, the parts of a plain
// file and satvet-many's jobs take their number of threads from it.
#pragma once

int processors();
