// satvet run inside the calling process, as its command line would run it:
// for the differential test and the fuzz harness, which run many checks.
#pragma once

#include <string>

#include "checker.h"
#include "program_limits.h"

// How a run ended: its exit status and what it wrote on standard output and
// standard error.
struct InProcessRun {
  int status = 0;
  std::string out, err;
  bool operator==(const InProcessRun&) const = default;
};

// Runs satvet with `limits` on the formula and answer at the two paths: its
// report written to a temporary file and read back, a fatal error ending the
// run (not the process) with status -1 and its message as standard error.
// `watcher` sees each clause handed over. Everything the run took is given
// back when it returns.
InProcessRun run_in_process(const std::string& formula, const std::string& answer, const Limits& limits,
                            ClauseWatcher* watcher = nullptr);
