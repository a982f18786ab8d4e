// The program's limits, fixed when it is built (see CMakeLists.txt): satvet's
// classic ones, or satvet-large's, where only the int that holds a number
// bounds it.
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

constexpr int MAX_VARS = SATVET_MAX_VARS;          // largest variable number, declared or used
constexpr int MAX_CLAUSES = SATVET_MAX_CLAUSES;    // largest declared clause count
constexpr int MAX_LITERALS = SATVET_MAX_LITERALS;  // most literals in one clause

static_assert(MAX_VARS >= 1 && MAX_CLAUSES >= 1 && MAX_LITERALS >= 1, "limits must be positive");

// satvet reads formula lines of at most 4999 characters and refuses a longer
// one; satvet-large reads every formula line whole, however long.
#ifndef SATVET_WHOLE_FORMULA_LINES
#define SATVET_WHOLE_FORMULA_LINES 0
#endif
constexpr bool WHOLE_FORMULA_LINES = SATVET_WHOLE_FORMULA_LINES;
