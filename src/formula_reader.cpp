// Reads a DIMACS CNF formula into the clause store, line by line and by position:
// numbers are scanned at the start of a line and just past each space character.
#include "formula_reader.h"

#include <climits>
#include <cstddef>

#include "output.h"
#include "tables.h"

namespace {

// A header count as the "%d" scan leaves it in an int: digits beyond the int's
// range hold at its end.
int count_value(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The header's two counts as written, before they are held in ints.
struct Header {
  Decimal vars{0, 0, nullptr, nullptr};
  Decimal clauses{0, 0, nullptr, nullptr};
};

// Reads the header line: two numbers scanned just past its second space. A
// count that is not found stays 0. A line with fewer than two spaces (an empty
// line, a solver's "s SATISFIABLE" given in the formula's place, words split by
// tabs) is no header: refused, so that no verdict is given on a formula that
// was never read.
Header read_header(const char* line, const char* path) {
  const char* first = find_space(line);
  const char* second = first != nullptr ? find_space(first + 1) : nullptr;
  if (second == nullptr) {
    fatal("The header line of '%s' holds no counts: it has fewer than two spaces (expected 'p cnf VARIABLES CLAUSES').\n",
          path);
  }
  Header header;
  if (scan_int(second + 1, header.vars)) scan_int(header.vars.end, header.clauses);
  return header;
}

// Refuses the variable count. It is shown as the int that holds it, or, where
// only the count as written is beyond the limit (a limit that is the int's
// largest value), as written.
[[noreturn]] void refuse_variable_count(const Decimal& count) {
  if (count_value(count.value) > MAX_VARS) {
    fatal("Variable %d does not fit within the limit of %d vars.\n", count_value(count.value), MAX_VARS);
  }
  fatal("Variable %.*s does not fit within the limit of %d vars.\n", static_cast<int>(count.end - count.begin),
        count.begin, MAX_VARS);
}

// Refuses the literal that the scan at pos found: a variable number beyond the
// limit, written out as it stands in the file.
[[noreturn]] void refuse_literal(const char* pos, int k) {
  Decimal number = read_decimal(pos);
  fatal("Literal %.*s in clause %d does not fit within the limit of %d vars.\n",
        static_cast<int>(number.end - number.begin), number.begin, k + 1, MAX_VARS);
}

// Places made ready for a clause before its line is read: all that a clause
// may hold where its length is limited (satvet's 100), else room for most; a
// longer clause has room made for all that its line can hold once the run of
// plain literals has taken its first ones.
constexpr int CLAUSE_ROOM = MAX_LITERALS < 1024 ? MAX_LITERALS : 1024;

// The places that the run of plain literals may fill.
int run_room(std::size_t room) {
  return room < static_cast<std::size_t>(MAX_LITERALS) ? static_cast<int>(room) : MAX_LITERALS;
}

// Whether `room` holds the `count` literals stored and all that the line's
// spaces still to come can add, where the line ends within the spaces' window
// of 64 bytes (a short line: the test is cheaper than counting them).
bool fits_in(std::size_t room, int count, const Spaces& spaces) {
  return spaces.last && static_cast<std::size_t>(count) + 1 + 64 <= room;
}

}  // namespace

void read_formula(InputFile& formula) {
  if (WHOLE_FORMULA_LINES) read_whole_lines(formula);
  const char* line = nullptr;
  bool got = read_line(formula, line);
  while (got && line[0] == 'c') got = read_line(formula, line);
  if (!got) fatal("No header line in '%s': the file ends before any line that is not a comment.\n", formula.name);

  const Header header = read_header(line, formula.name);
  if (header.vars.value > MAX_VARS) refuse_variable_count(header.vars);
  if (header.clauses.value > MAX_CLAUSES) fatal("Too many clauses, should be at most %d\n", MAX_CLAUSES);
  vars = count_value(header.vars.value);
  clauses = count_value(header.clauses.value);
  start_clause_store(formula.name);

  // The number last scanned. It is not reset between lines: a clause line whose
  // first scan finds nothing begins with the 0 that ended the clause before.
  long long number = 0;
  long long largest = 0;  // the largest variable number stored
  // How often the line last read has been read as a clause.
  int readings = 0;
  for (int k = 0; k < clauses; ++k) {
    // At the end of the file the last line read stands in for each missing one.
    // Its clause depends only on the number carried into it, and the number
    // carried out of its second reading is the one carried into it: from the
    // second reading on it is the same clause every time, which the store
    // keeps once and the checker takes for each clause still missing.
    if (read_line(formula, line)) {
      readings = 1;
    } else if (++readings == 3) {
      break;
    }
    const char* pos = line;  // the scan position
    Spaces spaces = spaces_of(line);
    std::size_t room = reserve_literals(CLAUSE_ROOM);
    int* variables = form + stored_literals;
    int* polarities = sgn + stored_literals;
    int count = 0;
    // Stores the number last scanned as the clause's next literal.
    const auto store = [&] {
      if (count == MAX_LITERALS) [[unlikely]] {
        fatal("Two many literals in clause %d, should be at most %d\n", k, MAX_LITERALS);
      }
      long long variable = number < 0 ? -number : number;
      // Only a number just found can be out of range: one stored again was not.
      if (variable > MAX_VARS) [[unlikely]] refuse_literal(pos, k);
      if (variable > largest) largest = variable;
      variables[count] = static_cast<int>(variable);
      polarities[count] = number < 0 ? 0 : 1;
      ++count;
    };
    // The literals of the line while they are plain numbers within range, and
    // a 0 after them, taken as the steps below would take them, several at once.
    bool ended = false;
    count = take_plain_run(line, spaces, variables, polarities, run_room(room), MAX_VARS, number, ended, largest);
    // Each literal still to come follows a space of the line, but for the
    // first number when the run took none: room is made for all at once, so
    // that storing them needs no test.
    if (MAX_LITERALS > CLAUSE_ROOM && !ended && !fits_in(room, count, spaces)) [[unlikely]] {
      room = reserve_literals(static_cast<std::size_t>(count) + 1 + spaces_left(spaces));
      variables = form + stored_literals;
      polarities = sgn + stored_literals;
    }
    if (count == 0) {
      scan_at(pos, number);
      store();
    }
    while (!ended) {
      // Only a space character moves the scan on, to just past the next one; a
      // line that has no further space ends its clause here.
      const char* space = next_space(spaces);
      if (space == nullptr) [[unlikely]] break;
      pos = space + 1;
      scan_at(pos, number);
      if (number == 0) [[unlikely]] break;
      store();
    }
    store_clause(count);
  }
  make_assignment_table(static_cast<int>(largest));
}
