// The limits of a check: satvet's classic ones, fixed when it is built (see
// CMakeLists.txt), or satvet-large's, where only the int that holds a number
// bounds it. A check carries the limits it was started with, so that
// satvet-many runs checks of either kind.
#pragma once

#ifndef SATVET_MAX_VARS
#define SATVET_MAX_VARS 59999
#endif
#ifndef SATVET_MAX_CLAUSES
#define SATVET_MAX_CLAUSES 600000
#endif
#ifndef SATVET_MAX_LITERALS
#define SATVET_MAX_LITERALS 100
#endif

struct Limits {
  int max_vars;      // largest variable number, declared or used
  int max_clauses;   // largest declared clause count
  int max_literals;  // most literals in one clause
  // satvet reads formula lines of at most 4999 characters and refuses a longer
  // one; satvet-large reads every formula line whole, however long.
  bool whole_formula_lines;
  const char* program;  // the program's name, as its usage text shows it
};

constexpr Limits SATVET_LIMITS{SATVET_MAX_VARS, SATVET_MAX_CLAUSES, SATVET_MAX_LITERALS, false, "satvet"};
constexpr Limits LARGE_LIMITS{2147483647, 2147483647, 2147483647, true, "satvet-large"};

static_assert(SATVET_LIMITS.max_vars >= 1 && SATVET_LIMITS.max_clauses >= 1 && SATVET_LIMITS.max_literals >= 1,
              "limits must be positive");
