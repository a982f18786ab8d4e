#include "checker.h"

#include <cstddef>

#include "output.h"
#include "tables.h"

namespace {

// Kept out of the loop below, which it would crowd: it runs once per clause
// left unsatisfied, the loop once per clause. The clause numbered i + 1 holds
// the `count` literals from form[first] and sgn[first] on.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void report_unsatisfied(int i, std::size_t first, int count) {
  out_text("Clause ");
  out_int(i + 1);
  out_text("  (");
  for (int j = 0; j < count; ++j) {
    if (j > 0) out_char(' ');
    out_int(sgn[first + j] == 0 ? -form[first + j] : form[first + j]);
  }
  out_text(")  is not satisfied!\n");
}

}  // namespace

bool check_solution() {
  bool result = true;
  bool satisfied = true;  // the clause last checked
  const int rows = stored_clauses;
  std::size_t first = 0;  // where clause i's literals begin
  for (int i = 0; i < rows; ++i) {
    const int* variables = form + first;
    const int* polarities = sgn + first;
    const int count = lic[i];
    // The first true literal, if any. Every variable that a clause holds has
    // its entry in the assignment table.
    int j = 0;
    while (j < count && assgn[variables[j]] != polarities[j]) ++j;
    satisfied = j < count;
    if (!satisfied) {
      report_unsatisfied(i, first, count);
      result = false;
    }
    first += static_cast<std::size_t>(count);
  }
  // The clauses that the file ended before each repeat the last one stored:
  // left unsatisfied, each is reported under its own number.
  if (!satisfied) {
    const int count = lic[rows - 1];
    for (int i = rows; i < clauses; ++i) report_unsatisfied(i, first - static_cast<std::size_t>(count), count);
  }
  return result;
}
