// The value kernels against a reference written as plainly as their contract
// reads: line by line, word by word. Each kernel may take only plain lines,
// with exactly the reference's entries, line counts and marks, and reaches as
// far as the reference wherever the lines hold no number longer than it
// converts. The runs within a line likewise. Random texts hold every way a
// line can fail to be plain, with random bytes in the padding after the text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "value_kernel.h"

namespace {

// What the reference takes: the entries, each line's count of them, the bytes,
// the mark after them, and whether the first line's v was the label.
struct Taken {
  std::vector<std::uint32_t> entries;
  std::vector<std::uint32_t> line_values;
  std::size_t bytes = 0;
  bool marked = false;
  int mark_value = 0;
  bool label = false;
  bool operator==(const Taken&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Taken& taken) {
  os << taken.line_values.size() << " lines, " << taken.bytes << " bytes, " << taken.entries.size()
     << " entries, marked " << taken.marked << "/" << taken.mark_value << ", label " << taken.label << ":";
  for (std::uint32_t entry : taken.entries) os << ' ' << ((entry & 1) != 0 ? "" : "-") << (entry >> 1);
  return os;
}

std::vector<std::string> split_at_spaces(const std::string& line) {
  std::vector<std::string> words(1);
  for (char c : line) {
    if (c == ' ') {
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

// A value as a plain line writes it: an optional '-', 1 to 10 digits, the first
// not 0, at most max_variable.
bool plain_value(const std::string& word, int max_variable, std::uint32_t& entry) {
  const bool negative = !word.empty() && word[0] == '-';
  const std::string digits = word.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return false;
  long long variable = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    variable = variable * 10 + (c - '0');
  }
  if (variable > max_variable) return false;
  entry = static_cast<std::uint32_t>(variable) << 1 | (negative ? 0 : 1);
  return true;
}

// The reference: a line is plain when it fits max_line and its words, split at
// each space, are an optional "v", at least one value and an optional final
// "0". A later line's v lists a mark as variable 0 (or marks), a first number
// takes the mark, a final 0 marks.
Taken reference(const PlainValueLines& in) {
  Taken taken;
  taken.marked = in.marked;
  taken.mark_value = in.mark_value;
  const std::string text(in.text, in.length);
  for (std::size_t at = 0;;) {
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string::npos || newline + 1 - at > in.max_line) break;
    std::vector<std::string> words = split_at_spaces(text.substr(at, newline - at));
    const bool first = at == 0;
    const bool v = words.front() == "v";
    const bool final_zero = words.size() > (v ? 2u : 1u) && words.back() == "0";
    std::vector<std::uint32_t> entries;
    bool marked = taken.marked;
    int mark_value = taken.mark_value;
    if (v && !(first && in.label)) {
      if (marked) entries.push_back(static_cast<std::uint32_t>(mark_value));
      mark_value = marked ? mark_value : 0;
      marked = !marked;
    }
    const std::size_t values_end = words.size() - final_zero;
    bool plain = values_end > static_cast<std::size_t>(v);
    for (std::size_t w = v; plain && w < values_end; ++w) {
      std::uint32_t entry = 0;
      plain = plain_value(words[w], in.max_variable, entry);
      entries.push_back(entry);
    }
    if (!plain) break;
    if (!v) marked = false;
    if (final_zero) {
      marked = true;
      mark_value = 0;
    }
    taken.entries.insert(taken.entries.end(), entries.begin(), entries.end());
    taken.line_values.push_back(static_cast<std::uint32_t>(entries.size()));
    taken.bytes = newline + 1;
    taken.marked = marked;
    taken.mark_value = mark_value;
    taken.label = taken.label || (first && in.label && v);
    at = newline + 1;
  }
  return taken;
}

// Whether text[0, length) has a run of more than `digits` digits.
bool has_longer_number(const std::string& text, int digits) {
  int run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > digits) return true;
  }
  return false;
}

struct Kernel {
  const ValueKernel* kernel;
  int digits;  // the most digits of a number that it converts
};

void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.kernel->name; }

std::vector<Kernel> kernels() {
  std::vector<Kernel> all{{&PORTABLE_VALUE_KERNEL, 10}};
#if defined(SATVET_AVX2_KERNEL)
  all.push_back({&AVX2_VALUE_KERNEL, 8});
#endif
  return all;
}

// A text in a buffer of its own, with KERNEL_PADDING bytes after it and nothing
// more (so that the sanitizers catch any read beyond), at a random alignment.
class Buffer {
 public:
  Buffer(const std::string& text, const std::string& padding, std::size_t offset)
      : bytes_(new char[offset + text.size() + KERNEL_PADDING]), text_(bytes_.get() + offset), length_(text.size()) {
    std::memset(bytes_.get(), 'x', offset);
    std::memcpy(text_, text.data(), text.size());
    std::memcpy(text_ + text.size(), padding.data(), KERNEL_PADDING);
  }
  const char* text() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  std::unique_ptr<char[]> bytes_;
  char* text_;
  std::size_t length_;
};

// The kernel's own take, with the room that take_value_lines gives it.
Taken kernel_take(const ValueKernel& kernel, PlainValueLines in) {
  std::vector<std::uint32_t> values(in.length / 2 + 2 + RUN_SLACK, 0xDEADBEEF);
  std::vector<std::uint32_t> line_values(in.length / 2 + 2, 0xDEADBEEF);
  in.values = values.data();
  in.line_values = line_values.data();
  const TakenValues taken = kernel.lines(in);
  Taken got;
  got.entries.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(taken.values));
  got.line_values.assign(line_values.begin(), line_values.begin() + static_cast<std::ptrdiff_t>(taken.lines));
  got.bytes = taken.bytes;
  got.marked = in.marked;
  got.mark_value = in.mark_value;
  got.label = taken.label;
  return got;
}

PlainValueLines lines_of(const Buffer& buffer, bool label, bool marked, int mark_value) {
  PlainValueLines in{};
  in.text = buffer.text();
  in.length = buffer.length();
  in.max_variable = 59999;
  in.max_line = 4999;
  in.label = label;
  in.marked = marked;
  in.mark_value = mark_value;
  return in;
}

class ValueKernelTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
#if defined(SATVET_AVX2_KERNEL)
    if (GetParam().kernel == &AVX2_VALUE_KERNEL && !has_avx2()) {
      GTEST_SKIP() << "this processor has no AVX2 and BMI2";
    }
#endif
  }
};

// Lines by hand, under the limits variable 59999 and 4999 bytes: how many
// lines from the start are taken, with no mark and no label at the start.
struct LineCase {
  const char* text;
  std::size_t lines;
};

const LineCase LINE_CASES[] = {
    {"v 1 -2 3\n", 1},
    {"v 1 -2 3 0\n", 1},
    {"1 -2 3 0\n", 1},
    {"-1\n", 1},
    {"v 59999 -59999\n", 1},
    {"v 60000\n", 0},   // beyond max_variable
    {"v 1 2\nv 3 4\nv 5 0\nv 6\n", 4},
    {"v 0\n", 0},       // no value: the exact reader's
    {"0\n", 0},
    {"v\n", 0},
    {"\n", 0},
    {"v  1\n", 0},
    {" v 1\n", 0},
    {"v 1 \n", 0},
    {"v 1  2\n", 0},
    {"v 1\t2\n", 0},
    {"v\t1\n", 0},
    {"v1 2\n", 0},
    {"v 1 v 2\n", 0},
    {"v 1 0 2\n", 0},
    {"v 1 00\n", 0},
    {"v 01\n", 0},
    {"v -0 1\n", 0},
    {"v 1 -\n", 0},
    {"v 1 --2\n", 0},
    {"v 1-2\n", 0},
    {"v +1\n", 0},
    {"v 1 2x\n", 0},
    {"c 1 2\n", 0},
    {"s SATISFIABLE\n", 0},
    {"t\n", 0},
    {"v 1 2\r\n", 0},
    {"v 1 2", 0},  // no newline within the text
};

TEST_P(ValueKernelTest, LinesByHand) {
  for (const LineCase& c : LINE_CASES) {
    const Buffer buffer(c.text, std::string(KERNEL_PADDING, '\n'), 0);
    const PlainValueLines in = lines_of(buffer, false, false, 0);
    const Taken expected = reference(in);
    EXPECT_EQ(expected.line_values.size(), c.lines) << "reference on '" << c.text << "'";
    EXPECT_EQ(kernel_take(*GetParam().kernel, in), expected) << "'" << c.text << "'";
  }
}

TEST_P(ValueKernelTest, MarksAndTheLabelAsTheExactReaderSetsThem) {
  // Competition lines: the first v is the label; every other later v lists a
  // mark as variable 0; a final 0 marks the next line.
  const Buffer buffer("v 1 -2\nv 3\nv -4\nv 5 0\nv 6\n-7 8\n9 0\n10\n", std::string(KERNEL_PADDING, ' '), 0);
  const Taken got = kernel_take(*GetParam().kernel, lines_of(buffer, true, false, 0));
  const std::vector<std::uint32_t> entries{3, 4, 7, 0, 8, 11, 0, 13, 14, 17, 19, 21};
  EXPECT_EQ(got.entries, entries);
  EXPECT_EQ(got.line_values, (std::vector<std::uint32_t>{2, 1, 2, 1, 2, 2, 1, 1}));
  EXPECT_TRUE(got.label);
  EXPECT_FALSE(got.marked);
  // A mark left by the exact reader, with its value 1, lists with the next v.
  const Buffer more("v 2\n", std::string(KERNEL_PADDING, ' '), 0);
  const Taken marked = kernel_take(*GetParam().kernel, lines_of(more, false, true, 1));
  EXPECT_EQ(marked.entries, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_FALSE(marked.marked);
}

TEST_P(ValueKernelTest, LinesAtTheirLimits) {
  // A line of exactly max_line bytes is taken; one byte more is not.
  for (const std::size_t max_line : {std::size_t{20}, std::size_t{64}, std::size_t{65}, std::size_t{4999}}) {
    std::string line = "v";
    while (line.size() + 3 <= max_line - 1) line += " 1";
    line.resize(max_line - 1, '1');
    if (line.back() == ' ') line.back() = '2';
    for (const bool longer : {false, true}) {
      const std::string text = (longer ? line + "1" : line) + "\n";
      const Buffer buffer(text, std::string(KERNEL_PADDING, '\n'), 0);
      PlainValueLines in = lines_of(buffer, false, false, 0);
      in.max_variable = INT_MAX;
      in.max_line = max_line;
      const Taken expected = reference(in);
      ASSERT_EQ(expected.line_values.size(), longer ? 0u : 1u) << max_line;
      EXPECT_EQ(kernel_take(*GetParam().kernel, in), expected) << max_line << (longer ? " and one more" : "");
    }
  }
}

// A random text of value lines: mostly plain, in the layouts of solvers, now
// and then with a fault of every kind that makes a line not plain.
std::string random_value_lines(std::mt19937_64& rng, int max_variable) {
  std::string text;
  const int lines = 1 + static_cast<int>(rng() % 40);
  for (int i = 0; i < lines; ++i) {
    std::string line = rng() % 4 == 0 ? "" : "v";
    const int values = static_cast<int>(rng() % (rng() % 16 == 0 ? 400 : 14));
    for (int j = 0; j < values; ++j) {
      const long long magnitude = rng() % 1000 == 0 ? static_cast<long long>(rng() % 10000000000ULL)
                                                  : 1 + static_cast<long long>(rng() % static_cast<unsigned>(max_variable));
      if (!line.empty()) line += ' ';
      if (rng() % 2 == 0) line += '-';
      line += std::to_string(magnitude);
    }
    if (rng() % 5 == 0) line += line.empty() ? "0" : " 0";
    if (rng() % 30 == 0) {
      static const char* const faults[] = {" ", "  ", "\t", "x", "-", "0", "v", "\r", "00", "+", "-0"};
      line.insert(rng() % (line.size() + 1), faults[rng() % (sizeof faults / sizeof *faults)]);
    }
    text += line + "\n";
  }
  if (rng() % 4 == 0) text.resize(rng() % (text.size() + 1));
  return text;
}

TEST_P(ValueKernelTest, AgreesWithTheReference) {
  std::mt19937_64 rng(20261213);
  int whole = 0, compared = 0;
  for (int round = 0; round < 6000; ++round) {
    const int max_variable = round % 3 == 0 ? 59999 : INT_MAX;
    const std::string text = random_value_lines(rng, max_variable);
    std::string padding(KERNEL_PADDING, ' ');
    for (char& c : padding) c = "0123456789 -v\nx"[rng() % 15];
    const Buffer buffer(text, padding, rng() % 64);
    PlainValueLines in = lines_of(buffer, rng() % 2 == 0, rng() % 2 == 0, static_cast<int>(rng() % 2));
    in.max_variable = max_variable;
    in.max_line = rng() % 4 == 0 ? 30 + rng() % 100 : 4999;
    const Taken expected = reference(in);
    const Taken got = kernel_take(*GetParam().kernel, in);
    if (!has_longer_number(text, GetParam().digits)) {
      ASSERT_EQ(got, expected) << "round " << round << ":\n" << text;
      ++compared;
      whole += expected.bytes == text.size();
    } else {
      // Only as far as the reference, and the same up to there.
      ASSERT_LE(got.bytes, expected.bytes) << "round " << round << ":\n" << text;
      ASSERT_EQ(got, reference(PlainValueLines{in.text, got.bytes, in.max_variable, in.max_line, in.label, in.marked,
                                               in.mark_value, nullptr, nullptr}))
          << "round " << round << ":\n" << text;
    }
  }
  // The texts reach every case: some taken whole, some stopped early.
  EXPECT_GT(compared, 1000);
  EXPECT_GT(whole, 200);
  EXPECT_LT(whole, compared - 200);
}

// ---- Runs within a line ----

// The reference run: values, each followed by a single space or the newline,
// up to the first word that is not one (or at the newline).
struct RunTaken {
  std::size_t end;
  std::vector<std::uint32_t> entries;
  bool operator==(const RunTaken&) const = default;
};

RunTaken reference_run(const std::string& text, int max_variable) {
  RunTaken run{0, {}};
  for (std::size_t at = 0;;) {
    std::size_t word_end = at;
    while (word_end < text.size() && text[word_end] != ' ' && text[word_end] != '\n') ++word_end;
    std::uint32_t entry = 0;
    if (word_end >= text.size() || !plain_value(text.substr(at, word_end - at), max_variable, entry)) break;
    run.entries.push_back(entry);
    if (text[word_end] == '\n') {
      run.end = word_end;
      return run;
    }
    at = word_end + 1;
    run.end = at;
  }
  return run;
}

TEST_P(ValueKernelTest, RunsAgreeWithTheReference) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 6000; ++round) {
    std::string text = random_value_lines(rng, 59999);
    // A run starts at a word: mid-line, after a line's "v ".
    if (text.rfind("v ", 0) == 0) text.erase(0, 2);
    std::string padding(KERNEL_PADDING, ' ');
    for (char& c : padding) c = "0123456789 -\n"[rng() % 13];
    const Buffer buffer(text, padding, rng() % 64);
    const int max_variable = round % 2 == 0 ? 59999 : INT_MAX;
    std::vector<std::uint32_t> out(text.size() / 2 + 1 + RUN_SLACK);
    const PlainRun run = GetParam().kernel->run(buffer.text(), buffer.text() + buffer.length(), max_variable,
                                                out.data(), out.size());
    const RunTaken got{static_cast<std::size_t>(run.end - buffer.text()),
                       std::vector<std::uint32_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(run.count))};
    const RunTaken expected = reference_run(text, max_variable);
    if (!has_longer_number(text, GetParam().digits)) {
      ASSERT_EQ(got, expected) << "round " << round << ":\n" << text;
    } else {
      ASSERT_LE(got.end, expected.end) << "round " << round << ":\n" << text;
      ASSERT_EQ(got, reference_run(text.substr(0, got.end) + (text[got.end] == '\n' ? "\n" : ""), max_variable))
          << "round " << round << ":\n" << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ValueKernel, ValueKernelTest, ::testing::ValuesIn(kernels()),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                           return info.param.kernel == &PORTABLE_VALUE_KERNEL ? "portable" : "avx2";
                         });

}  // namespace
