// The tables on their own: an answer's value listing and the assignment table
// made from it, and the store of unsatisfied clauses across its growth steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "tables.h"

namespace {

// ---- Listing and assignment table ----

TEST(Listing, KeepsEveryValueInTheOrderTakenWithItsLabel) {
  Answer answer("answer.sol", LARGE_LIMITS);
  std::size_t length = 1;
  EXPECT_EQ(answer.label(length), nullptr);
  answer.set_label("v\n", 2);
  // Enough values for several growth steps, out of order and repeated, up to
  // the largest variable number there is.
  std::vector<std::pair<int, int>> taken;
  for (int i = 0; i < 100000; ++i) taken.emplace_back((i * 7919) % 50000, i % 3 == 0 ? 1 : 0);
  taken.emplace_back(2147483647, 1);
  taken.emplace_back(0, 1);
  for (const auto& [variable, value] : taken) answer.take_value(variable, value);
  ASSERT_EQ(answer.listed(), taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_EQ(answer.entries()[i] >> 1, static_cast<std::uint32_t>(taken[i].first)) << i;
    ASSERT_EQ(answer.entries()[i] & 1, static_cast<std::uint32_t>(taken[i].second)) << i;
  }
  const char* label = answer.label(length);
  EXPECT_EQ(std::string(label, length), "v\n");
}

// Values as an answer gives them, each on a line of its own (line 1, 2, ...),
// then the table made from them.
std::unique_ptr<Answer> answer_of(const std::vector<std::pair<int, int>>& values,
                                  Answer::Listing listing = Answer::Listing::kept) {
  auto answer = std::make_unique<Answer>("answer.sol", LARGE_LIMITS, listing);
  for (const auto& [variable, value] : values) {
    answer->next_line();
    answer->take_value(variable, value);
  }
  answer->make_table();
  return answer;
}

// The message of the fault that the answer holds, or "" when none.
std::string held_message(const Answer& answer) { return answer.fault.held() ? answer.fault.message() : ""; }

TEST(AssignmentTable, HoldsEachValueAndUnnamedVariablesAreFalse) {
  const auto answer = answer_of({{3, 1}, {5, 0}, {3, 1}, {9, 1}, {2, 1}});
  EXPECT_EQ(held_message(*answer), "");
  EXPECT_TRUE(answer->is_true(3));
  EXPECT_FALSE(answer->is_true(5));
  EXPECT_TRUE(answer->is_true(9));
  EXPECT_TRUE(answer->is_true(2));
  for (int unnamed : {1, 4, 6, 10, 1000, 59999, 2147483647}) EXPECT_FALSE(answer->is_true(unnamed)) << unnamed;
  // The table's end: its own bit is 0, as a kernel reads it.
  ASSERT_GT(answer->assignment_end, 9u);
  EXPECT_EQ(answer->assgn[answer->assignment_end >> 5] >> (answer->assignment_end & 31) & 1, 0u);
}

TEST(AssignmentTable, BothValuesOfAVariableAreRefusedWithTheFirstContradictionsLines) {
  // Variable 5's contradiction (line 4) comes before variable 3's (line 6).
  const auto answer = answer_of({{3, 1}, {5, 0}, {7, 1}, {5, 1}, {7, 1}, {3, 0}});
  EXPECT_EQ(held_message(*answer), "'answer.sol' gives variable 5 both values: -5 on line 2 and 5 on line 4. An "
                                   "answer gives each variable one value.\n");
  // Several values on one line, and lines without values between them.
  Answer lines("answer.sol", LARGE_LIMITS);
  lines.next_line();
  lines.take_value(1, 1);
  lines.take_value(2, 1);
  lines.next_line();
  lines.next_line();
  lines.take_value(4, 0);
  lines.take_value(2, 0);
  lines.make_table();
  EXPECT_EQ(held_message(lines), "'answer.sol' gives variable 2 both values: 2 on line 1 and -2 on line 3. An answer "
                                 "gives each variable one value.\n");
}

TEST(AssignmentTable, VariableZeroIsNeverTrueNorAContradiction) {
  const auto answer = answer_of({{0, 1}, {1, 1}, {0, 0}});
  EXPECT_EQ(held_message(*answer), "");
  EXPECT_FALSE(answer->is_true(0));
  EXPECT_TRUE(answer->is_true(1));
}

TEST(AssignmentTable, FarVariablesAmongFewStandBeyondItsEnd) {
  // A bit for every variable up to 2147483647 would take 256 MB.
  const auto far = answer_of({{1, 1}, {2147483647, 1}, {2000000000, 0}, {1500000000, 0}, {1999999999, 1}, {2000000000, 0}});
  EXPECT_EQ(held_message(*far), "");
  EXPECT_LT(far->assignment_end, 1u << 27);
  EXPECT_TRUE(far->true_beyond_end);
  EXPECT_TRUE(far->is_true(1));
  EXPECT_TRUE(far->is_true(2147483647));
  EXPECT_TRUE(far->is_true(1999999999));
  EXPECT_FALSE(far->is_true(2000000000));
  EXPECT_FALSE(far->is_true(1500000000));
  EXPECT_FALSE(far->is_true(2147483646));
  // A contradiction among them, after a later one among the dense variables:
  // the far one comes first in the answer.
  const auto both = answer_of({{1, 1}, {2000000000, 1}, {2000000000, 0}, {1, 0}});
  EXPECT_EQ(held_message(*both), "'answer.sol' gives variable 2000000000 both values: 2000000000 on line 2 and "
                                 "-2000000000 on line 3. An answer gives each variable one value.\n");
  // Dense variables, however large, have their bits.
  std::vector<std::pair<int, int>> values;
  for (int v = 3000000; v > 0; --v) values.emplace_back(v, v % 2);
  const auto dense = answer_of(values);
  EXPECT_EQ(held_message(*dense), "");
  EXPECT_EQ(dense->assignment_end, 3000001u);
  EXPECT_FALSE(dense->true_beyond_end);
  EXPECT_TRUE(dense->is_true(2999999));
  EXPECT_FALSE(dense->is_true(3000000));
}

TEST(AssignmentTable, AnEndAtTheGrowingTablesCapacityIsInTheTable) {
  // Largest variables one below a growth step: the table ends where the
  // growing table's room ends, and the end's word (and its pair) is read.
  for (int largest : {4095, 8191, 32767}) {
    std::vector<std::pair<int, int>> values;
    for (int v = 1; v <= largest; ++v) values.emplace_back(v, v % 2);
    for (auto listing : {Answer::Listing::kept, Answer::Listing::dropped}) {
      const auto answer = answer_of(values, listing);
      ASSERT_EQ(answer->assignment_end, static_cast<std::uint32_t>(largest) + 1);
      EXPECT_TRUE(answer->is_true(largest));
      EXPECT_FALSE(answer->is_true(largest - 1));
      const std::uint32_t end = answer->assignment_end;
      EXPECT_EQ(answer->assgn[end >> 5] >> (end & 31) & 1, 0u) << largest;
      EXPECT_EQ(answer->assgn[(end >> 6) * 2 + 1] & (end & 32 ? 0u : ~0u), 0u) << largest;
    }
  }
}

TEST(AssignmentTable, ADroppedListingMakesTheSameTableOrAsksForTheListing) {
  // Dense values, in order and not, across the steps at which the values
  // taken are set and dropped.
  std::vector<std::pair<int, int>> values;
  for (int v = 1; v <= 200000; ++v) values.emplace_back(v % 3 == 0 ? 200001 - v : v, v % 5 == 0);
  const auto kept = answer_of(values);
  const auto dropped = answer_of(values, Answer::Listing::dropped);
  EXPECT_FALSE(dropped->needs_listing());
  EXPECT_EQ(dropped->listed(), 0u);
  ASSERT_EQ(dropped->assignment_end, kept->assignment_end);
  for (int v = 0; v <= 200001; ++v) ASSERT_EQ(dropped->is_true(v), kept->is_true(v)) << v;
  // Both values of a variable, or variables grown sparse, need the listing
  // (to name the lines, to list the far ones).
  EXPECT_TRUE(answer_of({{3, 1}, {3, 0}}, Answer::Listing::dropped)->needs_listing());
  EXPECT_TRUE(answer_of({{1, 1}, {2147483647, 1}}, Answer::Listing::dropped)->needs_listing());
}

// ---- Clause store ----

// A literal of clause i at position j that no other place holds.
int variable_at(int i, int j) { return (i * 7 + j) % 50000 + 1; }
int polarity_at(int i, int j) { return (i + j) % 3 == 0 ? 0 : 1; }

// Clauses of 1 to 40 literals, every third of them kept.
std::vector<int> keep_clauses(ClauseStore& store, int count) {
  std::vector<int> kept;
  for (int i = 0; i < count; ++i) {
    const int length = 1 + i % 40;
    std::vector<int> variables, polarities;
    for (int j = 0; j < length; ++j) {
      variables.push_back(variable_at(i, j));
      polarities.push_back(polarity_at(i, j));
    }
    if (i % 3 == 0) {
      store.keep(Clause{variables.data(), polarities.data(), length}, i + 1);
      kept.push_back(i);
    }
  }
  return kept;
}

void expect_kept(const ClauseStore& store, const std::vector<int>& kept) {
  ASSERT_EQ(store.size(), static_cast<int>(kept.size()));
  std::size_t n = 0;
  for (const KeptClause clause : store) {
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
  ClauseStore store("formula.cnf");
  // Enough for a dozen growth steps of its tables: a growth moves them, never
  // what they hold.
  expect_kept(store, keep_clauses(store, 200000));
}

}  // namespace
