// Reads a DIMACS CNF formula and hands each clause to the check as its line is
// read. A clause line is read by position: a number at the start of the line
// and just past each space character. Where that reading would not take every
// number of a line as written, the file is refused with the reason: no verdict
// is given on a formula that was not read as its writer meant it.
#include "formula_reader.h"

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "faults.h"
#include "file_parts.h"
#include "scan.h"
#include "tables.h"

namespace {

constexpr char EXPECTED_HEADER[] = "(expected 'p cnf VARIABLES CLAUSES')";

// The first word of a line, as a solver's answer begins: its value lines
// ("v ..."), its status line ("s ...", MiniSat's "SAT", "UNSAT", "INDET").
bool looks_like_an_answer(const char* line) {
  std::size_t length = 0;
  while (line[length] != '\0' && !is_white(line[length])) ++length;
  for (const char* word : {"v", "s", "SAT", "UNSAT", "INDET"}) {
    if (std::strlen(word) == length && std::memcmp(word, line, length) == 0) return true;
  }
  return false;
}

// A header count as the "%d" scan leaves it in an int: digits beyond the int's
// range hold at its end.
int count_value(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool is_blank(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (!is_white(text[i])) return false;
  }
  return true;
}

// How the reading of a part of the file beside the file's reader ended, and
// what it read: its clause lines and its lines (the part's check holds the
// rest).
struct PartRead {
  enum class End : unsigned char {
    unread,
    whole,    // at the part's end
    percent,  // at a line that begins with '%'
    stopped,  // at a line refused, or a fault of its reading: its lines are read again by the file's reader
  };
  End end;
  int clauses;
  long long lines;
  ClauseCheck* check;
};

// The parts' readings and their checks, given back once no thread reads them.
class PartReads {
 public:
  PartReads() = default;
  PartReads(const PartReads&) = delete;
  PartReads& operator=(const PartReads&) = delete;
  ~PartReads() {
    for (int k = 0; k < count_; ++k) {
      if (reads_[k].check != nullptr) ClauseCheck::release_part(reads_[k].check);
    }
    std::free(reads_);
  }

  // A check for each of `count` parts, after the first (whose lines are read by
  // the file's reader into `check`). False where one cannot be had.
  bool make(int count, ClauseCheck& check) {
    reads_ = static_cast<PartRead*>(std::calloc(static_cast<std::size_t>(count), sizeof(PartRead)));
    if (reads_ == nullptr) return false;
    count_ = count;
    for (int k = 1; k < count; ++k) {
      reads_[k].check = check.part_check();
      if (reads_[k].check == nullptr) return false;
    }
    return true;
  }

  PartRead& operator[](int k) { return reads_[k]; }

 private:
  PartRead* reads_ = nullptr;
  int count_ = 0;
};

// The reading of one formula file into one check, or of a part of the file
// beside that reading, into a check of its own.
class FormulaReader {
 public:
  FormulaReader(InputFile& formula, ClauseCheck& check, bool part = false)
      : formula_(formula),
        check_(check),
        limits_(check.limits),
        path_(formula.name),
        part_(part),
        clause_(formula.name) {
    if (part_) clause_.keep_within_memory();
  }

  void read() {
    // satvet reads lines of up to 4999 characters and their newline;
    // satvet-large reads every line whole.
    if (limits_.whole_formula_lines) {
      read_whole_lines(formula_);
    } else {
      read_pieces_of(formula_, LINE_BUFFER_SIZE);
    }
    // A large plain file is split into parts at line ends, read side by side
    // once the header is read (see next_part).
    PartReads part_reads;  // (given back after the threads stop)
    FileParts parts(formula_);
    parts_ = &parts;
    part_reads_ = &part_reads;
    const char* line = nullptr;
    std::size_t length = 0;
    do {
      if (!next_line(line, length)) {
        fatal("No header line in '%s': the file ends before any line that is not a comment.\n", path_);
      }
    } while (line[0] == 'c' && skip_line(line, length));
    if (piece_was_cut(formula_, line)) refuse_long_line();
    read_header(line, length);
    if (parts.count() > 1) {
      if (part_reads.make(parts.count(), check_)) {
        parts.start(read_part_of, this);
      } else {
        parts.give_up();
      }
    }
    read_clause_lines();
    check_.stand_in_for_missing_clauses(read_, check_.clauses);
  }

 private:
  // Reads the clause lines from the text read so far on, each handed to the
  // check as it is read. A part's reader stops at a line that it refuses, and
  // at one that begins with '%' (whether that ends the reading is known only
  // where the clause lines before the part are counted).
  void read_clause_lines() {
    const int clauses = check_.clauses;
    const char* line = nullptr;
    std::size_t length = 0;
    for (;;) {
      // Plain clause lines, many at once where the check has a clause kernel:
      // each checked as it is read.
      const std::int64_t checked = check_plain_lines(clauses - read_);
      read_ += static_cast<int>(checked);
      line_number_ += checked;
      if (!next_line(line, length)) break;
      // Old benchmark sets end with a line "%" and text after it, however long.
      if (line[0] == '%' && (read_ == clauses || part_)) {
        at_percent_ = true;
        break;
      }
      const bool skipped = skip_line(line, length);
      if (refused_) break;
      if (skipped) continue;
      if (read_ == clauses) {
        refuse("Line %lld of '%s' comes after the declared clauses (the header declares %d) and is neither a "
               "comment nor empty ('%s'): correct the clause count in the header.\n",
               line_number_, path_, clauses, shown(line, length).text);
        break;
      }
      if (!read_clause_line(line, length, read_)) break;
      check_.check_clause(clause_.clause(), read_ + 1);
      ++read_;
    }
  }

  // Run for part k of the file, by a thread beside this reader or by this
  // reader itself: its lines read by a reader of their own.
  static void read_part_of(void* whole, InputFile& part_file, int k) {
    PartRead& part = (*static_cast<FormulaReader*>(whole)->part_reads_)[k];
    FormulaReader reader(part_file, *part.check, true);
    reader.read_clause_lines();
    part.clauses = reader.read_;
    part.lines = reader.line_number_;
    part.end = reader.refused_ || part_file.failed || reader.clause_.full() || part.check->out_of_memory()
                   ? PartRead::End::stopped
               : reader.at_percent_ ? PartRead::End::percent
                                    : PartRead::End::whole;
  }

  // At the end of the text read so far, where the file goes on in a part:
  // before the header is read, this reader reads on into it. After, the part
  // was read beside this reader as if declared clauses came after each of
  // its clause lines: its lines are taken where that is so (they fit in the
  // declared count), and where it stopped at a '%' line just after the last
  // declared clause, which ends the reading here too. Else this reader reads
  // the rest of the file itself. False where no text follows.
  bool next_part() {
    const FileParts::Next next = parts_->next();
    if (next.part < 0) return false;
    if (!next.read) {
      parts_->read_on();
      return true;
    }
    const PartRead& part = (*part_reads_)[next.part];
    const long long after = static_cast<long long>(read_) + part.clauses;
    const bool fits = part.end == PartRead::End::whole ? after <= check_.clauses
                      : part.end == PartRead::End::percent && after == check_.clauses;
    if (!fits) {
      parts_->give_up();
      return true;
    }
    check_.take_part(*part.check, read_, part.clauses);
    read_ += part.clauses;
    line_number_ += part.lines;
    parts_->take();
    return part.end == PartRead::End::whole;
  }

  // The plain clause lines at the start of the file's unread text, at most
  // `wanted`: handed to the check all at once. Returns how many.
  std::int64_t check_plain_lines(std::int64_t wanted) {
    if (wanted <= 0 || rest_.resting()) return 0;
    const std::size_t max_line = formula_.piece_limit;
    const std::int64_t lines = take_lines(formula_, max_line, [&](const char* text, std::size_t length) {
      const Checked checked = check_.check_plain(text, length, wanted, max_line);
      wanted -= checked.lines;
      return TakenLines{checked.bytes, checked.lines};
    });
    rest_.took(lines);
    return lines;
  }

  // Refuses the variable count. It is shown as the int that holds it, or, where
  // only the count as written is beyond the limit (a limit that is the int's
  // largest value), as written.
  [[noreturn]] void refuse_variable_count(const Decimal& count) {
    if (count_value(count.value) > limits_.max_vars) {
      fatal("Variable %d does not fit within the limit of %d vars.\n", count_value(count.value), limits_.max_vars);
    }
    fatal("Variable %.*s does not fit within the limit of %d vars.\n", static_cast<int>(count.end - count.begin),
          count.begin, limits_.max_vars);
  }

  // Reads the header line: it begins with "p", and two counts, neither negative,
  // are scanned just past its second space (its first two words are not
  // examined). Sets vars and clauses.
  void read_header(const char* line, std::size_t length) {
    if (looks_like_an_answer(line)) {
      fatal("The first line of '%s' that is not a comment looks like a solver's answer ('%s'), not a header: are "
            "the arguments swapped? The formula comes first, then the answer.\n",
            path_, shown(line, length).text);
    }
    const char* first = find_space(line);
    const char* second = first != nullptr ? find_space(first + 1) : nullptr;
    if (second == nullptr) {
      fatal("The header line of '%s' holds no counts: it has fewer than two spaces %s.\n", path_, EXPECTED_HEADER);
    }
    if (line[0] != 'p') {
      fatal("The header line of '%s' (line %lld) does not begin with 'p': found '%s' %s.\n", path_, line_number_,
            shown(line, length).text, EXPECTED_HEADER);
    }
    Decimal declared_vars{0, 0, nullptr, nullptr};
    Decimal declared_clauses{0, 0, nullptr, nullptr};
    if (!scan_int(second + 1, declared_vars) || !scan_int(declared_vars.end, declared_clauses)) {
      fatal("The header line of '%s' (line %lld) does not hold two counts after its second space: found '%s' %s.\n",
            path_, line_number_, shown(line, length).text, EXPECTED_HEADER);
    }
    if (declared_vars.value < 0 || declared_clauses.value < 0) {
      fatal("The header line of '%s' (line %lld) holds a negative count: found '%s' %s.\n", path_, line_number_,
            shown(line, length).text, EXPECTED_HEADER);
    }
    if (declared_vars.value > limits_.max_vars) refuse_variable_count(declared_vars);
    if (declared_clauses.value > limits_.max_clauses) fatal("Too many clauses, should be at most %d\n", limits_.max_clauses);
    check_.vars = count_value(declared_vars.value);
    check_.clauses = count_value(declared_clauses.value);
  }

  // Reads the next line (in satvet, the next piece of at most 4999 characters
  // and its newline), counting it. False at the end of the file (of the part).
  bool next_line(const char*& line, std::size_t& length) {
    while (!read_line(formula_, line)) {
      if (parts_ == nullptr || !next_part()) return false;
    }
    length = formula_.last_length;
    ++line_number_;
    return true;
  }

  // Refuses the file with the message (see fatal). A part's reader only marks
  // the part refused, and returns false: the file's reader reads the part
  // again, and refuses it there.
  bool refuse(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
  {
    if (part_) {
      refused_ = true;
      return false;
    }
    std::va_list arguments;
    va_start(arguments, format);
    vfatal(format, arguments);
  }

  bool refuse_long_line() {
    return refuse("Line %lld of '%s' is longer than 4999 characters, which satvet does not read: check this formula "
                  "with satvet-large.\n",
                  line_number_, path_);
  }

  // A line that the reader passes over whole, however long: a comment line
  // (beginning with "c") or a line of white space only. False for any other,
  // which is a header or clause line; in satvet, one of more than 4999
  // characters is refused.
  bool skip_line(const char* line, std::size_t length) {
    const bool comment = line[0] == 'c';
    if (!comment && !is_blank(line, length)) {
      if (piece_was_cut(formula_, line)) refuse_long_line();
      return false;
    }
    // The rest of a line that the pieces cut: the line it belongs to.
    while (piece_was_cut(formula_, line)) {
      if (!read_line(formula_, line)) break;
      if (!comment && !is_blank(line, formula_.last_length)) refuse_long_line();
    }
    return true;
  }

  // Reads a clause line into the clause buffer (false where it is refused: in
  // a part's reader). Its words, split at white space, must be integers, the
  // last of them 0 and no other 0 among them. Each is read where a scan starts: at the start of
  // the line, and just past each space. So the first word is a literal once, and
  // once more for each space before it; every later word before the 0 is a
  // literal once for each space between it and the word before (a word that
  // follows the one before across other white space alone would not be read,
  // and is refused). A line that is only the word 0 is the empty clause, stored
  // as the one literal 0, which is never true.
  bool read_clause_line(const char* text, std::size_t length, int k) {
    const char* p = text;
    const char* const end = text + length;
    clause_.clear();
    bool ended = false;  // the 0 that ends the clause was read
    for (bool first = true;; first = false) {
      int spaces = 0;
      while (p < end && is_white(*p)) spaces += *p++ == ' ';
      if (p == end) break;
      const char* word = p;
      while (p < end && !is_white(*p)) ++p;
      const auto word_length = static_cast<std::size_t>(p - word);
      const Decimal number = read_signed_digits(word);
      if (number.digits == 0 || number.end != p) {
        return refuse("Line %lld of '%s' is not a clause line: '%s' is not a number. A clause line holds numbers "
                      "separated by spaces, ended by 0.\n",
                      line_number_, path_, shown(word, word_length).text);
      }
      if (ended) {
        return refuse("Line %lld of '%s' goes on after the 0 that ends its clause, with '%s': write one clause per "
                      "line, ended by 0.\n",
                      line_number_, path_, shown(word, static_cast<std::size_t>(end - word)).text);
      }
      if (!first && spaces == 0) {
        return refuse("Line %lld of '%s': the number '%s' is parted from the one before it by white space without "
                      "a space, which satvet does not read. Separate numbers by spaces.\n",
                      line_number_, path_, shown(word, word_length).text);
      }
      if (number.value == 0 && !first) {
        ended = true;
        continue;
      }
      // Stored once for each scan that finds it. (A first word 0 is found once:
      // the scan just past a space before it finds it again, and so ends the
      // clause.)
      const int times = !first ? spaces : number.value == 0 ? 1 : 1 + spaces;
      for (int i = 0; i < times; ++i) {
        // "Two many", and the clause counted from 0: the message as it has always
        // read, kept on purpose for the scripts that look for it.
        if (clause_.count() == limits_.max_literals) {
          return refuse("Two many literals in clause %d, should be at most %d\n", k, limits_.max_literals);
        }
        if (number.magnitude() > limits_.max_vars) {
          return refuse("Literal %.*s in clause %d does not fit within the limit of %d vars.\n",
                        static_cast<int>(word_length), word, k + 1, limits_.max_vars);
        }
        clause_.add(static_cast<int>(number.magnitude()), number.value < 0 ? 0 : 1);
      }
      if (number.value == 0) ended = true;  // the empty clause: the line's only word
    }
    if (!ended) {
      return refuse("Line %lld of '%s' does not end with 0: write each clause on one line, ended by 0.\n", line_number_,
                    path_);
    }
    return !clause_.full();
  }

  InputFile& formula_;
  ClauseCheck& check_;
  const Limits& limits_;
  const char* path_;            // the formula file, for messages
  const bool part_;             // a part's reader, beside the file's
  long long line_number_ = 0;   // of the line last read
  int read_ = 0;                // clause lines read
  bool at_percent_ = false;     // the reading stopped at a '%' line
  bool refused_ = false;        // a part's reader refused a line
  ClauseBuffer clause_;         // the clause line being read
  KernelRest rest_;
  // The file's reader's: the parts of a large plain file, and what reading
  // each beside it found.
  FileParts* parts_ = nullptr;
  PartReads* part_reads_ = nullptr;
};

}  // namespace

void read_formula(InputFile& formula, ClauseCheck& check) { FormulaReader(formula, check).read(); }
