#include "tables.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "output.h"

int vars;
int clauses;
int* form;
int* sgn;
int* lic;
int stored_clauses;
std::size_t stored_literals;
int* assgn;
std::size_t assignment_size;

namespace detail {
std::size_t literal_capacity;
int clause_capacity;
}  // namespace detail

namespace {

// The formula file, for the out-of-memory message.
const char* store_name = "";

// Where a table first lives: small enough that a tiny formula costs nothing.
constexpr std::size_t FIRST_LITERALS = 4096;
constexpr int FIRST_CLAUSES = 1024;

// Each growth takes half as much again. Where the C library moves a large
// block by remapping its pages (glibc does), growing costs no copy whatever
// the factor, so the factor only sets how much address space lies reserved
// beyond the literals: at most a third of the table, untouched and so never
// resident. Doubling would reserve up to half, and would ask, near a memory
// limit, for twice what is needed where half as much again might be granted.
std::size_t grown(std::size_t capacity) { return capacity + capacity / 2; }

[[noreturn]] void out_of_memory() {
  fatal("Out of memory storing clause %d of '%s' (%d clauses stored)\n", stored_clauses + 1, store_name,
        stored_clauses);
}

// realloc for an int table of `count` entries: nullptr when it cannot be had,
// the table then staying as it was.
int* resized(int* table, std::size_t count) {
  if (count > SIZE_MAX / sizeof(int)) return nullptr;
  return static_cast<int*>(std::realloc(table, count * sizeof(int)));
}

}  // namespace

void detail::grow_literals(std::size_t wanted) {
  if (wanted > SIZE_MAX - stored_literals) out_of_memory();
  std::size_t capacity = grown(literal_capacity);
  if (capacity < FIRST_LITERALS) capacity = FIRST_LITERALS;
  if (capacity < stored_literals + wanted) capacity = stored_literals + wanted;
  int* variables = resized(form, capacity);
  if (variables == nullptr) out_of_memory();
  form = variables;
  int* polarities = resized(sgn, capacity);
  if (polarities == nullptr) out_of_memory();
  sgn = polarities;
  literal_capacity = capacity;
}

void detail::grow_clauses() {
  // Clauses are counted in an int.
  if (clause_capacity == INT_MAX) out_of_memory();
  long long capacity = grown(static_cast<std::size_t>(clause_capacity));
  if (capacity < FIRST_CLAUSES) capacity = FIRST_CLAUSES;
  if (capacity > INT_MAX) capacity = INT_MAX;
  int* counts = resized(lic, static_cast<std::size_t>(capacity));
  if (counts == nullptr) out_of_memory();
  lic = counts;
  clause_capacity = static_cast<int>(capacity);
}

void start_clause_store(const char* name) {
  store_name = name;
  stored_clauses = 0;
  stored_literals = 0;
}

void make_assignment_table(int largest) {
  const std::size_t size = static_cast<std::size_t>(largest) + 1;
  assgn = static_cast<int*>(std::calloc(size, sizeof(int)));
  if (assgn == nullptr) {
    fatal("Out of memory storing the assignment table of '%s' (variables 0 to %d)\n", store_name, largest);
  }
  assignment_size = size;
}

void clear_tables() {
  std::free(form);
  std::free(sgn);
  std::free(lic);
  std::free(assgn);
  form = sgn = lic = assgn = nullptr;
  detail::literal_capacity = 0;
  detail::clause_capacity = 0;
  stored_clauses = 0;
  stored_literals = 0;
  assignment_size = 0;
  vars = clauses = 0;
}
