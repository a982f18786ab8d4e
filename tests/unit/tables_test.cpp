// The clause store on its own: appending clauses across its growth steps, the
// assignment table, and running out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "tables.h"

namespace {

struct Refused {};

// A literal of clause i at position j that no other place holds.
int variable_at(int i, int j) { return (i * 7 + j) % 50000 + 1; }
int polarity_at(int i, int j) { return (i + j) % 3 == 0 ? 0 : 1; }

// Appends `count` clauses of 1 to 40 literals the way the formula reader does:
// room first, then the literals after the stored ones, then the clause's end.
void append_clauses(int count, std::vector<int>& lengths) {
  for (int i = 0; i < count; ++i) {
    const int length = 1 + i % 40;
    const std::size_t room = reserve_literals(static_cast<std::size_t>(length));
    ASSERT_GE(room, static_cast<std::size_t>(length));
    for (int j = 0; j < length; ++j) {
      form[stored_literals + j] = variable_at(stored_clauses, j);
      sgn[stored_literals + j] = polarity_at(stored_clauses, j);
    }
    store_clause(length);
    lengths.push_back(length);
  }
}

void expect_clauses(const std::vector<int>& lengths) {
  ASSERT_EQ(stored_clauses, static_cast<int>(lengths.size()));
  std::size_t first = 0;
  for (int i = 0; i < stored_clauses; ++i) {
    ASSERT_EQ(lic[i], lengths[i]) << "clause " << i;
    for (int j = 0; j < lic[i]; ++j) {
      ASSERT_EQ(form[first + j], variable_at(i, j)) << "clause " << i << ", literal " << j;
      ASSERT_EQ(sgn[first + j], polarity_at(i, j)) << "clause " << i << ", literal " << j;
    }
    first += static_cast<std::size_t>(lic[i]);
  }
  EXPECT_EQ(stored_literals, first);
}

TEST(ClauseStore, KeepsEveryClauseAcrossItsGrowthSteps) {
  clear_tables();
  start_clause_store("formula.cnf");
  std::vector<int> lengths;
  std::vector<std::size_t> capacities;
  // Enough clauses for a dozen growth steps of both tables, checked after each
  // batch: a growth moves the tables, never their contents.
  for (int batch = 0; batch < 12; ++batch) {
    append_clauses(500 << (batch / 2), lengths);
    expect_clauses(lengths);
    if (capacities.empty() || capacities.back() != detail::literal_capacity) {
      capacities.push_back(detail::literal_capacity);
    }
  }
  ASSERT_GE(capacities.size(), 6u);
  // Each growth takes at least half as much again, so that the steps are few.
  for (std::size_t i = 1; i < capacities.size(); ++i) EXPECT_GE(capacities[i], capacities[i - 1] * 3 / 2);
  EXPECT_GE(detail::clause_capacity, stored_clauses);
  clear_tables();
  EXPECT_EQ(stored_clauses, 0);
  EXPECT_EQ(stored_literals, 0u);
}

TEST(ClauseStore, ReservesAClauseLongerThanAnyGrowthStep) {
  clear_tables();
  start_clause_store("formula.cnf");
  const std::size_t room = reserve_literals(1000000);
  EXPECT_GE(room, 1000000u);
  form[999999] = 7;
  store_clause(1000000);
  EXPECT_EQ(stored_literals, 1000000u);
  EXPECT_EQ(form[999999], 7);
  clear_tables();
}

TEST(AssignmentTable, HoldsEveryVariableUpToTheLargestAllFalse) {
  clear_tables();
  start_clause_store("formula.cnf");
  make_assignment_table(70000);
  ASSERT_EQ(assignment_size, 70001u);
  for (std::size_t v = 0; v < assignment_size; ++v) ASSERT_EQ(assgn[v], 0) << v;
  assgn[70000] = 1;
  clear_tables();
  EXPECT_EQ(assignment_size, 0u);
}

TEST(ClauseStore, RunningOutOfMemoryEndsTheRunWithItsMessage) {
  clear_tables();
  start_clause_store("big.cnf");
  std::vector<int> lengths;
  append_clauses(3, lengths);
  set_fatal_handler([](int) { throw Refused{}; });
  testing::internal::CaptureStderr();
  // More than any address space holds.
  EXPECT_THROW(reserve_literals(SIZE_MAX / 2), Refused);
  const std::string message = testing::internal::GetCapturedStderr();
  set_fatal_handler(nullptr);
  EXPECT_EQ(message, "Out of memory storing clause 4 of 'big.cnf' (3 clauses stored)\n");
  // What was stored stays.
  expect_clauses(lengths);
  clear_tables();
}

}  // namespace
