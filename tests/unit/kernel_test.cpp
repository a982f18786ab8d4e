// The clause kernels against a reference written as plainly as the contract
// reads: line by line, word by word. Each kernel may count only plain,
// satisfied lines, and reaches as far as the reference wherever the lines hold
// no number longer than it converts. Random texts hold every way a line can
// fail to be plain, with random junk in the padding after the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kernel.h"

namespace {

// The reference: a line is plain when it fits max_line, its words (split at
// runs of spaces) are literals and a final "0", and the literals stored for
// them fit max_literals; it is satisfied when one of its literals is true.
bool read_literal(const std::string& word, int max_variable, std::int64_t& variable, bool& negative) {
  negative = !word.empty() && word[0] == '-';
  const std::string digits = word.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return false;
  variable = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    variable = variable * 10 + (c - '0');
  }
  return variable <= max_variable;
}

bool literal_is_true(const PlainText& in, std::int64_t variable, bool negative) {
  bool value = false;
  if (variable < in.bits_end) value = (in.bits[variable / 32] >> (variable % 32) & 1) != 0;
  return value != negative;
}

// A line's words, split at runs of spaces, and how many spaces stand before each.
struct Word {
  std::string text;
  std::int64_t spaces_before;
};

std::vector<Word> split_at_spaces(const std::string& line) {
  std::vector<Word> words;
  std::int64_t spaces = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      ++spaces;
    } else {
      if (i == 0 || line[i - 1] == ' ') words.push_back(Word{"", spaces});
      words.back().text += line[i];
      spaces = 0;
    }
  }
  return words;
}

bool plain_and_satisfied(const PlainText& in, const std::string& line) {
  if (line.size() + 1 > in.max_line) return false;
  const std::vector<Word> words = split_at_spaces(line);
  if (words.size() < 2 || words.back().text != "0") return false;
  // The first literal is stored once and once more for each space before it;
  // each later one once for each space before it.
  std::int64_t stored = 1;
  bool satisfied = false;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    std::int64_t variable;
    bool negative;
    if (!read_literal(words[i].text, in.max_variable, variable, negative)) return false;
    if (literal_is_true(in, variable, negative)) satisfied = true;
    stored += words[i].spaces_before;
  }
  return satisfied && stored <= in.max_literals;
}

Checked reference(const PlainText& in) {
  Checked checked{0, 0};
  const std::string text(in.text, in.length);
  while (checked.lines < in.wanted) {
    const std::size_t newline = text.find('\n', checked.bytes);
    if (newline == std::string::npos) break;
    if (!plain_and_satisfied(in, text.substr(checked.bytes, newline - checked.bytes))) break;
    checked.bytes = newline + 1;
    ++checked.lines;
  }
  return checked;
}

// Whether text[0, length) has a run of more than `digits` digits.
bool has_longer_number(const char* text, std::size_t length, int digits) {
  int run = 0;
  for (std::size_t i = 0; i < length; ++i) {
    run = text[i] >= '0' && text[i] <= '9' ? run + 1 : 0;
    if (run > digits) return true;
  }
  return false;
}

struct Kernel {
  const char* name;
  ClauseKernel check;
  int digits;  // the most digits of a number that it converts; INT_MAX: as many as max_variable has
};

// GoogleTest shows a test's parameter by this: the kernel's name, not its bytes.
void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.name; }

const Kernel PORTABLE{"portable", check_plain_lines_portable, INT_MAX};
#if defined(SATVET_AVX2_KERNEL)
const Kernel AVX2{"avx2", check_plain_lines_avx2, 8};
#endif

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

// An assignment of bits_end bits: variable v is true where v is in `true_ones`.
std::vector<std::uint32_t> assignment(std::uint32_t bits_end, const std::vector<std::uint32_t>& true_ones) {
  std::vector<std::uint32_t> bits(bits_end / 32 + 1, 0);
  for (std::uint32_t v : true_ones) bits[v / 32] |= std::uint32_t{1} << (v % 32);
  return bits;
}

PlainText plain_text(const Buffer& buffer, const std::vector<std::uint32_t>& bits, std::uint32_t bits_end) {
  return PlainText{buffer.text(), buffer.length(), INT64_MAX, 100, 59999, 4999, bits.data(), bits_end};
}

class KernelTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
#if defined(SATVET_AVX2_KERNEL)
    if (GetParam().check == AVX2.check && !has_avx2()) GTEST_SKIP() << "this processor has no AVX2 and BMI2";
#endif
  }
};

// One line, by hand, under the limits 100 literals, variable 59999, 4999
// bytes, with variables 1 to 9 true and the table ending at 100: how many
// lines from its start are checked.
struct LineCase {
  const char* text;
  std::int64_t lines;
};

const LineCase LINE_CASES[] = {
    {"1 -2 0\n", 1},
    {"-1 12 0\n", 0},   // no true literal
    {"-11 -12 0\n", 1},
    {"59999 0\n", 0},   // variable 59999 is false
    {"-59999 0\n", 1},
    {"-60000 0\n", 0},  // beyond max_variable
    {"-100 0\n", 1},    // at bits_end: false
    {"-101 0\n", 1},   // beyond bits_end: false
    {"1 0\n2 0\n-3 0\n3 0\n", 2},
    {"1\t2 0\n", 0},
    // Runs of spaces at every place, as columns padded by circuit tools.
    {"1  2 0\n", 1},
    {" 1 2 0\n", 1},
    {"1 2  0\n", 1},
    {"1 2 0 \n", 1},
    {"      8156     -4060     12629         0\n", 1},
    {"   -1    -2         0   \n", 0},  // no true literal
    {"1   0\n 2 0 \n  -11  3  0\n", 3},
    {"1 \t 2 0\n", 0},
    {"\t 1 2 0\n", 0},
    {"1 2 0 \t\n", 0},
    {"1 2 0  \r\n", 0},
    {"   \n1 0\n", 0},   // a line of spaces: no clause line
    {"  0\n", 0},        // the empty clause
    {"1 0   2 0\n", 0},
    {"1 2    \n", 0},
    {"1 -  2 0\n", 0},
    {"1  -0 0\n", 0},
    {"1  00  \n", 0},
    {"1 2 0\r\n", 0},
    {"1 -0 0\n", 0},
    {"1 00\n", 0},
    {"07 0\n", 0},
    {"1 - 0\n", 0},
    {"1 --2 0\n", 0},
    {"1-2 0\n", 0},
    {"+1 0\n", 0},
    {"1 0 2 0\n", 0},
    {"1 2\n", 0},
    {"1 x 0\n", 0},
    {"1 2 0 3 0\n", 0},
    {"0\n", 0},
    {"0 1 0\n", 0},
    {"\n1 0\n", 0},
    {"c 1 0\n", 0},
    {"1 0", 0},  // no newline within the text
};

TEST_P(KernelTest, LinesByHand) {
  const std::vector<std::uint32_t> bits = assignment(100, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const LineCase& c : LINE_CASES) {
    const Buffer buffer(c.text, std::string(KERNEL_PADDING, '\n'), 0);
    const PlainText in = plain_text(buffer, bits, 100);
    const Checked expected = reference(in);
    EXPECT_EQ(expected.lines, c.lines) << "reference on '" << c.text << "'";
    const Checked got = GetParam().check(in);
    EXPECT_EQ(got.lines, c.lines) << "'" << c.text << "'";
    EXPECT_EQ(got.bytes, expected.bytes) << "'" << c.text << "'";
  }
}

// A clause line that stores `stored` literals (2 or more), "1" and then "-23"s,
// with its spaces in one of four layouts: single spaces; before the first
// literal; between the two literals; in columns (runs of 7, the rest before the
// first). `after` more spaces stand before the 0, and as many after it: they
// store nothing.
std::string line_storing(int stored, int layout, int after) {
  // Stores 1 + lead + gap * later.
  int lead = 0, gap = 1, later = stored - 1;
  if (layout == 1) {
    lead = stored - 2;
    later = 1;
  } else if (layout == 2) {
    gap = stored - 1;
    later = 1;
  } else if (layout == 3) {
    gap = 7;
    later = (stored - 1) / gap;
    lead = (stored - 1) % gap;
  }
  std::string line = std::string(static_cast<std::size_t>(lead), ' ') + "1";
  for (int i = 0; i < later; ++i) line += std::string(static_cast<std::size_t>(gap), ' ') + "-23";
  return line + std::string(static_cast<std::size_t>(1 + after), ' ') + "0" +
         std::string(static_cast<std::size_t>(after), ' ') + "\n";
}

// The limits of stored literals and of the line's bytes, each at the limit and
// one past it, on lines within a window and across windows, in every layout,
// at two places in the window (after a first line that ends in spaces).
TEST_P(KernelTest, LimitsAtTheirEdge) {
  const std::vector<std::uint32_t> bits = assignment(100, {1});
  for (int stored : {2, 31, 32, 33, 60, 63, 64, 65, 100, 101, 300}) {
    for (int layout = 0; layout < 4; ++layout) {
      for (int after : {0, 2, 70}) {
        for (std::size_t shift : {0, 37}) {
          const std::string line = line_storing(stored, layout, after);
          const std::string first = "-5 0" + std::string(shift, ' ') + "\n";
          const Buffer buffer(first + line + "-5 0\n", std::string(KERNEL_PADDING, '0'), 0);
          const std::string shown = line.substr(0, line.size() - 1);
          for (int most : {stored - 1, stored}) {
            PlainText in = plain_text(buffer, bits, 100);
            in.max_literals = most;
            const std::int64_t expected = most == stored ? 3 : 1;
            EXPECT_EQ(GetParam().check(in).lines, expected)
                << "'" << shown << "' after " << first.size() << " bytes, at most " << most << " literals";
          }
          for (std::size_t longest : {line.size() - 1, line.size()}) {
            if (longest < first.size()) continue;
            PlainText in = plain_text(buffer, bits, 100);
            in.max_literals = INT_MAX;
            in.max_line = longest;
            const std::int64_t expected = longest == line.size() ? 3 : 1;
            EXPECT_EQ(GetParam().check(in).lines, expected)
                << "'" << shown << "' after " << first.size() << " bytes, at most " << longest << " bytes";
          }
        }
      }
    }
  }
}

// satvet's pieces: a line of 4999 characters and its newline is read whole, one
// of 5000 is not; the spaces before and after the 0 make it long.
TEST_P(KernelTest, LinesAtThePieceLimit) {
  const std::vector<std::uint32_t> bits = assignment(100, {1});
  for (std::size_t characters : {4999, 5000}) {
    for (std::size_t before_zero = 1; before_zero < characters - 2; before_zero += 1999) {
      const std::string line = "1" + std::string(before_zero, ' ') + "0" +
                               std::string(characters - 2 - before_zero, ' ') + "\n";
      const Buffer buffer("-5 0\n" + line + "-5 0\n", std::string(KERNEL_PADDING, ' '), 0);
      PlainText in = plain_text(buffer, bits, 100);
      in.max_line = 5000;  // satvet's formula pieces: 4999 characters and the newline
      const std::int64_t expected = characters < 5000 ? 3 : 1;
      EXPECT_EQ(GetParam().check(in).lines, expected)
          << characters << " characters, " << before_zero << " spaces before the 0";
    }
  }
}

// Random texts of plain lines and of lines that are nearly plain.
class Texts {
 public:
  explicit Texts(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }

  // A case's limits and assignment.
  void start_case() {
    static const int MAX_VARIABLES[] = {30, 1000, 59999, 99999999, 100000000, 999999999, INT_MAX};
    static const int MAX_LITERALS[] = {1, 2, 3, 4, 7, 30, 31, 32, 33, 100, INT_MAX};
    max_variable_ = MAX_VARIABLES[below(std::size(MAX_VARIABLES))];
    max_literals_ = MAX_LITERALS[below(std::size(MAX_LITERALS))];
    switch (below(4)) {
      case 0: max_line_ = 3 + below(120); break;
      case 1: max_line_ = 4999; break;
      default: max_line_ = SIZE_MAX;
    }
    bits_end_ = static_cast<std::uint32_t>(1 + below(below(2) == 0 ? 40 : 5000));
    long_numbers_ = below(2) == 0;
    bits_.assign(bits_end_ / 32 + 1, 0);
    for (auto& word : bits_) word = static_cast<std::uint32_t>(rng_());
    // Bit bits_end is 0; the bits after it in its word are whatever they are.
    bits_.back() &= ~(std::uint32_t{1} << (bits_end_ % 32));
  }

  PlainText limits(const char* text, std::size_t length, std::int64_t wanted) const {
    return PlainText{text, length, wanted, max_literals_, max_variable_, max_line_, bits_.data(), bits_end_};
  }

  std::int64_t variable() {
    const std::int64_t common = std::min<std::int64_t>(max_variable_, bits_end_ + 10);
    switch (below(60)) {
      case 0: return max_variable_;
      case 1: return std::int64_t{max_variable_} + 1;
      case 2: return bits_end_ > 1 ? bits_end_ - 1 : 1;
      case 3: return bits_end_;
      case 4: return std::int64_t{bits_end_} + 1;
      case 5: return 10000000 + static_cast<std::int64_t>(below(90000000));  // 8 digits
      case 6: return long_numbers_ ? 100000000 + static_cast<std::int64_t>(below(900000000)) : 1;
      case 7: return long_numbers_ ? 1000000000 + static_cast<std::int64_t>(below(9000000000)) : 2;
      default: return 1 + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(common)));
    }
  }

  std::size_t width() {
    switch (below(200)) {
      case 0: return 300 + below(400);
      case 1: case 2: case 3: return 40 + below(120);
      default: return below(10) == 0 ? 5 + below(36) : 1 + below(4);
    }
  }

  // A clause line, mostly satisfied, with single spaces or padded with runs
  // of spaces, sometimes with one fault.
  std::string line() {
    const std::size_t count = width();
    std::vector<std::int64_t> variables(count);
    std::vector<bool> negative(count);
    for (std::size_t i = 0; i < count; ++i) {
      variables[i] = variable();
      negative[i] = below(2) == 0;
    }
    if (below(8) != 0) {
      // One literal made true, where its variable has a value.
      const std::size_t i = below(count);
      const std::int64_t v = variables[i];
      const bool value = v < std::int64_t{bits_end_} && (bits_[static_cast<std::size_t>(v) / 32] >> (v % 32) & 1) != 0;
      negative[i] = !value;
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) words.push_back(std::string(negative[i] ? "-" : "") + std::to_string(variables[i]));
    words.push_back("0");
    std::string text;
    if (below(10) == 0) {
      text = fault(words);
    } else if (below(4) == 0) {
      text = padded(words);
    } else {
      for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : " ") + words[i];
    }
    return text + "\n";
  }

  // The bytes after a text's length: more lines, or junk.
  char junk() {
    static const char bytes[] = "0123456789 -\n00\n\n 1 -";
    return below(4) == 0 ? static_cast<char>(rng_()) : bytes[below(sizeof bytes - 1)];
  }

 private:
  // The words of a line joined with one fault.
  std::string fault(std::vector<std::string> words) {
    const std::size_t at = below(words.size() - 1);  // a literal
    std::string separator = " ";
    std::string prefix, suffix;
    switch (below(26)) {
      case 0: separator = "\t"; break;
      case 1: separator = "  \t "; break;
      case 2: prefix = "  \t"; break;
      case 3: suffix = "   \t"; break;
      case 4: words[at] = "-0"; break;
      case 5: words.back() = "00"; break;
      case 6: words[at] = "0" + words[at]; break;
      case 7: words[at] = "-"; break;
      case 8: words.insert(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, "0"); break;
      case 9: words.pop_back(); break;
      case 10: words[at] = "x"; break;
      case 11: suffix = "\r"; break;
      case 12: words[at].insert(below(words[at].size() + 1), 1, '\0'); break;
      case 13: return "";
      case 14: return "c a comment 1 0";
      case 15: return "0";
      case 16: words[at] = "+" + words[at]; break;
      case 17: words[at] = "--" + words[at]; break;
      case 18: words[at] += "-4"; break;
      case 19: words.push_back("3"); words.push_back("0"); break;
      case 20: suffix = " x"; break;
      case 21: words.insert(words.begin(), "0"); break;
      case 22: words.back() = "-0"; break;
      case 23: return std::string(1 + below(80), ' ');
      case 24: words[at] = "-  " + words[at]; break;
      default: words[at] += static_cast<char>(rng_()); break;
    }
    std::string text = prefix;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The separator's fault at one place only.
      text += (i == 0 ? "" : (i == at + 1 ? separator : " ")) + words[i];
    }
    return text + suffix;
  }

  // The words in columns, each right-aligned in a field of one width (at least
  // one space between two), or parted by runs of spaces of any length; and
  // spaces after the 0.
  std::string padded(const std::vector<std::string>& words) {
    const std::size_t field = below(2) == 0 ? 1 + below(12) : 0;
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::size_t spaces = below(4) == 0 ? below(70) : below(3);
      if (field > 0) spaces = field > words[i].size() ? field - words[i].size() : 0;
      if (i > 0 && spaces == 0) spaces = 1;
      text += std::string(spaces, ' ') + words[i];
    }
    return text + std::string(below(3) == 0 ? below(70) : 0, ' ');
  }

  std::mt19937_64 rng_;
  int max_variable_ = 0, max_literals_ = 0;
  std::size_t max_line_ = 0;
  std::uint32_t bits_end_ = 0;
  bool long_numbers_ = false;
  std::vector<std::uint32_t> bits_;
};

TEST_P(KernelTest, AgreesWithTheReference) {
  const Kernel kernel = GetParam();
  Texts texts(20260422);
  int exact = 0, long_runs = 0;
  for (int round = 0; round < 20000; ++round) {
    texts.start_case();
    std::string text;
    const std::size_t count = 1 + texts.below(texts.below(4) == 0 ? 200 : 30);
    for (std::size_t i = 0; i < count; ++i) text += texts.line();
    // Cut anywhere at times: what follows in the padding is then more lines.
    // Or the last line goes on through the padding: a kernel that reads on
    // past it reads beyond the buffer.
    const std::size_t length = texts.below(4) == 0 ? texts.below(text.size() + 1) : text.size();
    std::string padding = text.substr(length, KERNEL_PADDING);
    const bool goes_on = texts.below(8) == 0;
    while (padding.size() < KERNEL_PADDING) padding += goes_on ? std::string("12 -3 ") : std::string(1, texts.junk());
    padding.resize(KERNEL_PADDING);
    const Buffer buffer(text.substr(0, length), padding, texts.below(64));
    std::int64_t wanted = INT64_MAX;
    if (texts.below(3) == 0) wanted = static_cast<std::int64_t>(texts.below(count + 2));

    const PlainText in = texts.limits(buffer.text(), buffer.length(), wanted);
    const Checked expected = reference(in);
    const Checked got = kernel.check(in);
    // Every line counted is one of the reference's, and the bytes are theirs.
    ASSERT_LE(got.lines, expected.lines) << "round " << round;
    PlainText prefix = in;
    prefix.wanted = got.lines;
    ASSERT_EQ(got.bytes, reference(prefix).bytes) << "round " << round;
    if (!has_longer_number(buffer.text(), expected.bytes, kernel.digits)) {
      ASSERT_EQ(got.lines, expected.lines) << "round " << round;
      ++exact;
    } else {
      ++long_runs;
    }
  }
  // The texts hold both kinds.
  EXPECT_GT(exact, 10000);
  if (kernel.digits < 10) {
    EXPECT_GT(long_runs, 100);
  }
}

std::vector<Kernel> kernels() {
  std::vector<Kernel> all{PORTABLE};
#if defined(SATVET_AVX2_KERNEL)
  all.push_back(AVX2);
#endif
  return all;
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelTest, ::testing::ValuesIn(kernels()),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return std::string(info.param.name); });

}  // namespace
