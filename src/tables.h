// The problem tables of a run: the clause store, filled by read_formula, and the
// assignment table, filled by read_solution; check_solution reads both.
// The store grows with the formula: memory is taken as the clauses need it,
// never shrunk or freed during the run. Running out of memory is decided here,
// where the tables grow; the readers above only append.
#pragma once

#include <cstddef>

// The program's limits, fixed when it is built (see CMakeLists.txt): satvet's
// classic ones, or satvet-large's, where only the int that holds a number
// bounds it.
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

// satvet reads a formula line of more than 4999 characters in pieces, each a
// line of its own; satvet-large reads every formula line whole.
#ifndef SATVET_WHOLE_FORMULA_LINES
#define SATVET_WHOLE_FORMULA_LINES 0
#endif
constexpr bool WHOLE_FORMULA_LINES = SATVET_WHOLE_FORMULA_LINES;

static_assert(MAX_VARS >= 1 && MAX_CLAUSES >= 1 && MAX_LITERALS >= 1, "limits must be positive");

// Clause store. The literals of all clauses stand one after another: the j-th
// literal of clause i is the j-th after the lic[0] + ... + lic[i-1] literals of
// the clauses before it, its variable number in form and its polarity (1
// positive, 0 negative) in sgn. Clauses from stored_clauses to clauses - 1 were
// not read from lines of their own: each is the last stored clause again (a
// file that ends before its declared clauses; see read_formula).
extern int vars;     // variable count declared in the header; at most MAX_VARS
extern int clauses;  // clause count declared in the header; at most MAX_CLAUSES
extern int* form;
extern int* sgn;
extern int* lic;
extern int stored_clauses;           // entries of lic in use
extern std::size_t stored_literals;  // entries of form and sgn in use

// Assignment table, indexed by variable number: 1 true, 0 false. A variable that
// the solution never names keeps 0. A literal is true exactly when its entry
// equals its polarity. It holds entries 0 to the largest variable number that a
// stored clause uses, and no more: a value beyond is of a variable that no
// clause tests.
extern int* assgn;
extern std::size_t assignment_size;  // entries of assgn

namespace detail {
extern std::size_t literal_capacity;  // entries of form and sgn allocated
extern int clause_capacity;           // entries of lic allocated
void grow_literals(std::size_t wanted);
void grow_clauses();
}  // namespace detail

// Starts an empty clause store for the formula file `name` (named in the
// out-of-memory message).
void start_clause_store(const char* name);

// Makes room for at least `count` literals after the stored ones and returns how
// many fit there, at least count. A growth moves form and sgn: pointers into them
// are to be taken again after each call.
inline std::size_t reserve_literals(std::size_t count) {
  if (detail::literal_capacity - stored_literals < count) [[unlikely]] detail::grow_literals(count);
  return detail::literal_capacity - stored_literals;
}

// Ends the clause whose `count` literals were written just after the stored ones.
inline void store_clause(int count) {
  if (stored_clauses == detail::clause_capacity) [[unlikely]] detail::grow_clauses();
  lic[stored_clauses++] = count;
  stored_literals += static_cast<std::size_t>(count);
}

// Sizes the assignment table for variables 0 to `largest`, all false. Its pages
// are zeroed address space, resident only where a value is written.
void make_assignment_table(int largest);

// Frees every table and empties the store: for a harness that runs the program
// several times in one process. The program itself never frees them.
void clear_tables();
