// Reads a solver's answer: its value lines, split into words at white space,
// each number n giving variable |n| the value true (n > 0) or false (n < 0), in
// the order written. Every word of a value line after its leading "v" must be
// a number, and an answer that says it has no assignment, or gives no values,
// is refused: no verdict is given on an answer that was not read whole. A line
// longer than 4999 characters is read in pieces, and a number that a piece's
// end cuts in two is joined again from its two parts.
#include "solution_reader.h"

#include <cstddef>
#include <cstring>

#include "faults.h"
#include "output.h"
#include "scan.h"
#include "tables.h"
#include "value_kernel.h"

namespace {

bool is_comment_or_status(const char* line) { return line[0] == 'c' || line[0] == 's'; }

// The first word of text[0, length) from `at` on, split at white space: its
// start, and its end in `word_end`; nullptr where the text holds no more.
const char* next_word(const char* text, std::size_t length, std::size_t& at, const char*& word_end) {
  while (at < length && is_white(text[at])) ++at;
  if (at == length) return nullptr;
  const char* word = text + at;
  while (at < length && !is_white(text[at])) ++at;
  word_end = text + at;
  return word;
}

// The words of white space alone in the white run text[0, length) that an
// answer's reading has always seen. That reading split a line at the space
// character only, so a stretch of other white space (a tab, the line's
// newline) that spaces part from the words on both sides, or that the start or
// end of the piece bounds, was a word of its own, which reads as 0 (as the
// newline alone after a line's trailing space does). `after_word`: a word ends
// right before the run; `before_word`: one begins right after it (a stretch
// that touches either belonged to that word).
int white_words(const char* text, std::size_t length, bool after_word, bool before_word) {
  int words = 0;
  for (std::size_t at = 0; at < length;) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < length && text[at] != ' ') ++at;
    words += !(start == 0 && after_word) && !(at == length && before_word);
  }
  return words;
}

bool word_is(const char* word, const char* end, const char* expected) {
  const std::size_t length = std::strlen(expected);
  return static_cast<std::size_t>(end - word) == length && std::memcmp(word, expected, length) == 0;
}

// A number as a value line writes it: an optional sign, then digits, and
// nothing else.
bool is_number(const char* word, const char* end) {
  if (word < end && (*word == '-' || *word == '+')) ++word;
  if (word == end) return false;
  for (; word < end; ++word) {
    if (!is_digit(*word)) return false;
  }
  return true;
}

// The value of a word that is_number takes, its magnitude held at SATURATED.
long long number_value(const char* word, const char* end) {
  const bool negative = *word == '-';
  if (*word == '-' || *word == '+') ++word;
  long long magnitude = 0;
  for (; word < end; ++word) {
    if (magnitude < SATURATED) magnitude = magnitude * 10 + (*word - '0');
  }
  if (magnitude > SATURATED) magnitude = SATURATED;
  return negative ? -magnitude : magnitude;
}

// Whether a line holds a number among its words.
bool holds_a_number(const char* line, std::size_t length) {
  std::size_t at = 0;
  const char* end = nullptr;
  while (const char* word = next_word(line, length, at, end)) {
    if (is_number(word, end)) return true;
  }
  return false;
}

// A status that says the answer has no assignment: "s UNSATISFIABLE" or
// "s UNKNOWN", as competitions write it, or MiniSat's result line "UNSAT" or
// "INDET".
bool says_no_assignment(const char* line, std::size_t length) {
  std::size_t at = 0;
  const char* end = nullptr;
  const char* first = next_word(line, length, at, end);
  if (first == nullptr) return false;
  if (word_is(first, end, "UNSAT") || word_is(first, end, "INDET")) return true;
  if (!word_is(first, end, "s")) return false;
  const char* status = next_word(line, length, at, end);
  return status != nullptr && (word_is(status, end, "UNSATISFIABLE") || word_is(status, end, "UNKNOWN"));
}

// A formula's header, "p cnf ...": the formula given as the answer.
bool looks_like_a_header(const char* line, std::size_t length) {
  std::size_t at = 0;
  const char* end = nullptr;
  const char* first = next_word(line, length, at, end);
  return first != nullptr && word_is(first, end, "p");
}

class Reader {
 public:
  explicit Reader(Answer& answer) : answer_(answer), path_(answer.name), max_vars_(answer.limits.max_vars) {}

  // A line of the file begins: each piece that does not go on with a line.
  void start_line() {
    ++line_;
    answer_.next_line();
  }

  // Refuses the answer when `line`, a comment or status line or one that
  // stands where the first value line does, says it has no assignment.
  // Returns false when it does.
  bool take_status(const char* line, std::size_t length) {
    if (!says_no_assignment(line, length)) return true;
    answer_.fault.hold("'%s' says '%s' (line %lld): it gives no assignment, and only an answer that gives one can be "
               "checked.\n",
               path_, shown(line, length).text, line_);
    return false;
  }

  // Refuses the answer whose first value line is a formula's header.
  bool take_header(const char* line, std::size_t length) {
    if (!looks_like_a_header(line, length)) return true;
    answer_.fault.hold("Line %lld of '%s' looks like a formula's header ('%s'), not a value line: are the arguments "
               "swapped? The formula comes first, then the answer.\n",
               line_, path_, shown(line, length).text);
    return false;
  }

  // Takes the words of a piece of a value line, text[0, length). `first`: its
  // first word is the first of a line or of a piece that goes on with a line
  // (it takes a mark; see take_marked). `line_start`: the piece begins its
  // line, whose first word may be the line's leading "v". Where `cut` (the
  // line goes on in the next piece), a word at the piece's very end may be cut
  // in two: it is held, to be joined with what begins the next piece. Returns
  // false when the answer is refused.
  bool take_piece(const char* text, std::size_t length, bool cut, bool first, bool line_start) {
    std::size_t at = 0;
    if (holding_) {
      // The held word goes on with the characters that begin this piece.
      while (at < length && !is_white(text[at])) ++at;
      if (at == length && cut) {
        hold_more(text, length);
        return true;
      }
      holding_ = false;
      if (at == 0) {
        // The held word was whole, the piece's end between two words.
        if (!held_is_number()) return refuse_held(text, 0);
        take(held_negative_ ? -held_magnitude_ : held_magnitude_);
      } else {
        if (!held_is_number_start_ || !is_number(text, text + at) || *text == '-' || *text == '+') {
          return refuse_held(text, at);
        }
        join(text, at);
        first = false;
      }
    } else if (line_start && text[0] == 'v' && (length == 1 || is_white(text[1]))) {
      // The line's leading "v", which reads as 0.
      take_word(0, first);
      at = 1;
      first = false;
    }
    // The place of the word that a cut piece's end may cut.
    std::size_t last_word = length;
    if (cut) {
      while (last_word > 0 && !is_white(text[last_word - 1])) --last_word;
    }
    const char* end = nullptr;
    for (;;) {
      // The white space before the next word, and the words of white space
      // alone in it, each a 0.
      std::size_t white_end = at;
      while (white_end < length && is_white(text[white_end])) ++white_end;
      const bool after_word = at > 0 && !is_white(text[at - 1]);
      for (int zeros = white_words(text + at, white_end - at, after_word, white_end < length); zeros > 0; --zeros) {
        take_word(0, first);
        first = false;
      }
      at = white_end;
      // After the first word, where no mark is taken, plain values are taken
      // many at once, up to the word that a cut piece's end may cut.
      if (!first && value_kernel != nullptr && at < last_word) {
        const std::size_t after = take_plain_values(text, at, last_word);
        if (after != at) {
          at = after;
          continue;
        }
      }
      const char* word = next_word(text, length, at, end);
      if (word == nullptr) break;
      if (cut && at == length) {
        hold(word, end);
        return true;
      }
      if (!is_number(word, end)) return refuse_word(word, static_cast<std::size_t>(end - word));
      take_word(number_value(word, end), first);
      first = false;
    }
    return true;
  }

  // Takes plain value lines at the start of the answer's unread text, all at
  // once, where the value kernel reads them. `label`: the next line is the
  // first value line. Returns what was taken.
  TakenValues take_plain_lines(InputFile& answer, bool label) {
    PlainValueLines in{};
    in.max_variable = max_vars_;
    in.max_line = answer.piece_limit;
    in.label = label;
    in.marked = marked_;
    in.mark_value = mark_value_;
    const TakenValues taken = take_value_lines(answer, answer_, in, rest_);
    marked_ = in.marked;
    mark_value_ = in.mark_value;
    line_ += static_cast<long long>(taken.lines);
    return taken;
  }

  // At the end of the value lines: a word held was whole.
  bool finish() {
    if (!holding_) return true;
    holding_ = false;
    if (!held_is_number()) return refuse_held(nullptr, 0);
    take(held_negative_ ? -held_magnitude_ : held_magnitude_);
    return true;
  }

 private:
  // A number gives its variable a value. Any other word (a final 0, a "v"
  // after the first value line, a number beyond the limit) marks the first
  // word of the next line (or piece).
  void take(long long n) {
    const long long variable = n < 0 ? -n : n;
    if (n != 0 && variable <= max_vars_) {
      answer_.take_value(static_cast<int>(variable), n > 0 ? 1 : 0);
    } else {
      marked_ = true;
      mark_value_ = n > 0 ? 1 : 0;
    }
  }

  // A word of the value n: the first of a line (or of a piece that goes on
  // with one) where `first`, which a mark makes a value as written.
  void take_word(long long n, bool first) {
    if (first && marked_) {
      take_marked(n);
    } else {
      take(n);
    }
  }

  // A marked word that reads as 0 (a "v", another 0) is listed as variable 0,
  // which is never true: the answers of solvers that write several "v" lines
  // have always shown those lines. A marked number is a value as written.
  void take_marked(long long n) {
    const long long variable = n < 0 ? -n : n;
    if (n == 0) {
      answer_.take_value(0, mark_value_);
    } else if (variable <= max_vars_) {
      answer_.take_value(static_cast<int>(variable), n > 0 ? 1 : 0);
    }
    marked_ = false;
  }

  // The held number joined with the digits text[0, length) that go on with
  // it, the held one's sign its own.
  void join(const char* text, std::size_t length) {
    long long magnitude = held_magnitude_;
    for (std::size_t i = 0; i < length; ++i) {
      if (magnitude < SATURATED) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > SATURATED) magnitude = SATURATED;
    if (magnitude == 0) {
      answer_.take_value(0, 0);
    } else if (magnitude <= max_vars_) {
      answer_.take_value(static_cast<int>(magnitude), held_negative_ ? 0 : 1);
    }
    marked_ = false;
  }

  // Takes the plain values of text[at, end) (see take_plain_run), after the
  // white space at `at`; returns where they end.
  std::size_t take_plain_values(const char* text, std::size_t at, std::size_t end) {
    while (at < end && is_white(text[at])) ++at;
    if (at >= end) return at;
    const std::size_t most = (end - at) / 2 + 1;
    ListingRoom room{};
    if (!answer_.room(most + RUN_SLACK, 0, room)) return at;
    const PlainRun run = value_kernel->run(text + at, text + end, max_vars_, room.values, most + RUN_SLACK);
    answer_.take_listed(run.count, 0);
    return static_cast<std::size_t>(run.end - text);
  }

  bool held_is_number() const { return held_is_number_start_ && held_digits_ > 0; }

  // Holds the word [word, end) that ends a cut piece.
  void hold(const char* word, const char* end) {
    holding_ = true;
    held_length_ = 0;
    held_shown_ = 0;
    held_negative_ = *word == '-';
    held_is_number_start_ = true;
    held_digits_ = 0;
    held_magnitude_ = 0;
    hold_more(word, static_cast<std::size_t>(end - word));
  }

  // Holds text[0, length) as the held word's continuation.
  void hold_more(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      const char c = text[i];
      const bool sign = held_length_ + i == 0 && (c == '-' || c == '+');
      if (is_digit(c)) {
        ++held_digits_;
        if (held_magnitude_ < SATURATED) held_magnitude_ = held_magnitude_ * 10 + (c - '0');
      } else if (!sign) {
        held_is_number_start_ = false;
      }
      if (held_shown_ < sizeof held_) held_[held_shown_++] = c;
    }
    if (held_magnitude_ > SATURATED) held_magnitude_ = SATURATED;
    held_length_ += length;
  }

  // Refuses the held word, with text[0, length), which goes on with it.
  bool refuse_held(const char* text, std::size_t length) {
    char word[sizeof held_ * 2];
    std::size_t shown_length = held_shown_;
    std::memcpy(word, held_, held_shown_);
    for (std::size_t i = 0; i < length && shown_length < sizeof word; ++i) word[shown_length++] = text[i];
    return refuse_word(word, shown_length);
  }

  bool refuse_word(const char* word, std::size_t length) {
    answer_.fault.hold("Line %lld of '%s' is not a value line: '%s' is not a number. A value line holds numbers "
               "separated by white space, after a first word v.\n",
               line_, path_, shown(word, length).text);
    return false;
  }

  Answer& answer_;
  const char* path_;
  const int max_vars_;
  KernelRest rest_;
  long long line_ = 0;  // the line being read, counted from 1
  bool marked_ = false;
  int mark_value_ = 0;  // the listing's value for a marked 0: 1 when the marking word was positive
  // A word that a piece's end cut: its first characters (enough to show it),
  // its length, and its value so far where it is the start of a number.
  bool holding_ = false;
  char held_[SHOWN_MOST + 1];
  std::size_t held_shown_ = 0;
  std::size_t held_length_ = 0;
  bool held_is_number_start_ = false;
  std::size_t held_digits_ = 0;
  bool held_negative_ = false;
  long long held_magnitude_ = 0;
};

// The listing's label: the "v" that begins the first value line, with the
// white space after it up to its first space (or the whole line where it holds
// no space, its newline too), as the label has always read; the "v" alone where
// a word follows it across other white space.
std::size_t label_length(const char* line, std::size_t length) {
  std::size_t at = 1;
  while (at < length && line[at] != ' ' && is_white(line[at])) ++at;
  return at == length || line[at] == ' ' ? at : 1;
}

}  // namespace

void read_solution(InputFile& solution, Answer& answer) {
  Reader reader(answer);
  // Where the reading is: among the leading comment and status lines, then,
  // from the first line that is neither, among the value lines.
  bool leading = true;
  bool any_values = false;  // a value line was read
  bool values = false;      // the line being read holds values
  bool cut = false;         // the last piece was cut: the next goes on with its line
  const char* line = nullptr;
  for (;;) {
    if (!cut) {
      // Plain value lines, many at once where the value kernel reads them.
      const TakenValues taken = reader.take_plain_lines(solution, leading);
      if (taken.lines > 0) {
        if (leading && taken.label) answer.set_label("v", 1);
        leading = false;
        any_values = true;
      }
    }
    const bool goes_on = cut;
    if (!read_line(solution, line)) break;
    const std::size_t length = solution.last_length;
    cut = piece_was_cut(solution, line);
    if (goes_on) {
      if (values && !reader.take_piece(line, length, cut, true, false)) return;
      continue;
    }
    reader.start_line();
    if (is_comment_or_status(line)) {
      // Comment and status lines carry no values.
      values = false;
      if (line[0] == 's' && !reader.take_status(line, length)) return;
      continue;
    }
    if (!leading) {
      if (line[0] == 't') break;
      values = any_values = true;
      if (!reader.take_piece(line, length, cut, true, true)) return;
      continue;
    }
    // The first value line: "v" and values, or bare values. A line without a
    // number in its place (MiniSat's result line, SAT) is passed over.
    leading = false;
    if (!reader.take_status(line, length) || !reader.take_header(line, length)) return;
    if (line[0] == 'v' && (length == 1 || is_white(line[1]))) {
      const std::size_t label = label_length(line, length);
      answer.set_label(line, label);
      values = true;
      if (!reader.take_piece(line + label, length - label, cut, false, false)) return;
    } else {
      values = holds_a_number(line, length);
      if (values && !reader.take_piece(line, length, cut, false, true)) return;
    }
    any_values = any_values || values;
  }
  if (!reader.finish()) return;
  if (!any_values) {
    answer.fault.hold("'%s' gives no values: it holds no value line ('v' and numbers), and only an answer that gives an "
               "assignment can be checked.\n",
               solution.name);
  }
}

void write_listing(Output& out, const Answer& answer) {
  std::size_t length = 0;
  if (const char* label = answer.label(length)) {
    out.character('\n');
    out.bytes(label, length);
    out.text("  value\n");
  }
  // Each line is at most 10 digits, two spaces, the value and a newline.
  constexpr std::size_t LINE = 16;
  constexpr std::size_t BATCH = 4096;
  const std::uint32_t* entries = answer.entries();
  const std::size_t count = answer.listed();
  DecimalRun variables;
  for (std::size_t first = 0; first < count; first += BATCH) {
    const std::size_t last = count - first < BATCH ? count : first + BATCH;
    char* line = out.room(LINE * BATCH);
    for (std::size_t i = first; i < last; ++i) {
      line = variables.write(line, entries[i] >> 1);
      // "  0\n" or "  1\n", without a branch on the value.
      const char end[4] = {' ', ' ', static_cast<char>('0' + (entries[i] & 1)), '\n'};
      std::memcpy(line, end, sizeof end);
      line += sizeof end;
    }
    out.advance(line);
  }
}
