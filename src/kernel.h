// Clause kernels: many plain clause lines of a formula checked at once, straight
// from the input layer's block, with no work per line beyond what their bytes
// need. A kernel only confirms what it can: it checks the lines from the start
// of its text while each is plain and satisfied, and stops at the first line that
// is not (or at any line it does not handle), where the exact reader takes over.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes after the end of a kernel's text that it may read (whatever they hold).
constexpr std::size_t KERNEL_PADDING = 128;

// A plain clause line: literals, each an optional '-' and digits without a
// leading zero (1 to max_variable), then "0" and the line's newline, the
// numbers parted by runs of spaces, and any spaces before the first literal
// and after the 0:  "1 -2 3 0\n", "     1    -2 0  \n". At least one literal,
// and at most max_line bytes with the newline. At most max_literals stored,
// counted as the exact reader stores them: the first literal once, and once
// more for each space before it; each later one once for each space between
// it and the number before (the spaces before the 0 and after it store
// nothing).
struct PlainText {
  const char* text;       // the start of a line
  std::size_t length;     // text[0, length) holds the lines; KERNEL_PADDING more bytes may be read
  std::int64_t wanted;    // the most lines to check (the clause lines that the header still declares)
  int max_literals;       // most literals in one clause
  int max_variable;       // largest variable number
  std::size_t max_line;   // longest line, its newline included (SIZE_MAX: no limit)
  // The assignment, a bit per variable (bit v & 31 of word v >> 5; 1: true).
  // Bit bits_end is 0 and every variable after it is false: a variable may be
  // looked up as min(v, bits_end).
  const std::uint32_t* bits;
  std::uint32_t bits_end;
};

// The lines that a kernel checked: `lines` whole lines from the start of the
// text, `bytes` long, each plain and satisfied by the assignment (some literal
// true: a positive one whose bit is 1, a negative one whose bit is 0).
struct Checked {
  std::size_t bytes;
  std::int64_t lines;
};

using ClauseKernel = Checked (*)(const PlainText& text);

// The kernels. The portable one runs on every processor (byte by byte in a
// build without vector instructions); the AVX2 one is compiled into every
// x86-64 build whose compiler takes per-function targets, and may be called
// only where has_avx2() says the processor runs it.
Checked check_plain_lines_portable(const PlainText& text);
#if !defined(SATVET_NO_SIMD) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SATVET_AVX2_KERNEL 1
// Whether the processor, and the system, run check_plain_lines_avx2 (AVX2,
// BMI1, BMI2 and POPCNT).
bool has_avx2();
Checked check_plain_lines_avx2(const PlainText& text);
#endif

struct InputFile;

// The kernel chosen for this processor at start; nullptr where there is none
// (the exact reader then reads every line). Tests set it to each in turn.
extern ClauseKernel clause_kernel;

// A reader's account of its kernel's calls. A file whose lines the kernel
// leaves to the exact reader one after another (all begin with a space, say)
// would pay for a call that takes nothing at every line: after MISSES such
// calls in a row, the kernel rests for the next REST calls.
class KernelRest {
 public:
  // Whether the kernel rests this call.
  bool resting() {
    if (resting_ == 0) return false;
    --resting_;
    return true;
  }
  // The kernel took `lines` lines this call.
  void took(std::int64_t lines) {
    if (lines > 0) {
      misses_ = 0;
    } else if (++misses_ == MISSES) {
      misses_ = 0;
      resting_ = REST;
    }
  }

 private:
  static constexpr int MISSES = 4;
  static constexpr int REST = 64;
  int misses_ = 0;   // calls in a row that took no line
  int resting_ = 0;  // calls still to pass over
};

// A kernel by name, as tests take each that this build and processor have
// (the first is the byte-wise reader alone: no kernel).
struct NamedKernel {
  const char* name;
  ClauseKernel kernel;
};
constexpr int MOST_KERNELS = 4;
int kernels_here(NamedKernel (&kernels)[MOST_KERNELS]);
