// The value kernel: many plain value lines of an answer taken at once, straight
// from the input layer's block, into the value listing. Like the clause
// kernels, it takes only what it can confirm: whole plain lines from the start
// of its text, and stops at the first line that is not plain, where the exact
// reader takes over.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "scan.h"
#include "tables.h"

// A plain value line: an optional leading "v" and a space, then values, each
// a number (an optional '-', then 1 to 10 digits without a leading zero, 1 to
// max_variable), separated by single spaces, and the line's newline right
// after the last value or after a final " 0". At least one value, and at most
// max_line bytes with the newline (a line that the 4999-character pieces
// would cut is left to the exact reader).
struct PlainValueLines {
  const char* text;      // the start of a line
  std::size_t length;    // text[0, length) holds the lines; KERNEL_PADDING more bytes may be read
  int max_variable;      // largest variable number
  std::size_t max_line;  // longest line, its newline included
  // The first line is the answer's first value line: its "v" is the listing's
  // label, and takes no mark.
  bool label;
  // The mark that the words read so far left (the reader's own, in and out): a
  // word that is no value (a final 0, a later line's "v") marks the first word
  // of the next line, which a "v" then lists as variable 0 with mark_value.
  bool marked;
  int mark_value;
  // Where the lines' listing entries go ((variable << 1) | value, in order),
  // and each line's count of them: room for at least length / 2 + 2 of each.
  std::uint32_t* values;
  std::uint32_t* line_values;
};

// What a kernel took: `lines` whole lines, `bytes` long, which listed
// `values` entries; `label`: the first of them was the first value line and
// began with "v".
struct TakenValues {
  std::size_t bytes;
  std::size_t lines;
  std::size_t values;
  bool label;
};

// Plain values at p, as a run within a line: each a number as above followed
// by a single space or by the line's newline, taken up to `end` (their
// terminators must lie before it) and at most `room` of them. Entries go to
// out. The run stops before the first word that is not such a value, or at the
// newline after the last value: `end` in the result points there.
struct PlainRun {
  const char* end;
  std::size_t count;
};

inline PlainRun take_plain_run(const char* p, const char* end, int max_variable, std::uint32_t* out,
                               std::size_t room) {
  std::size_t count = 0;
  while (count < room) {
    const bool negative = *p == '-';
    const char* digits = p + negative;
    const ShortDigits short_number = short_digits(digits);
    std::uint64_t variable = short_number.value;
    const char* after = digits + short_number.count;
    if (short_number.count == 0) {
      // Eight to ten digits (more are beyond every limit).
      variable = 0;
      after = digits;
      while (is_digit(*after) && after - digits <= 10) variable = variable * 10 + static_cast<unsigned>(*after++ - '0');
      if (after == digits) break;
    }
    if (*digits == '0' || variable > static_cast<std::uint64_t>(max_variable) || after >= end ||
        (*after != ' ' && *after != '\n')) {
      break;
    }
    out[count++] = static_cast<std::uint32_t>(variable) << 1 | static_cast<std::uint32_t>(!negative);
    p = after;
    if (*after == '\n') break;
    ++p;
  }
  return PlainRun{p, count};
}

// A value kernel: the plain lines of a text, and a plain run within a line.
struct ValueKernel {
  const char* name;
  TakenValues (*lines)(PlainValueLines& in);
  PlainRun (*run)(const char* p, const char* end, int max_variable, std::uint32_t* out, std::size_t room);
};

// The kernel that runs on any processor: a line and a number at a time.
extern const ValueKernel PORTABLE_VALUE_KERNEL;
#if defined(SATVET_AVX2_KERNEL)
// Runs of values 64 bytes at a time: bit masks of the window's bytes, the
// numbers that start in it converted eight at once. Only where has_avx2().
extern const ValueKernel AVX2_VALUE_KERNEL;
#endif

// Room that a run may write beyond the values it takes (eight at a time).
constexpr std::size_t RUN_SLACK = 8;

// The kernel chosen for this processor at start; nullptr where the exact
// reader reads every value (tests set it to each in turn).
extern const ValueKernel* value_kernel;

// The plain lines of in.text taken with a run: what both kernels do per line.
template <PlainRun (*Run)(const char*, const char*, int, std::uint32_t*, std::size_t)>
[[gnu::always_inline]] inline TakenValues take_plain_value_lines(PlainValueLines& in) {
  const char* const end = in.text + in.length;
  TakenValues taken{0, 0, 0, false};
  const char* p = in.text;
  while (p < end) {
    const char* const line = p;
    const bool label = in.label && taken.lines == 0;
    std::size_t count = taken.values;
    bool marked = in.marked;
    int mark_value = in.mark_value;
    const bool v = *p == 'v';
    if (v) {
      if (p[1] != ' ') break;
      p += 2;
      // A later line's "v" reads as 0: it lists a mark as variable 0, or marks.
      if (!label && marked) {
        in.values[count++] = static_cast<std::uint32_t>(mark_value);
        marked = false;
      } else if (!label) {
        marked = true;
        mark_value = 0;
      }
    }
    const PlainRun run = Run(p, end, in.max_variable, in.values + count, static_cast<std::size_t>(-1));
    if (run.count == 0) break;  // "v 0", "0" and the like: the exact reader's
    // The line's first number takes a mark as a value.
    if (!v) marked = false;
    p = run.end;
    if (*p == '0' && p + 1 < end && p[1] == '\n') {
      // The final 0, which marks the next line.
      ++p;
      marked = true;
      mark_value = 0;
    }
    if (p >= end || *p != '\n' || p[-1] == ' ') break;
    ++p;
    if (static_cast<std::size_t>(p - line) > in.max_line) break;
    count += run.count;
    in.line_values[taken.lines++] = static_cast<std::uint32_t>(count - taken.values);
    taken.values = count;
    taken.bytes = static_cast<std::size_t>(p - in.text);
    taken.label = taken.label || (label && v);
    in.marked = marked;
    in.mark_value = mark_value;
  }
  return taken;
}

struct InputFile;
class KernelRest;

// Takes plain value lines from the start of the answer file's unread text
// with the kernel in use, reading on where a block ends within a line, into
// the answer's listing; `in` as above, its text, length and listing room set
// here. Returns what it took; the file is left at the start of the line after
// the lines taken.
TakenValues take_value_lines(InputFile& answer_file, Answer& answer, PlainValueLines& in, KernelRest& rest);

// Kernels by name, as tests take each that this build and processor have
// (the first is the exact reader alone: no kernel).
constexpr int MOST_VALUE_KERNELS = 3;
int value_kernels_here(const ValueKernel* (&kernels)[MOST_VALUE_KERNELS]);
