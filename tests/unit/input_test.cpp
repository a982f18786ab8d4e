// The input layer on its own: pieces, text mode, and the number and token scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_file.h"
#include "scan.h"
#include "temp_file.h"

namespace {

InputFile input;  // static: it holds a 1 MiB block

// Every piece of the file, and whether the read after the last one left the last
// piece as it was; with `whole`, the file's lines read whole.
std::vector<std::string> pieces_of(const std::string& content, bool whole = false) {
  TempFile file(content);
  EXPECT_TRUE(open_input(input, file.path.c_str()));
  if (whole) read_whole_lines(input);
  std::vector<std::string> pieces;
  const char* line = nullptr;
  while (read_line(input, line)) pieces.emplace_back(line);
  if (!pieces.empty()) {
    EXPECT_EQ(pieces.back(), line) << "the end of the input must leave the last piece as it was";
    EXPECT_FALSE(read_line(input, line));
    EXPECT_EQ(pieces.back(), line);
  }
  close_input(input);
  return pieces;
}

TEST(ReadLine, CutsLinesAndKeepsTheirNewlines) {
  EXPECT_EQ(pieces_of("a b\n\nc"), (std::vector<std::string>{"a b\n", "\n", "c"}));
  EXPECT_EQ(pieces_of(""), std::vector<std::string>{});
}

TEST(ReadLine, CutsLongLinesIntoPiecesOf4999) {
  std::string line(4999 * 2 + 10, 'x');
  auto pieces = pieces_of(line + "\n" + std::string(4999, 'y') + "\nz\n");
  ASSERT_EQ(pieces.size(), 6u);
  EXPECT_EQ(pieces[0], std::string(4999, 'x'));
  EXPECT_EQ(pieces[1], std::string(4999, 'x'));
  EXPECT_EQ(pieces[2], std::string(10, 'x') + "\n");
  // A line of exactly 4999 characters leaves its newline to a piece of its own.
  EXPECT_EQ(pieces[3], std::string(4999, 'y'));
  EXPECT_EQ(pieces[4], "\n");
  EXPECT_EQ(pieces[5], "z\n");
}

TEST(ReadLine, WholeLinesOfAnyLengthGrowTheBlock) {
  // Lines longer than a block, one of them its exact length with CRLF, so that
  // the block grows with a CR held at its end; the last without a newline.
  const std::vector<std::string> lines{std::string(4999, 'a') + "\n", std::string(INPUT_BLOCK - 1, 'b') + "\r\n",
                                       "c\n", std::string(3 * INPUT_BLOCK + 7, 'd') + "\n",
                                       std::string(2 * INPUT_BLOCK, 'e')};
  std::string content;
  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    content += line;
    expected.push_back(line.size() > 1 && line[line.size() - 2] == '\r' ? line.substr(0, line.size() - 2) + "\n"
                                                                         : line);
  }
  EXPECT_EQ(pieces_of(content, true), expected);
  // The next file opened into the same buffer is cut into pieces again.
  EXPECT_EQ(pieces_of(std::string(5000, 'f')), (std::vector<std::string>{std::string(4999, 'f'), "f"}));
}

TEST(ReadLine, DropsCrOnlyBeforeLf) {
  EXPECT_EQ(pieces_of("a\r\nb\rc\r\r\nd\r"), (std::vector<std::string>{"a\n", "b\rc\r\n", "d\r"}));
}

TEST(ReadLine, CrLfCountsAsOneCharacterWhenCutting) {
  // 4998 characters and CRLF: the newline still fits the first piece.
  auto pieces = pieces_of(std::string(4998, 'x') + "\r\n" + "y");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(4998, 'x') + "\n");
}

TEST(ReadLine, CrLfAcrossTheEndOfABlock) {
  // Lines of 1000 characters with CRLF, so that pairs fall on every position
  // relative to the block boundary, CR last in a block included.
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; content.size() < 2 * INPUT_BLOCK + 5000; ++i) {
    std::string text(997 + i % 5, static_cast<char>('a' + i % 26));
    content += text + "\r\n";
    expected.push_back(text + "\n");
  }
  EXPECT_EQ(pieces_of(content), expected);
}

TEST(ReadLine, CrAtTheVeryEndOfABlockWithoutLf) {
  std::string content(INPUT_BLOCK - 1, 'a');
  content += "\rb\n";
  auto pieces = pieces_of(content);
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, content);
}

TEST(ReadLine, ADirectoryIsNotOpened) {
  EXPECT_FALSE(open_input(input, "."));
}

TEST(ScanInt, ReadsLikeTheFormattedScan) {
  struct Row {
    const char* text;
    bool found;
    long long value;
  };
  const Row rows[] = {
      {"12 3", true, 12},     {"  \t\n\r\v\f-7x", true, -7}, {"+5", true, 5},
      {"-", false, 0},        {"- 5", false, 0},             {"+-3", false, 0},
      {"x1", false, 0},       {"", false, 0},                {"007", true, 7},
      {"-0", true, 0},        {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648LL},
  };
  for (const Row& row : rows) {
    Decimal number{99, 0, "", ""};
    EXPECT_EQ(scan_int(row.text, number), row.found) << row.text;
    EXPECT_EQ(number.value, row.found ? row.value : 99) << row.text << ": a failed scan keeps the value";
  }
}

TEST(ScanInt, HugeNumbersSaturate) {
  Decimal number{};
  ASSERT_TRUE(scan_int("123456789012345678901234567890", number));
  EXPECT_EQ(number.value, SATURATED);
  EXPECT_EQ(number.digits, 30);
  ASSERT_TRUE(scan_int("-99999999999999999999", number));
  EXPECT_EQ(number.value, -SATURATED);
}

TEST(FindSpace, FindsTheFirstSpaceOrNothing) {
  const char* text = "12\t3 4";
  EXPECT_EQ(find_space(text), text + 4);
  EXPECT_EQ(find_space("12\t3\n"), nullptr);
}

}  // namespace
