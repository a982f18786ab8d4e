/*
 * Counts the processors this process may run on: on Linux its affinity set where that can be read
 * and is non-empty, else the processors online.
 */
#include "processors.h"

#if defined(_WIN32)
#include <pthread.h>
#else
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif
#endif

int processors() {
#if defined(_WIN32)
  // (winpthreads counts the process's affinity mask.)
  return pthread_num_processors_np();
#else
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  // Reached after an unreadable or empty affinity set too; where sysconf gives -1 or 0, the count
  // is 1.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
#endif
}
