// satvet_fill CLAUSES LITERALS: appends CLAUSES clauses that hold LITERALS
// literals in all, spread over them as evenly as they go, to the program's own
// clause store, as the formula reader appends them, and nothing else. bench/run
// times it beside satvet: the floor of filling the store, which on a large
// formula is a good part of satvet's time and depends on how fast the system
// hands out fresh memory. Built with satvet-large's limits, so that it fills
// as many clauses as that program takes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tables.h"

namespace {

// A count in decimal digits up to `limit`, or -1.
long long parse_count(const char* text, unsigned long long limit) {
  if (*text < '0' || *text > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || value > limit) return -1;
  return static_cast<long long>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: satvet_fill CLAUSES LITERALS\n", stderr);
    return 2;
  }
  const long long count = parse_count(argv[1], INT_MAX);
  const long long literals = parse_count(argv[2], LLONG_MAX);
  // A clause's count is an int in the store.
  if (count < 0 || literals < 0 || (count == 0 && literals > 0) || (count > 0 && literals / count >= INT_MAX)) {
    std::fputs("satvet_fill: CLAUSES (0 to 2147483647) or LITERALS out of range\n", stderr);
    return 2;
  }
  // The first `longer` clauses hold one literal more than the others.
  const std::size_t width = count == 0 ? 0 : static_cast<std::size_t>(literals / count);
  const long long longer = count == 0 ? 0 : literals % count;
  start_clause_store("satvet_fill");
  long long sum = 0;
  for (long long i = 0; i < count; ++i) {
    const std::size_t length = width + (i < longer ? 1 : 0);
    reserve_literals(length);
    int* variables = form + stored_literals;
    int* polarities = sgn + stored_literals;
    for (std::size_t j = 0; j < length; ++j) {
      variables[j] = static_cast<int>((static_cast<std::size_t>(i) + j) % 59999) + 1;
      polarities[j] = static_cast<int>((static_cast<std::size_t>(i) ^ j) & 1);
    }
    if (length > 0) sum += variables[length - 1];
    store_clause(static_cast<int>(length));
  }
  // Printed, so that the writes cannot be left out.
  std::printf("%lld\n", sum);
  return 0;
}
