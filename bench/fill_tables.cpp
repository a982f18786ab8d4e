// satvet_fill CLAUSES WIDTH: appends CLAUSES clauses of WIDTH literals to
// satvet's own clause store, as the formula reader appends them, and nothing
// else. bench/run times it beside satvet: the floor of filling the store,
// which on a large formula is a good part of satvet's time and depends on how
// fast the system hands out fresh memory.
#include <cstdio>
#include <cstdlib>

#include "tables.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: satvet_fill CLAUSES WIDTH\n", stderr);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const int width = std::atoi(argv[2]);
  if (count < 0 || width < 1) {
    std::fputs("satvet_fill: CLAUSES or WIDTH out of range\n", stderr);
    return 2;
  }
  start_clause_store("satvet_fill");
  long long sum = 0;
  for (int i = 0; i < count; ++i) {
    reserve_literals(static_cast<std::size_t>(width));
    int* variables = form + stored_literals;
    int* polarities = sgn + stored_literals;
    for (int j = 0; j < width; ++j) {
      variables[j] = (i + j) % 59999 + 1;
      polarities[j] = (i ^ j) & 1;
    }
    sum += variables[width - 1];
    store_clause(width);
  }
  // Printed, so that the writes cannot be left out.
  std::printf("%lld\n", sum);
  return 0;
}
