// The fast input layer against the C library functions whose behaviour it
// reproduces: fgets with a 5000-byte buffer (on the text with CR-before-LF
// removed) and sscanf "%d", on many random inputs (only
// inputs within the library's defined behaviour are compared: no number
// outside the int range); and whole runs, through each clause kernel, against
// the byte-wise reader and a plain reading of the formula's rules; and whole
// runs on formulas split into parts read side by side, against one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <sstream>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "faults.h"
#include "file_parts.h"
#include "input_file.h"
#include "kernel.h"
#include "output.h"
#include "satvet.h"
#include "scan.h"
#include "tables.h"
#include "run_in_process.h"
#include "temp_file.h"
#include "value_kernel.h"

namespace {

// The checks run with satvet's limits.
constexpr const Limits& LIMITS = SATVET_LIMITS;
constexpr int MAX_VARS = LIMITS.max_vars;
constexpr int MAX_LITERALS = LIMITS.max_literals;

std::mt19937_64 rng(20261211);

// Random text in which the characters that matter to the scans are common.
std::string random_text(std::size_t length, bool with_nul) {
  static const char alphabet[] = "0123456789012345678901234567890123456789      --+\t\r\n\v\fvcsx";
  std::string text(length, ' ');
  for (char& c : text) {
    c = alphabet[rng() % (sizeof alphabet - 1)];
    if (with_nul && rng() % 500 == 0) c = '\0';
  }
  return text;
}

// Text made of lines with a few CRLF, CR and long lines, as solvers and broken
// tools write them.
std::string random_file(std::size_t size) {
  std::string text;
  while (text.size() < size) {
    std::size_t line = rng() % 8 == 0 ? rng() % 15000 : rng() % 200;
    text += random_text(line, true);
    switch (rng() % 4) {
      case 0: text += "\r\n"; break;
      case 1: text += "\r"; break;
      default: text += "\n";
    }
  }
  text.resize(size);
  return text;
}

std::string without_cr_before_lf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::vector<std::string> pieces_by_fgets(const std::string& text) {
  TempFile file(text);
  std::FILE* f = std::fopen(file.path.c_str(), "rb");
  std::vector<std::string> pieces;
  char buffer[LINE_BUFFER_SIZE];
  long before = 0;
  while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
    long after = std::ftell(f);
    pieces.emplace_back(buffer, static_cast<std::size_t>(after - before));
    before = after;
  }
  std::fclose(f);
  return pieces;
}

InputFile input;

std::vector<std::string> pieces_by_read_line(const std::string& text) {
  TempFile file(text);
  EXPECT_TRUE(open_input(input, file.path.c_str()));
  std::vector<std::string> pieces;
  const char* line = nullptr;
  while (read_line(input, line)) {
    pieces.emplace_back(line, static_cast<std::size_t>(input.block + input.start - line));
  }
  std::fclose(input.stream);
  return pieces;
}

TEST(Differential, PiecesMatchFgets) {
  // Small files often; a few larger than a block so that CRLF falls on block ends.
  for (int round = 0; round < 60; ++round) {
    std::size_t size = round % 10 == 0 ? INPUT_BLOCK + rng() % (2 * INPUT_BLOCK) : rng() % 30000;
    std::string text = random_file(size);
    auto expected = pieces_by_fgets(without_cr_before_lf(text));
    auto actual = pieces_by_read_line(text);
    ASSERT_EQ(actual.size(), expected.size()) << "round " << round;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << "round " << round << ", piece " << i;
    }
  }
}

bool fits_int(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  return errno == 0 && value >= INT_MIN && value <= INT_MAX;
}

TEST(Differential, NumberScansMatchSscanf) {
  for (int round = 0; round < 200000; ++round) {
    std::string text = random_text(rng() % 14, false);
    if (!fits_int(text.c_str())) continue;
    int expected = 12345;
    bool found = std::sscanf(text.c_str(), "%d", &expected) == 1;
    Decimal number{12345, 0, "", ""};
    ASSERT_EQ(scan_int(text.c_str(), number), found) << '"' << text << '"';
    ASSERT_EQ(number.value, expected) << '"' << text << '"';
  }
}

// The numbers of the listing and the report as printf "%lld" writes them: the
// bytes that Output::integer appends to the output's buffer, which is never
// written out.
TEST(Differential, OutIntMatchesPrintf) {
  std::vector<long long> values{0, 1, -1, 9, 10, -10, 99, 100, 59999, -59999, INT_MAX, INT_MIN, 4294967295LL,
                                4294967296LL, -4294967296LL, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
  for (long long power = 1; power <= LLONG_MAX / 10; power *= 10) {
    for (long long near : {power - 1, power, power + 1}) {
      values.push_back(near);
      values.push_back(-near);
    }
  }
  for (int round = 0; round < 100000; ++round) {
    // Every length of number, evenly.
    const long long value = static_cast<long long>(rng() >> (rng() % 64));
    values.push_back(rng() % 2 == 0 ? value : -value);
  }
  static char buffer[Output::BLOCK];
  Output out(nullptr, buffer);
  for (const long long value : values) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", value);
    out.drop();
    out.integer(value);
    std::size_t length = 0;
    const char* written = out.buffered(length);
    ASSERT_EQ(std::string(written, length), expected) << value;
  }
  out.drop();
}

// ---- Whole runs: every clause kernel against the byte-wise reader ----

// A literal as a clause line may hold it: mostly plain, sometimes written in
// a way that the reader reads in its own way (two spaces before the next,
// '+', leading zeros, a tab as well as the space before it), and, where
// `faults`, now and then in one that it refuses (a word, a sign alone, a 0
// among the literals, a number beyond the limit, a tab alone before it).
std::string random_literal(int variables, bool faults) {
  const std::string sign = rng() % 2 == 0 ? "-" : "";
  const std::string plain = sign + std::to_string(1 + rng() % variables);
  const unsigned kind = static_cast<unsigned>(rng() % (faults ? 120 : 200));
  switch (!faults && kind > 3 ? 200 : kind) {
    case 0: return plain + " ";  // two spaces: the literal after them is read twice
    case 1: return "+" + std::to_string(1 + rng() % variables);
    case 2: return sign + "00" + std::to_string(1 + rng() % variables);
    case 3: return "\t" + plain;  // after the space before it: read
    case 4: return "x";
    case 5: return "-";
    case 6: return "0";
    case 7: return std::to_string(MAX_VARS + 1 + rng() % 5);
    case 8: return plain + "\t" + plain;
    default: return plain;
  }
}

// The words of a clause line joined: by single spaces, or, where `column` is
// above 0, each right-aligned in a field of that width (with at least one space
// between two), as circuit tools write their formulas.
std::string joined(const std::vector<std::string>& words, std::size_t column) {
  std::string line;
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::size_t spaces = w == 0 ? 0 : 1;
    if (column > words[w].size()) spaces = std::max(spaces, column - words[w].size());
    line += std::string(spaces, ' ') + words[w];
  }
  return line;
}

// A padded clause line that stores `stored` literals as the reader counts
// them: literals in columns of `column` while they store no more, then the
// first moved right as far as it takes, and the 0 in a column of its own.
std::string line_storing(int stored, int variables, std::size_t column) {
  std::string line;
  int so_far = 0;
  for (;;) {
    const std::string sign = rng() % 2 == 0 ? "-" : "";
    const std::string literal = sign + std::to_string(1 + rng() % variables);
    const std::size_t spaces =
        std::max<std::size_t>(column > literal.size() ? column - literal.size() : 0, line.empty() ? 0 : 1);
    // The first literal is stored once more than the spaces before it.
    const int stores = static_cast<int>(spaces) + (line.empty() ? 1 : 0);
    if (so_far + stores > stored) break;
    line += std::string(spaces, ' ') + literal;
    so_far += stores;
  }
  return std::string(static_cast<std::size_t>(stored - so_far), ' ') + line + std::string(column - 1, ' ') + "0";
}

// A formula over `variables` variables: a header, then clause lines of every
// length, now and then malformed, with comment and empty lines among them, a
// line of more than 4999 characters, CR LF line ends, and fewer or more lines
// than declared, or a "%" ending. Where `column` is above 0, padded: the
// numbers in columns of that width, some lines about as long as satvet's
// literal limit lets them be, and some filled with spaces to its 4999
// characters.
std::string random_formula(int variables, std::size_t column) {
  // A third of the formulas hold faults, most of them more than one.
  const bool faults = rng() % 3 == 0;
  const int declared = 1 + static_cast<int>(rng() % 80);
  std::string text = rng() % 10 == 0 ? "c a comment\n" : "";
  text += "p cnf " + std::to_string(variables) + " " + std::to_string(declared) + "\n";
  const int lines = declared + (rng() % 4 == 0 ? static_cast<int>(rng() % 5) - (faults ? 3 : 4) : 0);
  for (int i = 0; i < lines; ++i) {
    const unsigned shape = static_cast<unsigned>(rng() % 200);
    std::string line;
    if (shape == 0) {
      text += rng() % 2 == 0 ? "c comment 1 2 0\n" : rng() % 2 == 0 ? "\n" : " \t\n";
    } else if (shape == 1) {
      line = " " + std::to_string(1 + rng() % variables) + " 0";  // a leading space
    } else if (shape == 2) {
      line = "0";
    } else if (shape == 3 && faults) {
      line = std::string(MAX_PIECE, ' ') + "1 0";  // beyond satvet's 4999 characters
    } else if (shape == 4 && column > 0) {
      line = line_storing(MAX_LITERALS + static_cast<int>(rng() % 2), variables, column);
    } else {
      int most = shape < 60 ? 4 : shape < 190 ? 20 : shape < 199 || !faults ? 90 : 1500;
      // Padded lines are short, or now and then about as long as satvet's
      // literal limit lets them be.
      if (column > 0) most = shape < 190 ? 4 : 4 + MAX_LITERALS / static_cast<int>(column);
      const int length = 1 + static_cast<int>(rng() % static_cast<unsigned>(most));
      std::vector<std::string> words;
      for (int j = 0; j < length; ++j) words.push_back(random_literal(variables, faults && j % 4 == 0));
      if (!faults || rng() % 50 != 0) words.push_back("0");
      line = joined(words, column);
      if (column > 0 && shape >= 180 && shape < 190 && words.back() == "0") {
        // Spaces before the 0 and after it, up to 4998 to 5000 characters.
        const std::size_t to = MAX_PIECE - 1 + rng() % (faults ? 3 : 2);
        if (line.size() < to) line.insert(line.size() - 1, std::string((to - line.size()) / 2, ' '));
        if (line.size() < to) line += std::string(to - line.size(), ' ');
      }
      if (faults && rng() % 50 == 0) line += " 5 0";
      if (rng() % 20 == 0) line += " \t";
    }
    if (!line.empty()) text += line + (rng() % 10 == 0 ? "\r\n" : "\n");
  }
  if (lines == declared && rng() % 8 == 0) text += "%\n0\n";
  return text;
}

// An answer on one value line: values of random variables in random order,
// some repeated (with the same sign: an answer gives a variable one value),
// some beyond the limit.
std::string random_answer(int variables) {
  std::vector<bool> negative(static_cast<std::size_t>(variables) + 1);
  for (std::size_t v = 0; v < negative.size(); ++v) negative[v] = rng() % 2 == 0;
  std::string text = "s SATISFIABLE\nv";
  const int values = static_cast<int>(rng() % (2 * variables + 1));
  for (int i = 0; i < values; ++i) {
    const long long variable = rng() % 50 == 0 ? MAX_VARS + 1 : 1 + static_cast<long long>(rng() % variables);
    const bool minus = variable <= variables ? negative[static_cast<std::size_t>(variable)] : rng() % 2 == 0;
    text += (minus ? " -" : " ") + std::to_string(variable);
  }
  return text + " 0\n";
}

std::vector<std::string> lines_of(std::string text) {
  text = without_cr_before_lf(text);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// The literals that a scan at the start of the line and just past each space
// finds, as sscanf "%d" and strchr find them, up to the first 0 after the
// first; false where the line's words are not what that takes in full:
// integers, the last 0 and no other, each after a space but the first.
bool literals_by_sscanf(const std::string& line, std::vector<int>& literals) {
  std::vector<std::string> words;
  std::vector<bool> after_space;
  bool space = false;
  for (std::size_t i = 0; i < line.size();) {
    if (blank(std::string(1, line[i]))) {
      space = space || line[i] == ' ';
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !blank(std::string(1, line[end]))) ++end;
    words.push_back(line.substr(i, end - i));
    after_space.push_back(space);
    space = false;
    i = end;
  }
  if (words.empty()) return false;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    const std::size_t digits = word[0] == '-' || word[0] == '+' ? 1 : 0;
    if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    if (word.size() > 11 || std::abs(std::stoll(word)) > MAX_VARS) return false;  // beyond the limit
    const bool zero = std::stoll(word) == 0;
    if (zero != (w + 1 == words.size()) && words.size() > 1) return false;
    if (w > 0 && !after_space[w]) return false;
  }
  if (std::stoll(words.back()) != 0) return false;
  const std::string text = line + "\n";
  const char* pos = text.c_str();
  int number = 0;
  std::sscanf(pos, "%d", &number);
  for (;;) {
    literals.push_back(number);
    pos = std::strchr(pos, ' ');
    if (pos == nullptr) break;
    ++pos;
    std::sscanf(pos, "%d", &number);
    if (number == 0) break;
  }
  return static_cast<int>(literals.size()) <= MAX_LITERALS;
}

// What satvet writes for the formula and the one-line answer above, by the
// formula's rules read plainly; std::nullopt where it refuses the formula.
std::optional<std::string> expected_report(const std::string& formula, const std::string& answer) {
  std::string out = "\nv  value\n";
  std::map<int, int> value;
  std::istringstream words(answer.substr(answer.find('v') + 1));
  for (long long n; words >> n;) {
    const long long variable = std::abs(n);
    if (n == 0 || variable > MAX_VARS) continue;
    value[static_cast<int>(variable)] = n > 0 ? 1 : 0;
    out += std::to_string(variable) + (n > 0 ? "  1\n" : "  0\n");
  }
  out += "\n";
  const std::vector<std::string> lines = lines_of(formula);
  std::size_t at = 0;
  while (at < lines.size() && lines[at][0] == 'c') ++at;
  int declared = 0;
  if (at == lines.size() || std::sscanf(lines[at].c_str(), "p cnf %*d %d", &declared) != 1) return std::nullopt;
  std::string report;
  const auto check = [&](const std::vector<int>& literals, int number) {
    for (const int literal : literals) {
      if (literal != 0 && value[std::abs(literal)] == (literal > 0 ? 1 : 0)) return true;
    }
    report += "Clause " + std::to_string(number) + "  (";
    for (std::size_t j = 0; j < literals.size(); ++j) {
      if (j > 0) report += ' ';
      report += std::to_string(literals[j]);
    }
    report += ")  is not satisfied!\n";
    return false;
  };
  int read = 0;
  std::vector<int> last;
  bool last_satisfied = true;
  for (++at; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (line[0] == 'c' || blank(line)) continue;
    if (line.size() > MAX_PIECE) return std::nullopt;
    if (read == declared) {
      if (line[0] == '%') break;
      return std::nullopt;
    }
    std::vector<int> literals;
    if (!literals_by_sscanf(line, literals)) return std::nullopt;
    ++read;
    last_satisfied = check(literals, read);
    last = literals;
  }
  if (read == 0 && declared > 0) {
    last = {0};
    last_satisfied = check(last, ++read);
  }
  for (int number = read + 1; number <= declared && !last_satisfied; ++number) check(last, number);
  return out + report + (report.empty() ? "Assignment is satisfying!\n" : "") + "\n";
}

// satvet on the two files, inside this process, with the clause kernel given.
InProcessRun run_satvet_on(const TempFile& formula, const TempFile& answer, ClauseKernel kernel) {
  clause_kernel = kernel;
  return run_in_process(formula.path, answer.path, LIMITS);
}

TEST(Differential, EveryKernelReadsAsTheBytewiseReaderAndThePlainRules) {
  NamedKernel kernels[MOST_KERNELS];
  const int count = kernels_here(kernels);
  const ClauseKernel chosen = clause_kernel;
  int refused = 0, unsatisfied = 0, padded_read = 0;
  for (int round = 0; round < 1500; ++round) {
    const int variables = 2 + static_cast<int>(rng() % (round % 3 == 0 ? 12 : 60));
    // A quarter of the formulas padded, in columns of 2 to 12 characters.
    const std::size_t column = round % 4 == 1 ? 2 + rng() % 11 : 0;
    const std::string formula = random_formula(variables, column);
    const std::string answer = random_answer(variables);
    const std::optional<std::string> expected = expected_report(formula, answer);
    const TempFile formula_file(formula), answer_file(answer);
    const InProcessRun bytewise = run_satvet_on(formula_file, answer_file, nullptr);
    if (expected.has_value()) {
      ASSERT_EQ(bytewise.status, 0) << bytewise.err << "round " << round << ":\n" << formula << answer;
      ASSERT_EQ(bytewise.out, *expected) << "round " << round << ":\n" << formula << answer;
      unsatisfied += expected->find("Assignment is satisfying!") == std::string::npos;
      padded_read += column > 0;
    } else {
      ASSERT_EQ(bytewise.status, -1) << "round " << round << ":\n" << formula << answer << bytewise.out;
      ASSERT_EQ(bytewise.out, "");
      ++refused;
    }
    for (int k = 1; k < count; ++k) {
      const InProcessRun run = run_satvet_on(formula_file, answer_file, kernels[k].kernel);
      ASSERT_EQ(run, bytewise) << kernels[k].name << ", round " << round << ":\n"
                               << formula << answer << "\nstatus " << run.status << ", stderr " << run.err
                               << "stdout " << run.out << "\nthe byte-wise reader's: status " << bytewise.status
                               << ", stderr " << bytewise.err << "stdout " << bytewise.out;
    }
  }
  clause_kernel = chosen;
  // The formulas are mostly read: the kernels' work is compared on them.
  EXPECT_GT(refused, 200);
  EXPECT_LT(refused, 1000);
  EXPECT_GT(unsatisfied, 200);
  EXPECT_GT(padded_read, 150);
}

}  // namespace

namespace {

// An answer in one of the layouts that solvers write (v lines of up to 80
// characters, a final 0 on each or only the last; MiniSat's SAT and one line
// of values far longer than a 4999-character piece; comment lines among the
// values; CRLF line ends), with variables beyond the formula's, and, where
// `faults`, now and then a word or a line that the reader refuses or reads
// in its own way (a tab, a second space, a status line, a word that is no
// number, a leading zero, a value given both signs).
std::string random_layout_answer(int variables, bool faults) {
  const bool minisat = rng() % 3 == 0;
  const bool zero_each_line = rng() % 4 == 0;
  const std::size_t width = rng() % 5 == 0 ? 4000 + rng() % 12000 : 20 + rng() % 70;
  const std::string newline = rng() % 8 == 0 ? "\r\n" : "\n";
  std::string text = minisat ? "SAT" + newline : "c solver\ns SATISFIABLE" + newline;
  std::string line = minisat ? "" : "v";
  std::vector<int> order;
  const int count = rng() % 6 == 0 ? MAX_VARS < 4000 ? MAX_VARS : 4000 : 1 + static_cast<int>(rng() % (2 * variables));
  for (int v = 1; v <= count; ++v) order.push_back(v);
  if (rng() % 3 == 0) std::shuffle(order.begin(), order.end(), rng);
  auto end_line = [&] {
    if (zero_each_line && !line.empty()) line += " 0";
    text += line + newline;
    if (rng() % 20 == 0) text += "c statistics 1 2 3" + newline;
    line = minisat ? "" : "v";
  };
  for (const int v : order) {
    std::string word = (rng() % 2 == 0 ? "-" : "") + std::to_string(v);
    if (faults && rng() % 300 == 0) {
      static const char* const odd[] = {"x", "0", "00", "-", "+5", "07", "2,3", "\t5", "5 ", "\x1a"};
      word = odd[rng() % (sizeof odd / sizeof *odd)];
    }
    if (faults && rng() % 400 == 0) word += " -" + std::to_string(v) + " " + std::to_string(v);
    if (faults && rng() % 500 == 0) text += "s UNKNOWN" + newline;
    if (!minisat && line.size() + 1 + word.size() > width) end_line();
    line += (line.empty() ? "" : " ") + word;
  }
  line += line.empty() ? "0" : " 0";
  text += line + newline;
  return text;
}

}  // namespace

TEST(Differential, EveryValueKernelReadsAsTheExactReader) {
  const ValueKernel* kernels[MOST_VALUE_KERNELS];
  const int count = value_kernels_here(kernels);
  const ValueKernel* const chosen = value_kernel;
  int refused = 0, read = 0;
  for (int round = 0; round < 600; ++round) {
    const int variables = 2 + static_cast<int>(rng() % 300);
    std::string formula = "p cnf " + std::to_string(variables) + " 40\n";
    for (int i = 0; i < 40; ++i) {
      formula += std::to_string(1 + static_cast<int>(rng() % variables)) + " -" +
                 std::to_string(1 + static_cast<int>(rng() % variables)) + " 0\n";
    }
    const std::string answer = random_layout_answer(variables, round % 2 == 0);
    const TempFile formula_file(formula), answer_file(answer);
    value_kernel = nullptr;
    const InProcessRun exact = run_satvet_on(formula_file, answer_file, clause_kernel);
    (exact.status == 0 ? read : refused) += 1;
    for (int k = 1; k < count; ++k) {
      value_kernel = kernels[k];
      const InProcessRun run = run_satvet_on(formula_file, answer_file, clause_kernel);
      ASSERT_EQ(run, exact) << kernels[k]->name << ", round " << round << ":\n"
                            << answer << "\nstatus " << run.status << ", stderr " << run.err << "\nthe exact reader's: status "
                            << exact.status << ", stderr " << exact.err;
    }
  }
  value_kernel = chosen;
  EXPECT_GT(read, 300);
  EXPECT_GT(refused, 30);
}

// ---- Formulas read in parts side by side, against one pass ----

namespace {

// The runs of a test with the split set so, and then as the program has it.
class SplitFor {
 public:
  explicit SplitFor(SplitSetting setting) { file_split = setting; }
  SplitFor(const SplitFor&) = delete;
  SplitFor& operator=(const SplitFor&) = delete;
  ~SplitFor() { file_split = program_; }

 private:
  const SplitSetting program_ = file_split;
};

// satvet (or satvet-large) on the two files, inside this process, in one pass
// and with the formula split into parts of `part_bytes` (each ending at the
// first line end after it), read by `threads` threads beside the reader (0:
// the reader reads each part as a part itself): the same bytes and status.
void expect_split_as_one_pass(const std::string& formula, const std::string& answer, const Limits& limits,
                              std::int64_t part_bytes, int threads) {
  const TempFile formula_file(formula), answer_file(answer);
  InProcessRun one_pass;
  {
    SplitFor none({INT64_MAX, 1, 0});
    one_pass = run_in_process(formula_file.path, answer_file.path, limits);
  }
  SplitFor split({0, part_bytes, threads});
  const InProcessRun run = run_in_process(formula_file.path, answer_file.path, limits);
  ASSERT_EQ(run, one_pass) << limits.program << ", parts of " << part_bytes << " bytes, " << threads
                           << " threads:\n" << formula << "\n" << answer << "\nstatus " << run.status << ", stderr "
                           << run.err << "stdout " << run.out << "\none pass: status " << one_pass.status
                           << ", stderr " << one_pass.err << "stdout " << one_pass.out;
}

std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// A part may begin at any line: a clause line (satisfied, unsatisfied, the
// empty clause), a comment, a blank line, a '%' line, a line refused, a line
// after the declared clauses, a line that satvet's 5000-byte pieces cut (a
// comment, a clause line, one that fits its piece just so), a CR LF line, the
// header after many comments; and the formula may declare fewer clauses, or
// more, than it has. Each is split at every line end in turn (parts of one
// byte on) and at many others, with an answer that satisfies some clauses and
// one whose fault waits for the formula.
TEST(Differential, EveryKindOfLineBeginsAPartAsInOnePass) {
  const std::string long_comment = "c " + std::string(MAX_PIECE + 20, 'x');
  const std::string cut_clause = std::string(MAX_PIECE, ' ') + "1 0";
  const std::string piece_just_so = std::string(MAX_PIECE - 3, ' ') + "2 0";  // 4999 characters with "2 0"
  const std::string piece_and_one = std::string(MAX_PIECE - 2, ' ') + "2 0";  // one more: cut before its newline
  const std::vector<std::vector<std::string>> formulas = {
      {"c plain", "p cnf 5 9", "1 -2 0", "2 3 0", "c comment 1 2 0", "", "-1 -3 0", "  \t", "4 5 0\r", "-4 0",
       "5 -5 0", "0", "-5 0"},
      {"p cnf 5 12", "1 2 0", "-1 0", "c", "3 4 5 0", "-3 0", "2 0"},  // the last line stands in
      {"p cnf 5 12", "1 2 0", "-1 0", "c", "3 4 5 0", "-3 0", "1 0"},
      {"p cnf 5 3", "1 2 0", "-1 0", "-2 0", "%", "0", "", "garbage after the end"},
      {"p cnf 5 3", "1 2 0", "-1 0", "-2 0", "c fine", "", "3 0", "4 0"},  // past the declared clauses
      {"p cnf 5 3", "1 2 0", "%", "-2 0"},                                   // a '%' among the clauses
      {"p cnf 5 6", "1 2 0", "-1 0", "1 x 0", "2 0", "3 0", "4 0"},
      {"p cnf 5 6", "1 2 0", "-1 0", "3 4", "2 0", "3 0", "4 0"},
      {"p cnf 5 6", "1 -2 0", long_comment, "-1 0", cut_clause, "2 0", "3 0"},
      {"p cnf 5 6", "1 -2 0", long_comment, piece_just_so, "-1 0", piece_and_one, "3 0"},
      {"p cnf 5 4", "1 -2 0", long_comment, piece_just_so, "-1 0", "3 0", "%", long_comment},
      {"c 1", "c 2", "c 3", "c 4", "", "c 5", "p cnf 5 4", "1 0", "2 0", "-3 0", "4 5 0"},
      {"c only comments", "c and", "", "c no header"},
      {"p cnf 3 2", "1  2 0", "-3\t0", "1 2\t 0", "+1 0"},
  };
  const std::vector<std::string> answers = {"v 1 -2 3 -4 5 0\n", "v 1 -1 0\n"};
  const std::vector<std::int64_t> sizes = {1, 2, 3, 4, 5, 6, 7, 9, 11, 14, 17, 23, 31, 40, 60, 100, 3000, 6000};
  const long long taken_before = parts_taken();
  for (const auto& formula_lines : formulas) {
    for (const std::string& formula : {lines(formula_lines), lines(formula_lines) + "1 0"}) {
      for (const std::string& answer : answers) {
        for (const Limits* limits : {&SATVET_LIMITS, &LARGE_LIMITS}) {
          for (const std::int64_t part_bytes : sizes) {
            expect_split_as_one_pass(formula, answer, *limits, part_bytes, 0);
            if (part_bytes % 2 == 1) expect_split_as_one_pass(formula, answer, *limits, part_bytes, 2);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
  // Most parts were read beside the reader and taken: the split is what ran.
  EXPECT_GT(parts_taken() - taken_before, 4000);
}

// Random formulas (of every length of line, now and then malformed, padded,
// with comment and empty lines, CR LF, fewer or more lines than declared, a
// '%' ending) in parts of random sizes, read beside the reader by up to three
// threads, or by the reader itself.
TEST(Differential, RandomFormulasInPartsReadAsInOnePass) {
  int read = 0;
  const long long taken_before = parts_taken();
  for (int round = 0; round < 400; ++round) {
    const int variables = 2 + static_cast<int>(rng() % 60);
    const std::size_t column = round % 4 == 1 ? 2 + rng() % 11 : 0;
    const std::string formula = random_formula(variables, column);
    const std::string answer = random_answer(variables);
    const std::int64_t part_bytes = 1 + static_cast<std::int64_t>(rng() % (rng() % 2 == 0 ? 40 : formula.size()));
    const Limits& limits = round % 2 == 0 ? SATVET_LIMITS : LARGE_LIMITS;
    expect_split_as_one_pass(formula, answer, limits, part_bytes, static_cast<int>(rng() % 4));
    if (HasFatalFailure()) return;
    read += expected_report(formula, answer).has_value();
  }
  EXPECT_GT(read, 150);
  EXPECT_GT(parts_taken() - taken_before, 2000);
}

}  // namespace
