// The check of many answers at once on a formula read in parts side by side:
// each part's check taken in file order (its kept clauses renumbered, its
// counts added, the last clause's verdict for the stand-in rule) counts and
// reports for every answer what one pass does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "file_parts.h"
#include "formula_reader.h"
#include "input_file.h"
#include "many_check.h"
#include "output.h"
#include "tables.h"
#include "temp_file.h"

namespace {

InputFile formula_file;  // static: it holds a 1 MiB block
char report_buffer[Output::BLOCK];

std::mt19937_64 rng(20261213);

constexpr int VARIABLES = 12;

// Clause lines of one to four literals over few variables (so that many
// answers leave some unsatisfied), with comments and blank lines among them;
// now and then fewer lines than the header declares, the last one then
// standing in for the missing ones.
std::string random_formula() {
  const int lines = 1 + static_cast<int>(rng() % 60);
  const int declared = lines + (rng() % 3 == 0 ? static_cast<int>(rng() % 5) : 0);
  std::string text = "p cnf " + std::to_string(VARIABLES) + " " + std::to_string(declared) + "\n";
  for (int i = 0; i < lines; ++i) {
    if (rng() % 8 == 0) text += rng() % 2 == 0 ? "c a comment\n" : "\n";
    const int literals = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < literals; ++j) {
      if (rng() % 2 == 0) text += '-';
      text += std::to_string(1 + rng() % VARIABLES) + " ";
    }
    text += "0\n";
  }
  return text;
}

std::vector<std::unique_ptr<Answer>> random_answers(int count) {
  std::vector<std::unique_ptr<Answer>> answers;
  for (int a = 0; a < count; ++a) {
    auto answer = std::make_unique<Answer>("answer.sol", LARGE_LIMITS);
    for (int v = 1; v <= VARIABLES; ++v) answer->take_value(v, static_cast<int>(rng() % 2));
    answer->make_table();
    answers.push_back(std::move(answer));
  }
  return answers;
}

// What a check of the answers reads from the formula: for each answer its
// count of unsatisfied clauses and its report.
std::vector<std::string> outcome(const std::string& path, const std::vector<Answer*>& answers, bool keep_reports) {
  EXPECT_TRUE(open_input(formula_file, path.c_str()));
  ManyCheck check(path.c_str(), LARGE_LIMITS, answers, keep_reports);
  EXPECT_TRUE(check.ready());
  read_formula(formula_file, check);
  close_input(formula_file);
  std::vector<std::string> each;
  Output out(nullptr, report_buffer);
  for (int a = 0; a < static_cast<int>(answers.size()); ++a) {
    std::string text = std::to_string(check.unsatisfied(a)) + " unsatisfied\n";
    if (keep_reports) {
      out.drop();
      if (check.write_report(out, a)) text += "satisfying\n";
      std::size_t length = 0;
      const char* written = out.buffered(length);
      text.append(written, length);
    }
    each.push_back(text);
  }
  out.drop();
  return each;
}

TEST(ManyCheck, PartsTakenInFileOrderCountAndReportAsOnePass) {
  const SplitSetting program = file_split;
  const long long taken_before = parts_taken();
  for (int round = 0; round < 60; ++round) {
    const TempFile formula(random_formula());
    const auto owned = random_answers(1 + static_cast<int>(rng() % ManyCheck::MOST_ANSWERS));
    std::vector<Answer*> answers;
    for (const auto& answer : owned) answers.push_back(answer.get());
    const bool keep_reports = round % 2 == 0;
    file_split = SplitSetting{INT64_MAX, 1, 0};
    const std::vector<std::string> one_pass = outcome(formula.path, answers, keep_reports);
    for (const int threads : {0, 2}) {
      file_split = SplitSetting{0, 1 + static_cast<std::int64_t>(rng() % 40), threads};
      const std::vector<std::string> split = outcome(formula.path, answers, keep_reports);
      for (std::size_t a = 0; a < answers.size(); ++a) {
        ASSERT_EQ(split[a], one_pass[a]) << "answer " << a << ", " << threads << " threads, round " << round;
      }
    }
  }
  file_split = program;
  EXPECT_GT(parts_taken() - taken_before, 500);
}

}  // namespace
