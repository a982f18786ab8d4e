// The reading rules of a formula and an answer, written out plainly for the
// fuzz harness (see as_written.h): the program must read every input as these
// functions do.
#include "as_written.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <map>


namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Magnitudes are held at 2^40, as the program's scans hold them: beyond every
// limit, so only whether a number is too large matters beyond it.
constexpr long long HELD = 1LL << 40;

long long more_digits(long long magnitude, char digit) { return std::min(HELD, magnitude * 10 + (digit - '0')); }

// A text in text mode, cut into lines: each CR directly before an LF is
// dropped, and each line keeps its LF (the last one may have none).
struct Lines {
  std::string text;
  std::vector<std::string_view> lines;

  explicit Lines(std::string_view file) {
    text.reserve(file.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
      if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) text += file[i];
    }
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t newline = text.find('\n', start);
      const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
      lines.emplace_back(text.data() + start, end - start);
      start = end;
    }
  }
};

// A line's characters without its LF.
std::size_t characters(std::string_view line) { return line.size() - (line.back() == '\n' ? 1 : 0); }

std::string say(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string say(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list counting;
  va_copy(counting, arguments);
  std::string text(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, format, counting)), '\0');
  va_end(counting);
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

// Text of the file quoted in a message: at most 60 characters, without the
// line's own LF; tab, CR and LF as \t, \r and \n, the other characters that
// are not printable (and the backslash, so that no escape is ambiguous) as
// \xHH; "..." where more follows.
std::string shown(std::string_view text) {
  constexpr std::size_t MOST = 60;
  std::string s;
  for (std::size_t i = 0; i < text.size() && i < MOST; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && i + 1 == text.size()) break;
    if (c == '\t') {
      s += "\\t";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c < 0x20 || c >= 0x7f || c == '\\') {
      s += say("\\x%02x", c);
    } else {
      s += static_cast<char>(c);
    }
  }
  if (text.size() > MOST && !(text.size() == MOST + 1 && text[MOST] == '\n')) s += "...";
  return s;
}

// ---- The formula ----

// A count of the header as the "%d" scan finds it at text[at]: white space, a
// sign, then at least one digit. `written`: the number from its sign on.
struct Count {
  bool found;
  long long value;
  std::size_t end;
  std::string_view written;
};

Count scan_count(std::string_view text, std::size_t at) {
  while (at < text.size() && is_white(text[at])) ++at;
  const std::size_t begin = at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digits = at;
  long long magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) magnitude = more_digits(magnitude, text[at]);
  if (at == digits) return {false, 0, begin, {}};
  return {true, negative ? -magnitude : magnitude, at, text.substr(begin, at - begin)};
}

// The int that the scan leaves a count in.
int as_int(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

// A word of a clause line that is a number: an optional sign, then digits and
// nothing else.
bool whole_number(std::string_view word, long long& value) {
  std::size_t at = 0;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) negative = word[at++] == '-';
  if (at == word.size()) return false;
  long long magnitude = 0;
  for (; at < word.size(); ++at) {
    if (!is_digit(word[at])) return false;
    magnitude = more_digits(magnitude, word[at]);
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Reads clause line `number`, the clause line numbered k from 0, into clause.
// Returns the refusal's message, or an empty string. Its words (split at white
// space) are whole numbers, the last 0 and no other; every word but the first
// has a space before it. The first word is a literal once and once more for
// each space before it, each later word before the 0 once for each space
// before it; a line of the one word 0 is the empty clause, the literal 0.
std::string read_clause_line(std::string_view line, long long number, int k, const char* path, const Limits& limits,
                             WrittenClause& clause) {
  bool ended = false;
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    int spaces = 0;
    for (; at < line.size() && is_white(line[at]); ++at) spaces += line[at] == ' ';
    if (at == line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && !is_white(line[at])) ++at;
    const std::string_view word = line.substr(start, at - start);
    long long value = 0;
    if (!whole_number(word, value)) {
      return say("Line %lld of '%s' is not a clause line: '%s' is not a number. A clause line holds numbers "
                 "separated by spaces, ended by 0.\n",
                 number, path, shown(word).c_str());
    }
    if (ended) {
      return say("Line %lld of '%s' goes on after the 0 that ends its clause, with '%s': write one clause per "
                 "line, ended by 0.\n",
                 number, path, shown(line.substr(start)).c_str());
    }
    if (!first && spaces == 0) {
      return say("Line %lld of '%s': the number '%s' is parted from the one before it by white space without a "
                 "space, which satvet does not read. Separate numbers by spaces.\n",
                 number, path, shown(word).c_str());
    }
    if (value == 0 && !first) {
      ended = true;
      continue;
    }
    const int times = !first ? spaces : value == 0 ? 1 : 1 + spaces;
    const long long magnitude = value < 0 ? -value : value;
    for (int i = 0; i < times; ++i) {
      if (static_cast<long long>(clause.variables.size()) == limits.max_literals) {
        return say("Two many literals in clause %d, should be at most %d\n", k, limits.max_literals);
      }
      if (magnitude > limits.max_vars) {
        return say("Literal %.*s in clause %d does not fit within the limit of %d vars.\n",
                   static_cast<int>(word.size()), word.data(), k + 1, limits.max_vars);
      }
      clause.variables.push_back(static_cast<int>(magnitude));
      clause.polarities.push_back(value < 0 ? 0 : 1);
    }
    if (value == 0) ended = true;
  }
  if (!ended) {
    return say("Line %lld of '%s' does not end with 0: write each clause on one line, ended by 0.\n", number, path);
  }
  return {};
}

}  // namespace

FormulaAsWritten read_formula_as_written(std::string_view text, const std::string& path_string,
                                         const Limits& limits) {
  FormulaAsWritten formula;
  const char* path = path_string.c_str();
  auto refuse = [&](std::string message) {
    formula.refused = true;
    formula.message = std::move(message);
    return formula;
  };
  // satvet refuses a line of more than 4999 characters that is neither a
  // comment nor white space only.
  auto too_long = [&](std::string_view line) { return !limits.whole_formula_lines && characters(line) > 4999; };
  auto long_line = [&](long long number) {
    return say("Line %lld of '%s' is longer than 4999 characters, which satvet does not read: check this formula "
               "with satvet-large.\n",
               number, path);
  };

  const Lines lines(text);
  std::size_t next = 0;
  long long number = 0;
  std::string_view line;
  do {
    if (next == lines.lines.size()) {
      return refuse(say("No header line in '%s': the file ends before any line that is not a comment.\n", path));
    }
    line = lines.lines[next++];
    ++number;
  } while (line[0] == 'c');
  if (too_long(line)) return refuse(long_line(number));

  // The header, read as a string: a NUL byte ends it.
  const std::string_view header = line.substr(0, line.find('\0'));
  const std::string_view first_word = header.substr(0, std::find_if(header.begin(), header.end(), is_white) -
                                                            header.begin());
  for (const char* answer : {"v", "s", "SAT", "UNSAT", "INDET"}) {
    if (first_word == answer) {
      return refuse(say("The first line of '%s' that is not a comment looks like a solver's answer ('%s'), not a "
                        "header: are the arguments swapped? The formula comes first, then the answer.\n",
                        path, shown(line).c_str()));
    }
  }
  const char* expected = "(expected 'p cnf VARIABLES CLAUSES')";
  const std::size_t first_space = header.find(' ');
  const std::size_t second_space =
      first_space == std::string_view::npos ? first_space : header.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) {
    return refuse(say("The header line of '%s' holds no counts: it has fewer than two spaces %s.\n", path, expected));
  }
  if (line[0] != 'p') {
    return refuse(say("The header line of '%s' (line %lld) does not begin with 'p': found '%s' %s.\n", path, number,
                      shown(line).c_str(), expected));
  }
  const Count vars = scan_count(header, second_space + 1);
  const Count clauses = vars.found ? scan_count(header, vars.end) : vars;
  if (!clauses.found) {
    return refuse(say("The header line of '%s' (line %lld) does not hold two counts after its second space: found "
                      "'%s' %s.\n",
                      path, number, shown(line).c_str(), expected));
  }
  if (vars.value < 0 || clauses.value < 0) {
    return refuse(say("The header line of '%s' (line %lld) holds a negative count: found '%s' %s.\n", path, number,
                      shown(line).c_str(), expected));
  }
  if (vars.value > limits.max_vars) {
    // Shown as the int that holds it, or as written where only that is beyond the limit.
    if (as_int(vars.value) > limits.max_vars) {
      return refuse(
          say("Variable %d does not fit within the limit of %d vars.\n", as_int(vars.value), limits.max_vars));
    }
    return refuse(say("Variable %.*s does not fit within the limit of %d vars.\n",
                      static_cast<int>(vars.written.size()), vars.written.data(), limits.max_vars));
  }
  if (clauses.value > limits.max_clauses) {
    return refuse(say("Too many clauses, should be at most %d\n", limits.max_clauses));
  }
  formula.vars = as_int(vars.value);
  formula.clauses = as_int(clauses.value);

  int read = 0;
  while (next < lines.lines.size()) {
    line = lines.lines[next++];
    ++number;
    if (line[0] == 'c' || std::all_of(line.begin(), line.end(), is_white)) continue;
    // Old benchmark sets end with a line "%" and text after it, which is not read.
    if (read == formula.clauses && line[0] == '%') break;
    if (too_long(line)) return refuse(long_line(number));
    if (read == formula.clauses) {
      return refuse(say("Line %lld of '%s' comes after the declared clauses (the header declares %d) and is "
                        "neither a comment nor empty ('%s'): correct the clause count in the header.\n",
                        number, path, formula.clauses, shown(line).c_str()));
    }
    WrittenClause clause;
    std::string refusal = read_clause_line(line, number, read, path, limits, clause);
    if (!refusal.empty()) return refuse(std::move(refusal));
    formula.handed.push_back(std::move(clause));
    ++read;
  }
  // No clause line at all: the empty clause stands in for the declared ones.
  if (read == 0 && formula.clauses > 0) formula.handed.push_back(WrittenClause{{0}, {1}});
  return formula;
}

// ---- The answer ----

namespace {

// A value taken: its variable, its value, and the line that gave it.
struct Taken {
  long long variable;
  bool value;
  long long line;
};

// The words of a line, split at white space.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0;;) {
    while (at < line.size() && is_white(line[at])) ++at;
    if (at == line.size()) return words;
    const std::size_t start = at;
    while (at < line.size() && !is_white(line[at])) ++at;
    words.push_back(line.substr(start, at - start));
  }
}

// The values of an answer's lines, into the listing's text.
class Values {
 public:
  Values(std::string& listing, int max_vars) : listing_(listing), max_vars_(max_vars) {}

  // The words of a value line, split at white space, each a number (the
  // line's leading v reads as 0). A stretch of white space that spaces part
  // from the words on both sides (the LF after a trailing space) is a word
  // too, which reads as 0: the line split at the space character alone, as
  // answers have always been read, has it as a word of white space only.
  // `first`: the first word begins a line after the first value line, where a
  // mark counts. Returns the first word that is no number, or an empty view.
  std::string_view take_line(std::string_view line, bool first, long long number) {
    // The words in order, those of white space alone as empty views.
    std::vector<std::pair<std::string_view, std::size_t>> words;
    for (std::size_t at = 0; at < line.size();) {
      if (line[at] == ' ') {
        ++at;
        continue;
      }
      const std::size_t start = at;
      while (at < line.size() && line[at] != ' ') ++at;
      const std::string_view piece = line.substr(start, at - start);
      if (std::all_of(piece.begin(), piece.end(), is_white)) {
        words.emplace_back(std::string_view(), start);
        continue;
      }
      for (const std::string_view word : words_of(piece)) {
        words.emplace_back(word, start + static_cast<std::size_t>(word.data() - piece.data()));
      }
    }
    for (const auto& [word, start] : words) {
      long long n = 0;
      const bool reads_as_zero = word.empty() || (start == 0 && word == "v");
      if (!reads_as_zero && !whole_number(word, n)) return word;
      const long long variable = n < 0 ? -n : n;
      if (first && marked_) {
        // A marked word that reads as 0 is listed as variable 0; a marked number is a value.
        marked_ = false;
        if (n == 0) {
          list(0, mark_value_, number);
        } else if (variable <= max_vars_) {
          list(variable, n > 0, number);
        }
      } else if (n != 0 && variable <= max_vars_) {
        list(variable, n > 0, number);
      } else {
        // A word that is no value marks the first word of the next line.
        marked_ = true;
        mark_value_ = n > 0;
      }
      first = false;
    }
    return {};
  }

  const std::vector<Taken>& taken() const { return taken_; }

 private:
  void list(long long variable, bool value, long long line) {
    listing_ += say("%lld  %d\n", variable, value ? 1 : 0);
    taken_.push_back(Taken{variable, value, line});
  }

  std::string& listing_;
  const int max_vars_;
  std::vector<Taken> taken_;
  bool marked_ = false;
  bool mark_value_ = false;
};

bool carries_no_values(std::string_view line) { return line[0] == 'c' || line[0] == 's'; }

// Whether a line holds a number among its words. (Of a line that the
// 4999-character pieces cut, the program sees the first piece here.)
bool holds_a_number(std::string_view line) {
  const std::vector<std::string_view> words = words_of(line);
  return std::any_of(words.begin(), words.end(), [](std::string_view word) {
    long long n = 0;
    return whole_number(word, n);
  });
}

// A status that the answer has no assignment.
bool says_no_assignment(std::string_view line) {
  const std::vector<std::string_view> words = words_of(line);
  if (words.empty()) return false;
  if (words[0] == "UNSAT" || words[0] == "INDET") return true;
  return words[0] == "s" && words.size() > 1 && (words[1] == "UNSATISFIABLE" || words[1] == "UNKNOWN");
}

// The listing's label: the v, and the white space after it up to its first
// space (the whole line, its LF too, where it holds no space), or the v alone
// where a word follows across other white space.
std::size_t label_length(std::string_view line) {
  std::size_t at = 1;
  while (at < line.size() && line[at] != ' ' && is_white(line[at])) ++at;
  return at == line.size() || line[at] == ' ' ? at : 1;
}

}  // namespace

ListingAsWritten read_answer_as_written(std::string_view text, const std::string& path_string,
                                        const Limits& limits) {
  ListingAsWritten answer;
  const char* path = path_string.c_str();
  auto refuse = [&](std::string message) {
    answer.refused = true;
    answer.message = std::move(message);
    return answer;
  };
  auto no_assignment = [&](std::string_view line, long long number) {
    return refuse(say("'%s' says '%s' (line %lld): it gives no assignment, and only an answer that gives one can be "
                      "checked.\n",
                      path, shown(line).c_str(), number));
  };
  const Lines lines(text);
  // Pieces of 4999 characters, the LF included.
  answer.applies = true;
  for (const std::string_view line : lines.lines) {
    if (line.size() > 4999 || (line.size() == 4999 && line.back() != '\n')) answer.applies = false;
  }
  Values values(answer.listing, limits.max_vars);
  bool any_values = false;
  std::size_t next = 0;
  while (next < lines.lines.size() && carries_no_values(lines.lines[next])) {
    if (lines.lines[next][0] == 's' && says_no_assignment(lines.lines[next])) {
      return no_assignment(lines.lines[next], static_cast<long long>(next) + 1);
    }
    ++next;
  }
  auto not_a_number = [&](std::string_view word, long long number) {
    return refuse(say("Line %lld of '%s' is not a value line: '%s' is not a number. A value line holds numbers "
                      "separated by white space, after a first word v.\n",
                      number, path, shown(word).c_str()));
  };
  if (next < lines.lines.size()) {
    const std::string_view first = lines.lines[next++];
    const auto number = static_cast<long long>(next);
    if (says_no_assignment(first)) return no_assignment(first, number);
    const std::vector<std::string_view> words = words_of(first);
    if (!words.empty() && words[0] == "p") {
      return refuse(say("Line %lld of '%s' looks like a formula's header ('%s'), not a value line: are the arguments "
                        "swapped? The formula comes first, then the answer.\n",
                        number, path, shown(first).c_str()));
    }
    if (first[0] == 'v' && (first.size() == 1 || is_white(first[1]))) {
      const std::size_t label = label_length(first);
      answer.listing = "\n" + std::string(first.substr(0, label)) + "  value\n";
      const std::string_view bad = values.take_line(first.substr(label), false, number);
      if (!bad.empty()) return not_a_number(bad, number);
      any_values = true;
    } else if (holds_a_number(first.substr(0, 4999))) {
      const std::string_view bad = values.take_line(first, false, number);
      if (!bad.empty()) return not_a_number(bad, number);
      any_values = true;
    }
  }
  for (; next < lines.lines.size() && lines.lines[next][0] != 't'; ++next) {
    const std::string_view line = lines.lines[next];
    const auto number = static_cast<long long>(next) + 1;
    if (carries_no_values(line)) {
      if (line[0] == 's' && says_no_assignment(line)) return no_assignment(line, number);
      continue;
    }
    const std::string_view bad = values.take_line(line, true, number);
    if (!bad.empty()) return not_a_number(bad, number);
    any_values = true;
  }
  if (!any_values) {
    return refuse(say("'%s' gives no values: it holds no value line ('v' and numbers), and only an answer that gives "
                      "an assignment can be checked.\n",
                      path));
  }
  // The first value that gives its variable the other value than one before.
  std::map<long long, const Taken*> first_of;
  for (const Taken& taken : values.taken()) {
    if (taken.variable == 0) continue;
    const auto [earlier, fresh] = first_of.emplace(taken.variable, &taken);
    if (fresh || earlier->second->value == taken.value) continue;
    const Taken& before = *earlier->second;
    return refuse(say("'%s' gives variable %lld both values: %s%lld on line %lld and %s%lld on line %lld. An answer "
                      "gives each variable one value.\n",
                      path, taken.variable, before.value ? "" : "-", taken.variable, before.line,
                      taken.value ? "" : "-", taken.variable, taken.line));
  }
  return answer;
}
