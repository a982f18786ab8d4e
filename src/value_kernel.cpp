// The value kernel, and the loop that runs it over an answer's blocks.
#include "value_kernel.h"

#include <cstring>

#include "input_file.h"
#include "kernel.h"
#include "tables.h"

static_assert(KERNEL_PADDING <= BLOCK_PADDING, "the block must hold what a kernel reads ahead");

namespace {

TakenValues take_plain_value_lines_portable(PlainValueLines& in) { return take_plain_value_lines<take_plain_run>(in); }

}  // namespace

const ValueKernel PORTABLE_VALUE_KERNEL = {"the portable value kernel", take_plain_value_lines_portable, take_plain_run};

#if defined(SATVET_AVX2_KERNEL)
const ValueKernel* value_kernel = has_avx2() ? &AVX2_VALUE_KERNEL : &PORTABLE_VALUE_KERNEL;
#else
const ValueKernel* value_kernel = &PORTABLE_VALUE_KERNEL;
#endif

int value_kernels_here(const ValueKernel* (&kernels)[MOST_VALUE_KERNELS]) {
  int count = 0;
  kernels[count++] = nullptr;
  kernels[count++] = &PORTABLE_VALUE_KERNEL;
#if defined(SATVET_AVX2_KERNEL)
  if (has_avx2()) kernels[count++] = &AVX2_VALUE_KERNEL;
#endif
  return count;
}

namespace {

// An answer whose lines the kernel leaves to the exact reader one after
// another (tab-separated values, say) would pay for a call that takes nothing
// at every line: after MISSES such calls in a row, the kernel rests for the
// next REST calls.
constexpr int MISSES = 4;
constexpr int REST = 64;
int misses;
int resting;

}  // namespace

TakenValues take_value_lines(InputFile& answer, PlainValueLines& in) {
  TakenValues taken{0, 0, 0, false};
  if (value_kernel == nullptr) return taken;
  if (resting > 0) {
    --resting;
    return taken;
  }
  for (;;) {
    const Unread unread = unread_bytes(answer);
    ListingRoom room{};
    if (!listing_room(unread.length / 2 + 2 + RUN_SLACK, unread.length / 2 + 2, room)) break;
    in.text = unread.text;
    in.length = unread.length;
    in.values = room.values;
    in.line_values = room.line_values;
    const TakenValues now = value_kernel->lines(in);
    take_listed(now.values, now.lines);
    skip_bytes(answer, now.bytes);
    taken.bytes += now.bytes;
    taken.values += now.values;
    taken.label = taken.label || now.label;
    taken.lines += now.lines;
    if (now.lines > 0) in.label = false;
    // Stopped at a line of the block: the exact reader's. Or at a line that the
    // block holds only the start of: read on, unless it is already longer than
    // any line the kernel takes.
    const std::size_t rest = unread.length - now.bytes;
    if (std::memchr(unread.text + now.bytes, '\n', rest) != nullptr || rest >= in.max_line) break;
    if (!read_more(answer)) break;
  }
  if (taken.lines > 0) {
    misses = 0;
  } else if (++misses == MISSES) {
    misses = 0;
    resting = REST;
  }
  return taken;
}
