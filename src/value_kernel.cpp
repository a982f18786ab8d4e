// The value kernel, and the loop that runs it over an answer's blocks.
#include "value_kernel.h"

#include <cstring>

#include "input_file.h"
#include "kernel.h"

// A kernel may read KERNEL_PADDING bytes past the text it is given, so the block's padding must
// cover them.
static_assert(KERNEL_PADDING <= BLOCK_PADDING, "the block must hold what a kernel reads ahead");

namespace {

TakenValues take_plain_value_lines_portable(PlainValueLines& in) { return take_plain_value_lines<take_plain_run>(in); }

}  // namespace

const ValueKernel PORTABLE_VALUE_KERNEL = {"the portable value kernel", take_plain_value_lines_portable, take_plain_run};

#if defined(SATVET_AVX2_KERNEL)
// Chosen once, at start: the AVX2 kernel only where the processor has AVX2.
const ValueKernel* value_kernel = has_avx2() ? &AVX2_VALUE_KERNEL : &PORTABLE_VALUE_KERNEL;
#else
const ValueKernel* value_kernel = &PORTABLE_VALUE_KERNEL;
#endif

int value_kernels_here(const ValueKernel* (&kernels)[MOST_VALUE_KERNELS]) {
  int count = 0;
  // Slot 0 stays nullptr, so tests also run the exact reader alone.
  kernels[count++] = nullptr;
  kernels[count++] = &PORTABLE_VALUE_KERNEL;
#if defined(SATVET_AVX2_KERNEL)
  if (has_avx2()) kernels[count++] = &AVX2_VALUE_KERNEL;
#endif
  return count;
}

TakenValues take_value_lines(InputFile& answer_file, Answer& answer, PlainValueLines& in, KernelRest& rest) {
  TakenValues taken{0, 0, 0, false};
  // With no kernel, or while `rest` is resting, nothing is taken and the exact reader reads these
  // lines.
  if (value_kernel == nullptr || rest.resting()) return taken;
  take_lines(answer_file, in.max_line, [&](const char* text, std::size_t length) {
    ListingRoom room{};
    // Each value and each line take at least two bytes, so length / 2 + 2 bounds both counts;
    // RUN_SLACK covers the up to eight entries a run writes beyond those it takes.
    if (!answer.room(length / 2 + 2 + RUN_SLACK, length / 2 + 2, room)) return TakenLines{0, 0};
    in.text = text;
    in.length = length;
    in.values = room.values;
    in.line_values = room.line_values;
    const TakenValues now = value_kernel->lines(in);
    answer.take_listed(now.values, now.lines);
    taken.bytes += now.bytes;
    taken.values += now.values;
    taken.label = taken.label || now.label;
    taken.lines += now.lines;
    // Once a line is taken, a later line's "v" is no longer the label.
    if (now.lines > 0) in.label = false;
    return TakenLines{now.bytes, static_cast<std::int64_t>(now.lines)};
  });
  rest.took(static_cast<std::int64_t>(taken.lines));
  return taken;
}
