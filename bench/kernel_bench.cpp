// satvet_kernel_bench: times each clause kernel over the clause lines of a
// formula, with the assignment of a satisfying answer; or, with --values, each
// value kernel over the value lines of an answer.
//
//   satvet_kernel_bench [--repeat N] [--block BYTES] [--satvet] FORMULA ANSWER
//   satvet_kernel_bench [--repeat N] --values ANSWER
//
// FORMULA is read whole; its clause lines are those after the header. ANSWER
// is a solver's answer as satvet_generate writes it ("v" lines, or a line of
// values after "SAT"). Each kernel checks the clause lines a block at a time
// (1 MiB by default, as the program reads; a longer line whole), with
// satvet-large's limits (with --satvet, satvet's: 100 literals, variable
// 59999, 4999 bytes a line). A line where a kernel stops is skipped, as the
// exact reader would take it, and counted. Prints, for each kernel, the
// median and the fastest of N runs in MB/s of clause text and ns per clause
// line, by the processor time of the runs.
//
// With --values, ANSWER is held in memory whole and each value kernel takes
// its value lines into a listing, as the program's reader does (with
// satvet-large's limits); a line where a kernel stops (a status line, say) is
// skipped, as the exact reader would take it. Prints MB/s of the answer's
// bytes and ns per value.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel.h"
#include "value_kernel.h"

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "satvet_kernel_bench: %s\n", message.c_str());
  std::exit(1);
}

// The file's bytes, then KERNEL_PADDING zero bytes.
std::vector<char> read_file(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) die(std::string("cannot open '") + path + "'");
  std::vector<char> bytes;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  if (std::ferror(file)) die(std::string("cannot read '") + path + "'");
  std::fclose(file);
  bytes.resize(bytes.size() + KERNEL_PADDING, '\0');
  return bytes;
}

// The assignment of the answer's values: a bit per variable, variables it
// never names false.
struct Assignment {
  std::vector<std::uint32_t> bits;
  std::uint32_t bits_end;
};

Assignment read_answer(const char* path) {
  std::vector<char> text = read_file(path);
  std::vector<long> values;
  std::size_t at = 0;
  const std::size_t end = text.size() - KERNEL_PADDING;
  while (at < end) {
    std::size_t line_end = at;
    while (line_end < end && text[line_end] != '\n') ++line_end;
    const char first = text[at];
    if (first == 'v' || first == '-' || (first >= '0' && first <= '9')) {
      const char* p = text.data() + at + (first == 'v');
      char* next;
      for (long value = std::strtol(p, &next, 10); next != p; value = std::strtol(p, &next, 10)) {
        values.push_back(value);
        p = next;
      }
    }
    at = line_end + 1;
  }
  long largest = 0;
  for (long value : values) largest = std::max(largest, std::labs(value));
  Assignment assignment;
  assignment.bits_end = static_cast<std::uint32_t>(largest + 1);
  assignment.bits.assign(assignment.bits_end / 32 + 1, 0);
  for (long value : values) {
    if (value > 0) assignment.bits[static_cast<std::size_t>(value) / 32] |= std::uint32_t{1} << (value % 32);
  }
  return assignment;
}

// The processor time of this thread: on a shared machine, the time that the
// run itself took, not the time that others took the processor from it.
double cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Run {
  double seconds;
  std::int64_t lines;
  std::int64_t stops;
};

// Each block is copied into a buffer first, as the program reads it, so that
// the kernel finds it where it would in the program: just written, in the
// cache. Only the kernels' time (and the skipping of the lines where they
// stop) counts.
Run run_kernel(ClauseKernel kernel, PlainText limits, const char* text, std::size_t length, std::size_t block) {
  Run run{0, 0, 0};
  std::vector<char> buffer;
  std::size_t at = 0;
  while (at < length) {
    // A line longer than the block: the program's block grows to hold it.
    std::size_t size = std::min(block, length - at);
    const void* first_newline = std::memchr(text + at, '\n', length - at);
    if (first_newline != nullptr) {
      size = std::max(size, static_cast<std::size_t>(static_cast<const char*>(first_newline) - (text + at)) + 1);
    }
    buffer.assign(text + at, text + at + size + KERNEL_PADDING);
    const double start = cpu_seconds();
    std::size_t used = 0;
    for (;;) {
      limits.text = buffer.data() + used;
      limits.length = size - used;
      const Checked checked = kernel(limits);
      used += checked.bytes;
      run.lines += checked.lines;
      if (checked.lines > 0) continue;
      // The exact reader's line, skipped here; or the block's last line, which
      // goes on in the next.
      const void* newline = std::memchr(buffer.data() + used, '\n', size - used);
      if (newline == nullptr) break;
      used = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer.data()) + 1;
      ++run.lines;
      ++run.stops;
    }
    run.seconds += cpu_seconds() - start;
    at = used > 0 ? at + used : length;
  }
  return run;
}

// The value kernel over the whole answer, from its start; `values` and
// `line_values` have room for length / 2 + 2 entries each.
Run run_value_kernel(const ValueKernel& kernel, const char* text, std::size_t length, std::uint32_t* values,
                     std::uint32_t* line_values, std::int64_t& taken_values) {
  Run run{0, 0, 0};
  PlainValueLines in{};
  in.max_variable = INT_MAX;
  in.max_line = SIZE_MAX;
  in.label = true;
  in.values = values;
  in.line_values = line_values;
  taken_values = 0;
  const double start = cpu_seconds();
  std::size_t used = 0;
  while (used < length) {
    in.text = text + used;
    in.length = length - used;
    const TakenValues taken = kernel.lines(in);
    used += taken.bytes;
    run.lines += static_cast<std::int64_t>(taken.lines);
    taken_values += static_cast<std::int64_t>(taken.values);
    if (taken.lines > 0) {
      in.label = false;
      continue;
    }
    const void* newline = std::memchr(text + used, '\n', length - used);
    if (newline == nullptr) break;
    used = static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1;
    ++run.lines;
    ++run.stops;
  }
  run.seconds = cpu_seconds() - start;
  return run;
}

int time_value_kernels(const char* path, int repeat) {
  const std::vector<char> answer = read_file(path);
  const std::size_t length = answer.size() - KERNEL_PADDING;
  std::vector<std::uint32_t> values(length / 2 + 2 + RUN_SLACK), line_values(length / 2 + 2);
  const ValueKernel* kernels[MOST_VALUE_KERNELS];
  const int count = value_kernels_here(kernels);
  std::printf("%-9s %10s %10s %9s %10s %8s\n", "kernel", "MB/s", "best MB/s", "ns/value", "values", "stops");
  for (int k = 0; k < count; ++k) {
    if (kernels[k] == nullptr) continue;  // the exact reader alone
    std::vector<Run> runs;
    std::int64_t taken = 0;
    for (int i = 0; i < repeat; ++i) {
      runs.push_back(run_value_kernel(*kernels[k], answer.data(), length, values.data(), line_values.data(), taken));
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& median = runs[runs.size() / 2];
    const double megabytes = static_cast<double>(length) / 1e6;
    std::printf("%-9s %10.0f %10.0f %9.2f %10lld %8lld\n", kernels[k] == &PORTABLE_VALUE_KERNEL ? "portable" : "avx2",
                megabytes / median.seconds, megabytes / runs.front().seconds,
                median.seconds * 1e9 / static_cast<double>(std::max<std::int64_t>(taken, 1)),
                static_cast<long long>(taken), static_cast<long long>(median.stops));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::size_t block = std::size_t{1} << 20;
  bool satvet_limits = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    const std::string option = argv[arg];
    if (option == "--repeat" && arg + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++arg]));
    } else if (option == "--block" && arg + 1 < argc) {
      block = std::max<std::size_t>(64, std::strtoull(argv[++arg], nullptr, 10));
    } else if (option == "--satvet") {
      satvet_limits = true;
    } else if (option == "--values" && arg + 2 == argc) {
      return time_value_kernels(argv[arg + 1], repeat);
    } else {
      die("unknown option '" + option + "'");
    }
  }
  if (argc - arg != 2) die("usage: satvet_kernel_bench [--repeat N] [--block BYTES] [--satvet] FORMULA ANSWER\n"
        "       satvet_kernel_bench [--repeat N] --values ANSWER");

  const std::vector<char> formula = read_file(argv[arg]);
  const Assignment assignment = read_answer(argv[arg + 1]);
  // The clause lines start after the comments and the header.
  const char* text = formula.data();
  std::size_t length = formula.size() - KERNEL_PADDING;
  while (length > 0 && (*text == 'c' || *text == 'p')) {
    const void* newline = std::memchr(text, '\n', length);
    const std::size_t skipped = newline == nullptr ? length : static_cast<const char*>(newline) - text + 1;
    text += skipped;
    length -= skipped;
  }
  PlainText limits{text, length, INT64_MAX, INT_MAX, INT_MAX, SIZE_MAX, assignment.bits.data(), assignment.bits_end};
  if (satvet_limits) {
    limits.max_literals = 100;
    limits.max_variable = 59999;
    limits.max_line = 4999;
  }

  struct Named {
    const char* name;
    ClauseKernel kernel;
  };
  std::vector<Named> kernels{{"portable", check_plain_lines_portable}};
#if defined(SATVET_AVX2_KERNEL)
  if (has_avx2()) kernels.push_back({"avx2", check_plain_lines_avx2});
#endif
  std::printf("%-9s %10s %10s %9s %9s %10s %8s\n", "kernel", "MB/s", "best MB/s", "ns/line", "best ns", "lines", "stops");
  for (const Named& named : kernels) {
    std::vector<Run> runs;
    for (int i = 0; i < repeat; ++i) runs.push_back(run_kernel(named.kernel, limits, text, length, block));
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& median = runs[runs.size() / 2];
    const Run& best = runs.front();
    const double megabytes = static_cast<double>(length) / 1e6;
    const auto lines = static_cast<double>(median.lines);
    std::printf("%-9s %10.0f %10.0f %9.1f %9.1f %10lld %8lld\n", named.name, megabytes / median.seconds,
                megabytes / best.seconds, median.seconds * 1e9 / lines, best.seconds * 1e9 / lines,
                static_cast<long long>(median.lines), static_cast<long long>(median.stops));
  }
  return 0;
}
