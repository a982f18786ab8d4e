// The clause kernel of this processor, chosen once at start, and the loop that
// runs it over a file's blocks.
#include "kernel.h"

#include <cstring>

#include "input_file.h"

static_assert(KERNEL_PADDING <= BLOCK_PADDING, "the block must hold what a kernel reads ahead");

#if defined(SATVET_AVX2_KERNEL)
ClauseKernel clause_kernel = has_avx2() ? check_plain_lines_avx2 : check_plain_lines_portable;
#else
ClauseKernel clause_kernel = check_plain_lines_portable;
#endif

namespace {

// A formula whose lines the kernel leaves to the exact reader one after
// another (all begin with a space, say) would pay for a call that checks
// nothing at every line: after MISSES such calls in a row, the kernel rests
// for the next REST calls.
constexpr int MISSES = 4;
constexpr int REST = 64;
int misses;   // calls in a row that checked no line
int resting;  // calls still to pass over

}  // namespace

std::int64_t check_plain_lines(InputFile& in, PlainText& what) {
  if (resting > 0) {
    --resting;
    return 0;
  }
  std::int64_t lines = 0;
  while (clause_kernel != nullptr && what.wanted > 0) {
    const Unread unread = unread_bytes(in);
    what.text = unread.text;
    what.length = unread.length;
    const Checked checked = clause_kernel(what);
    skip_bytes(in, checked.bytes);
    lines += checked.lines;
    what.wanted -= checked.lines;
    // Stopped at a line of the block: the exact reader's. Or at a line that the
    // block holds only the start of: read on, unless it is already longer than
    // any line the kernel takes.
    const std::size_t rest = unread.length - checked.bytes;
    if (std::memchr(unread.text + checked.bytes, '\n', rest) != nullptr || rest >= what.max_line) break;
    if (!read_more(in)) break;
  }
  if (lines > 0) {
    misses = 0;
  } else if (++misses == MISSES) {
    misses = 0;
    resting = REST;
  }
  return lines;
}

int kernels_here(NamedKernel (&kernels)[MOST_KERNELS]) {
  int count = 0;
  kernels[count++] = {"the byte-wise reader", nullptr};
  kernels[count++] = {"the portable kernel", check_plain_lines_portable};
#if defined(SATVET_AVX2_KERNEL)
  if (has_avx2()) kernels[count++] = {"the AVX2 kernel", check_plain_lines_avx2};
#endif
  return count;
}
