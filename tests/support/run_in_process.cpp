// satvet run inside the calling process, its fatal exit turned into an
// exception that ends the run.
#include "run_in_process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "faults.h"
#include "input_file.h"
#include "output.h"
#include "satvet.h"

namespace {

struct FatalEnd {};

// The read buffers of the two files, as main has them.
InputFile formula_file;
InputFile solution_file;
char output_buffer[Output::BLOCK];

std::string caught;  // the run's fatal message

// The bytes of a file, from its start.
std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

}  // namespace

InProcessRun run_in_process(const std::string& formula, const std::string& answer, const Limits& limits,
                            ClauseWatcher* watcher) {
  std::string name = limits.program, formula_name = formula, answer_name = answer;
  char* argv[] = {name.data(), formula_name.data(), answer_name.data(), nullptr};
  std::FILE* report = std::tmpfile();
  if (report == nullptr) {
    std::perror("run_in_process: tmpfile");
    std::abort();
  }
  InProcessRun run;
  caught.clear();
  {
    Output out(report, output_buffer);
    set_fatal_handler([](int) { throw FatalEnd{}; }, [](const char* message) { caught += message; });
    try {
      run.status = run_satvet(3, argv, formula_file, solution_file, limits, out, watcher);
    } catch (const FatalEnd&) {
      run.status = -1;
    }
    set_fatal_handler(nullptr);
    out.flush();
  }
  close_input(formula_file);
  close_input(solution_file);
  run.out = contents(report);
  std::fclose(report);
  run.err = caught;
  return run;
}
