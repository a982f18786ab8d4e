// The check of the formula's clauses against the assignment, clause by clause
// as the formula reader hands them, and the report of those left unsatisfied.
#pragma once

#include <cstdint>

#include "tables.h"

struct InputFile;

// Starts the check of the formula file `name`, against the assignment table,
// which is made first. Each clause handed over is checked and, when
// unsatisfied and `keep` is set, kept for the report (a run whose answer has a
// fault reports it instead of a verdict, and keeps none).
void start_check(const char* name, bool keep);

// Checks the clause written in the clause store's room (see clause_room), the
// clause numbered `number` in the report. Returns whether it is satisfied.
bool check_clause(const Clause& clause, int number);

// Checks the plain clause lines at the start of the formula's unread text, at
// most `wanted`, many at once (by the processor's clause kernel, where it has
// one): returns how many, each satisfied. The file is left at the start of the
// line after them, which the reader reads itself.
std::int64_t check_plain_clauses(InputFile& formula, std::int64_t wanted);

// A formula that declares more clauses than it has clause lines (`read`):
// its last clause line stands in for each missing one, or the empty clause
// where it has none. The clause is checked once and reported under each
// number that it stands in for.
void stand_in_for_missing_clauses(int read, int declared);

// For a harness that checks the checker: a function that sees each clause
// handed over, with its number, before it is checked (not the lines that a
// clause kernel checks on its own). The program sets none.
using ClauseWatcher = void (*)(const Clause& clause, int number);
void watch_clauses(ClauseWatcher watcher);

// Writes one report line per clause left unsatisfied, in the order of their
// numbers. Returns true when every clause is satisfied.
bool check_solution();
