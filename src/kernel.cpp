// The clause kernel of this processor, chosen once at start.
#include "kernel.h"

#include "input_file.h"

// A kernel reads up to KERNEL_PADDING bytes past its text, and those bytes must lie inside the
// block's padding.
static_assert(KERNEL_PADDING <= BLOCK_PADDING, "the block must hold what a kernel reads ahead");

#if defined(SATVET_AVX2_KERNEL)
// This is set once at static initialization, and the AVX2 kernel is taken only where the processor
// runs it.
ClauseKernel clause_kernel = has_avx2() ? check_plain_lines_avx2 : check_plain_lines_portable;
#else
ClauseKernel clause_kernel = check_plain_lines_portable;
#endif

// Entry 0's null kernel stands for the byte-wise reader alone; at most three entries are filled
// here, within MOST_KERNELS.
int kernels_here(NamedKernel (&kernels)[MOST_KERNELS]) {
  int count = 0;
  kernels[count++] = {"the byte-wise reader", nullptr};
  kernels[count++] = {"the portable kernel", check_plain_lines_portable};
#if defined(SATVET_AVX2_KERNEL)
  if (has_avx2()) kernels[count++] = {"the AVX2 kernel", check_plain_lines_avx2};
#endif
  return count;
}
