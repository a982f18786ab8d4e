// Reads a solver's answer: its value lines, split into words at spaces, each
// number n giving variable |n| the value true (n > 0) or false (n < 0), in the
// order written. A line longer than 4999 characters is read in pieces, and a
// number that a piece's end cuts in two is joined again from its two parts.
#include "solution_reader.h"

#include <cstddef>

#include "output.h"
#include "scan.h"
#include "tables.h"

static_assert(SCAN_PADDING <= BLOCK_PADDING, "token_value reads ahead within the block's padding");

namespace {

bool is_skipped(const char* line) { return line[0] == 'c' || line[0] == 's'; }

// A line of bare numbers, without a "v": a digit first (after spaces), or a
// sign and a digit.
bool is_bare_numbers(const char* line) {
  while (*line == ' ') ++line;
  if (*line == '-' || *line == '+') ++line;
  return is_digit(*line);
}

// Whether text[0, end) is the start of a number: a sign, digits, or both.
bool is_number_start(const char* text, const char* end) {
  if (text == end) return false;
  if (*text == '-' || *text == '+') ++text;
  while (text < end && is_digit(*text)) ++text;
  return text == end;
}

class Reader {
 public:
  // Takes the words of a piece of a value line, text[0, length). `first`: its
  // first word is the first of a line or of a piece that goes on with a line.
  // Where `cut` (the line goes on in the next piece), a number at the piece's
  // very end may be cut in two: it is held, to be joined with the digits that
  // begin the next piece.
  void take_piece(const char* text, std::size_t length, bool cut, bool first) {
    const char* end = text + length;
    if (holding_) {
      holding_ = false;
      if (is_digit(*text)) {
        const char* p = text;
        long long magnitude = held_magnitude_;
        for (; p < end && is_digit(*p); ++p) {
          if (magnitude < SATURATED) magnitude = magnitude * 10 + (*p - '0');
        }
        join(magnitude);
        while (p < end && *p != ' ') ++p;  // the rest of the word
        text = p;
        first = false;
      } else {
        take(held_negative_ ? -held_magnitude_ : held_magnitude_);
      }
    }
    if (cut) {
      const char* word = end;
      while (word > text && word[-1] != ' ') --word;
      if (is_number_start(word, end)) {
        take_words(text, word, first);
        const Decimal start = read_signed_digits(word);
        holding_ = true;
        held_negative_ = *word == '-';
        held_magnitude_ = start.magnitude();
        return;
      }
    }
    take_words(text, end, first);
  }

  // At the end of the answer: a number held was whole.
  void finish() {
    if (holding_) take(held_negative_ ? -held_magnitude_ : held_magnitude_);
    holding_ = false;
  }

 private:
  // The words of text[0, end), from left to right.
  void take_words(const char* p, const char* end, bool first) {
    for (;; first = false) {
      while (p < end && *p == ' ') ++p;
      if (p == end) return;
      const char* word = p;
      while (p < end && *p != ' ') ++p;
      const long long n = token_value(word);
      if (first && marked_) {
        take_marked(n);
      } else {
        take(n);
      }
    }
  }

  // A number gives its variable a value. Any other word (a final 0, a "v"
  // after the first value line, a number beyond the limit) marks the first
  // word of the next line (or piece).
  void take(long long n) {
    const long long variable = n < 0 ? -n : n;
    if (n != 0 && variable <= MAX_VARS) {
      take_value(static_cast<int>(variable), n > 0 ? 1 : 0);
    } else {
      marked_ = true;
      mark_value_ = n > 0 ? 1 : 0;
    }
  }

  // A marked word that reads as 0 (a "v", another 0) is listed as variable 0,
  // which is never true: the answers of solvers that write several "v" lines
  // have always shown those lines. A marked number is a value as written.
  void take_marked(long long n) {
    const long long variable = n < 0 ? -n : n;
    if (n == 0) {
      take_value(0, mark_value_);
    } else if (variable <= MAX_VARS) {
      take_value(static_cast<int>(variable), n > 0 ? 1 : 0);
    }
    marked_ = false;
  }

  // A number joined from its two parts, the held one's sign its own.
  void join(long long magnitude) {
    if (magnitude > SATURATED) magnitude = SATURATED;
    if (magnitude == 0) {
      take_value(0, 0);
    } else if (magnitude <= MAX_VARS) {
      take_value(static_cast<int>(magnitude), held_negative_ ? 0 : 1);
    }
    marked_ = false;
  }

  bool marked_ = false;
  int mark_value_ = 0;  // the listing's value for a marked 0: 1 when the marking word was positive
  bool holding_ = false;
  bool held_negative_ = false;
  long long held_magnitude_ = 0;
};

// Reads the next piece; passes over the rest of a line that the last piece
// began, when that was cut. False at the end of the answer.
bool next_line(InputFile& solution, const char*& line) {
  while (piece_was_cut(solution, line)) {
    if (!read_line(solution, line)) return false;
  }
  return read_line(solution, line);
}

}  // namespace

void read_solution(InputFile& solution) {
  start_listing(solution.name);
  const char* line = nullptr;
  // Leading comment and status lines.
  if (!read_line(solution, line)) return;
  while (is_skipped(line)) {
    if (!next_line(solution, line)) return;
  }

  Reader reader;
  // The first value line: "v" and values, or bare values (MiniSat's result
  // file has its status line, SAT, here: passed over).
  bool values = false;  // the line being read holds values
  bool cut = piece_was_cut(solution, line);
  if (line[0] == 'v') {
    const char* rest = line;
    std::size_t length = 0;
    const char* label = next_token(rest, length);
    set_listing_label(label, length);
    reader.take_piece(rest, solution.last_length - static_cast<std::size_t>(rest - line), cut, false);
    values = true;
  } else if (is_bare_numbers(line)) {
    reader.take_piece(line, solution.last_length, cut, false);
    values = true;
  }

  // Value lines up to a line that begins with "t", or the end.
  for (;;) {
    const bool goes_on = cut;  // the next piece goes on with this line
    if (!read_line(solution, line)) break;
    cut = piece_was_cut(solution, line);
    if (goes_on) {
      if (values) reader.take_piece(line, solution.last_length, cut, true);
      continue;
    }
    if (line[0] == 't') break;
    // Statistics and status lines among the values carry no values.
    values = !is_skipped(line);
    if (values) reader.take_piece(line, solution.last_length, cut, true);
  }
  reader.finish();
}

void write_listing() {
  std::size_t length = 0;
  if (const char* label = listing_label(length)) {
    out_char('\n');
    out_bytes(label, length);
    out_text("  value\n");
  }
  const std::size_t count = listed_values();
  for (std::size_t i = 0; i < count; ++i) {
    const ListedValue listed = listed_value(i);
    out_int(listed.variable);
    out_text(listed.value != 0 ? "  1\n" : "  0\n");
  }
}
