// The tables on their own: the value listing and the assignment table made from
// it, and the store of unsatisfied clauses across its growth steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "faults.h"
#include "tables.h"

namespace {

struct Refused {};

// ---- Listing and assignment table ----

std::vector<ListedValue> listing() {
  std::vector<ListedValue> values;
  for (std::size_t i = 0; i < listed_values(); ++i) values.push_back(listed_value(i));
  return values;
}

TEST(Listing, KeepsEveryValueInTheOrderTakenWithItsLabel) {
  clear_tables();
  start_listing("answer.sol");
  std::size_t length = 1;
  EXPECT_EQ(listing_label(length), nullptr);
  set_listing_label("v\n", 2);
  // Enough values for several growth steps, out of order and repeated, up to
  // the largest variable number there is.
  std::vector<std::pair<int, int>> taken;
  for (int i = 0; i < 100000; ++i) taken.emplace_back((i * 7919) % 50000, i % 3 == 0 ? 1 : 0);
  taken.emplace_back(2147483647, 1);
  taken.emplace_back(0, 1);
  for (const auto& [variable, value] : taken) take_value(variable, value);
  const std::vector<ListedValue> values = listing();
  ASSERT_EQ(values.size(), taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_EQ(values[i].variable, taken[i].first) << i;
    ASSERT_EQ(values[i].value, taken[i].second) << i;
  }
  const char* label = listing_label(length);
  EXPECT_EQ(std::string(label, length), "v\n");
  clear_tables();
}

// Values as an answer gives them, each pair on a line of its own (line 1, 2,
// ...), then the table made from them.
void make_table(const std::vector<std::pair<int, int>>& values) {
  clear_tables();
  forget_held_fault();
  start_listing("answer.sol");
  for (const auto& [variable, value] : values) {
    next_answer_line();
    take_value(variable, value);
  }
  make_assignment_table();
}

// The message of the fault that the table holds, or "" when none.
std::string held_message() {
  if (!fault_is_held()) return "";
  set_fatal_handler([](int) { throw Refused{}; });
  testing::internal::CaptureStderr();
  try {
    report_held_fault();
  } catch (const Refused&) {
  }
  set_fatal_handler(nullptr);
  return testing::internal::GetCapturedStderr();
}

TEST(AssignmentTable, HoldsEachValueAndUnnamedVariablesAreFalse) {
  make_table({{3, 1}, {5, 0}, {3, 1}, {9, 1}, {2, 1}});
  EXPECT_EQ(held_message(), "");
  EXPECT_TRUE(is_true(3));
  EXPECT_FALSE(is_true(5));
  EXPECT_TRUE(is_true(9));
  EXPECT_TRUE(is_true(2));
  for (int unnamed : {1, 4, 6, 10, 1000, 59999, 2147483647}) EXPECT_FALSE(is_true(unnamed)) << unnamed;
  // The table's end: its own bit is 0, as a kernel reads it.
  ASSERT_GT(assignment_end, 9u);
  EXPECT_EQ(assgn[assignment_end >> 5] >> (assignment_end & 31) & 1, 0u);
  clear_tables();
}

TEST(AssignmentTable, BothValuesOfAVariableAreRefusedWithTheFirstContradictionsLines) {
  // Variable 5's contradiction (line 4) comes before variable 3's (line 6).
  make_table({{3, 1}, {5, 0}, {7, 1}, {5, 1}, {7, 1}, {3, 0}});
  EXPECT_EQ(held_message(), "'answer.sol' gives variable 5 both values: -5 on line 2 and 5 on line 4. An answer "
                            "gives each variable one value.\n");
  // Several values on one line, and lines without values between them.
  clear_tables();
  start_listing("answer.sol");
  next_answer_line();
  take_value(1, 1);
  take_value(2, 1);
  next_answer_line();
  next_answer_line();
  take_value(4, 0);
  take_value(2, 0);
  make_assignment_table();
  EXPECT_EQ(held_message(), "'answer.sol' gives variable 2 both values: 2 on line 1 and -2 on line 3. An answer "
                            "gives each variable one value.\n");
  clear_tables();
}

TEST(AssignmentTable, VariableZeroIsNeverTrueNorAContradiction) {
  make_table({{0, 1}, {1, 1}, {0, 0}});
  EXPECT_EQ(held_message(), "");
  EXPECT_FALSE(is_true(0));
  EXPECT_TRUE(is_true(1));
  clear_tables();
}

TEST(AssignmentTable, FarVariablesAmongFewStandBeyondItsEnd) {
  // A bit for every variable up to 2147483647 would take 256 MB.
  make_table({{1, 1}, {2147483647, 1}, {2000000000, 0}, {1500000000, 0}, {1999999999, 1}, {2000000000, 0}});
  EXPECT_EQ(held_message(), "");
  EXPECT_LT(assignment_end, 1u << 27);
  EXPECT_TRUE(true_beyond_end);
  EXPECT_TRUE(is_true(1));
  EXPECT_TRUE(is_true(2147483647));
  EXPECT_TRUE(is_true(1999999999));
  EXPECT_FALSE(is_true(2000000000));
  EXPECT_FALSE(is_true(1500000000));
  EXPECT_FALSE(is_true(2147483646));
  // A contradiction among them, after a later one among the dense variables:
  // the far one comes first in the answer.
  make_table({{1, 1}, {2000000000, 1}, {2000000000, 0}, {1, 0}});
  EXPECT_EQ(held_message(), "'answer.sol' gives variable 2000000000 both values: 2000000000 on line 2 and "
                            "-2000000000 on line 3. An answer gives each variable one value.\n");
  clear_tables();
  // Dense variables, however large, have their bits.
  std::vector<std::pair<int, int>> dense;
  for (int v = 3000000; v > 0; --v) dense.emplace_back(v, v % 2);
  make_table(dense);
  EXPECT_EQ(held_message(), "");
  EXPECT_EQ(assignment_end, 3000001u);
  EXPECT_FALSE(true_beyond_end);
  EXPECT_TRUE(is_true(2999999));
  EXPECT_FALSE(is_true(3000000));
  clear_tables();
}

// ---- Clause store ----

// A literal of clause i at position j that no other place holds.
int variable_at(int i, int j) { return (i * 7 + j) % 50000 + 1; }
int polarity_at(int i, int j) { return (i + j) % 3 == 0 ? 0 : 1; }

// Writes clauses of 1 to 40 literals into the room, as the formula reader
// does, and keeps every third: the others leave the room to the next.
std::vector<int> write_clauses(int count) {
  std::vector<int> kept;
  for (int i = 0; i < count; ++i) {
    const int length = 1 + i % 40;
    ClauseRoom room = clause_room(8);
    for (int j = 0; j < length; ++j) {
      if (static_cast<std::size_t>(j) == room.room) room = clause_room(2 * room.room);
      room.variables[j] = variable_at(i, j);
      room.polarities[j] = polarity_at(i, j);
    }
    if (i % 3 == 0) {
      keep_clause(length, i + 1);
      kept.push_back(i);
    }
  }
  return kept;
}

void expect_kept(const std::vector<int>& kept) {
  ASSERT_EQ(kept_clauses().size(), static_cast<int>(kept.size()));
  std::size_t n = 0;
  for (const KeptClause clause : kept_clauses()) {
    const int i = kept[n++];
    ASSERT_EQ(clause.number, i + 1);
    ASSERT_EQ(clause.clause.count, 1 + i % 40) << "clause " << i;
    for (int j = 0; j < clause.clause.count; ++j) {
      ASSERT_EQ(clause.clause.variables[j], variable_at(i, j)) << "clause " << i << ", literal " << j;
      ASSERT_EQ(clause.clause.polarities[j], polarity_at(i, j)) << "clause " << i << ", literal " << j;
    }
  }
  EXPECT_EQ(n, kept.size());
}

TEST(ClauseStore, KeepsTheClausesKeptAcrossItsGrowthSteps) {
  clear_tables();
  start_clause_store("formula.cnf");
  // Enough for a dozen growth steps of its tables: a growth moves them, never
  // what they hold, and a room asked again for more keeps what was written.
  expect_kept(write_clauses(200000));
  clear_tables();
  EXPECT_EQ(kept_clauses().size(), 0);
}

TEST(ClauseStore, RunningOutOfMemoryEndsTheRunWithItsMessage) {
  clear_tables();
  start_clause_store("big.cnf");
  const std::vector<int> kept = write_clauses(9);
  set_fatal_handler([](int) { throw Refused{}; });
  testing::internal::CaptureStderr();
  // More than any address space holds.
  EXPECT_THROW(clause_room(SIZE_MAX / 2), Refused);
  const std::string message = testing::internal::GetCapturedStderr();
  set_fatal_handler(nullptr);
  EXPECT_EQ(message, "Out of memory storing the unsatisfied clauses of 'big.cnf' for the report (3 stored)\n");
  // What was kept stays.
  expect_kept(kept);
  clear_tables();
}

}  // namespace
