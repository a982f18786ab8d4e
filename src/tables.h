// The problem tables of a check. An answer is read first: each value taken
// goes into its value listing, in the order taken, and its assignment table
// is made as the listing grows. The formula is read after it, each clause
// checked as its line is read: only the clauses left unsatisfied are kept, for
// the report. So the memory of a check grows with the values taken and the
// clauses reported, not with the formula. Running out of memory is decided
// here, where the tables grow; the readers above only append.
#pragma once

#include <cstddef>
#include <cstdint>

#include "faults.h"
#include "program_limits.h"

// ---- One answer: its value listing and its assignment table ----

// Room at the listing's end for at least the values and lines asked for, for
// a reader that takes many at once (the value kernel): entries ((variable <<
// 1) | value) and each line's count of them.
struct ListingRoom {
  std::uint32_t* values;
  std::uint32_t* line_values;
};

class Answer {
 public:
  // Whether the listing is kept for the report (satvet), or each value only
  // set in the assignment table as it comes (satvet-many's summary, which
  // holds many answers at once).
  enum class Listing { kept, dropped };

  // An empty answer of the file `name` (named in its messages), read with
  // `limits`.
  Answer(const char* name, const Limits& limits, Listing listing = Listing::kept);
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer();

  const char* name;
  const Limits& limits;
  // The answer's fault, held until the formula has been read (a refusal, a
  // fault of its file, running out of memory).
  HeldFault fault;

  // ---- The listing, as the reader fills it ----

  // Holds the token that labels the listing (the first word of a first value
  // line that begins with "v"); the listing has no header without one.
  void set_label(const char* token, std::size_t length);

  // Takes a value, 1 (true) or 0 (false), for `variable` (0 to the limit; 0
  // names no variable, but is listed): appended to the listing. Where the
  // listing cannot grow, the fault is held and no further value is taken.
  void take_value(int variable, int value) {
    if (size_ == limit_) [[unlikely]] {
      take_value_beyond(variable, value);
      return;
    }
    const auto v = static_cast<std::uint32_t>(variable);
    entries_[size_++] = v << 1 | static_cast<std::uint32_t>(value != 0);
    if (v > largest_) largest_ = v;
  }

  // A line of the answer begins (lines counted from 1, every line of the
  // file): the values taken after it are that line's, named where the answer
  // gives a variable both values.
  void next_line();

  // Room for at least `values` entries and `lines` lines' counts. False where
  // it cannot be had: the fault is held.
  bool room(std::size_t values, std::size_t lines, ListingRoom& room);

  // Takes the `values` entries written in the room. Where `lines` is 0 they go
  // on with the line being read; else they are those of `lines` whole lines,
  // each of which begins (as next_line) with the count of its entries in
  // line_values.
  void take_listed(std::size_t values, std::size_t lines);

  // ---- The listing, as the report writes it ----

  // Its label (nullptr when there is none).
  const char* label(std::size_t& length) const {
    length = label_length_;
    return label_;
  }
  // Whether the listing is kept (else only the table is made).
  bool keeps_listing() const { return listing_ == Listing::kept; }
  // Its entries, in the order taken: (variable << 1) | value.
  std::size_t listed() const { return size_; }
  const std::uint32_t* entries() const { return entries_; }

  // ---- The assignment table ----

  // Makes the assignment table, once the answer is read: a bit per variable
  // (bit v & 31 of assgn[v >> 5]; 1: true). An answer that gives a variable
  // both values is refused: the fault is held, naming the variable and the two
  // lines. A variable that the answer never names is false, and so is variable
  // 0, whatever the answer wrote for it: a literal of variable 0 is never true.
  // The table holds bits up to assignment_end, where the answer's variables
  // end or they grow sparse; assignment_end's own bit is 0. The few variables
  // beyond it that the answer makes true (a name such as 2147483647 among few
  // others) stand in a sorted list of their own.
  void make_table();

  // Where the listing is dropped: the table could not be made without it
  // (the answer's variables grow sparse, or it gives one both values, whose
  // lines the message names). The answer is to be read again, its listing
  // kept.
  bool needs_listing() const { return needs_listing_; }

  std::uint32_t* assgn = nullptr;
  std::uint32_t assignment_end = 0;
  bool true_beyond_end = false;  // some variable beyond assignment_end is true

  // Whether the assignment makes `variable` (0 to the limit) true.
  bool is_true(int variable) const {
    if (static_cast<std::uint32_t>(variable) < assignment_end) [[likely]] {
      return (assgn[static_cast<std::uint32_t>(variable) >> 5] >> (variable & 31) & 1) != 0;
    }
    return true_beyond_end && is_true_beyond_end(variable);
  }

 private:
  void take_value_beyond(int variable, int value);
  bool is_true_beyond_end(int variable) const;
  void stop_listing();
  void table_new_values();
  void stop_growing();
  std::uint32_t table_end() const;
  long long line_of(std::size_t index) const;
  std::size_t first_contradiction(std::uint32_t end) const;
  std::size_t finish_table(std::uint32_t* bits, std::uint32_t* falses, std::size_t words, std::uint32_t end);
  void refuse_both_values(std::size_t later);

  const Listing listing_;
  // The entries: (variable << 1) | value, in the order taken (where the
  // listing is dropped, those not yet set in the table).
  std::uint32_t* entries_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // Entries that may be written before the listing must grow: its capacity,
  // or its size where it takes no further value.
  std::size_t limit_ = 0;
  bool full_ = false;  // the listing could not grow: no further value is taken
  std::uint32_t largest_ = 0;
  std::size_t dropped_ = 0;  // values set in the table and dropped from the listing
  char* label_ = nullptr;
  std::size_t label_length_ = 0;
  // The values each line of the answer gave, line by line from line 1 (the
  // line being read is not there yet), and where the listing stood when it
  // began; the counts that a reader of many values at once hands over.
  std::uint32_t* line_counts_ = nullptr;
  std::size_t line_counts_size_ = 0;
  std::size_t line_counts_capacity_ = 0;
  long long lines_started_ = 0;
  std::size_t line_start_ = 0;
  std::uint32_t* line_scratch_ = nullptr;
  std::size_t line_scratch_capacity_ = 0;
  // The table made as the listing grows, while its values are fresh in the
  // cache: its two tables (the variables made true, those made false) of
  // variables 0 to capacity - 1, in whole words of 64, and the entries set in
  // them; whole while they hold every value so far (not where the answer's
  // variables grow sparse: the table is then made at the end).
  std::uint32_t* growing_trues_ = nullptr;
  std::uint32_t* growing_falses_ = nullptr;
  std::size_t growing_capacity_ = 0;
  std::size_t tabled_ = 0;
  bool growing_whole_ = true;
  bool needs_listing_ = false;
  // Variables beyond assignment_end that the answer makes true, ascending.
  std::uint32_t* beyond_end_ = nullptr;
  std::size_t beyond_end_size_ = 0;
};

// ---- Clauses: the one handed from the reader to the checker, and those kept ----

// A clause of the formula: its literals' variable numbers and polarities (1
// positive, 0 negative). A literal is true where its variable's value equals
// its polarity.
struct Clause {
  const int* variables;
  const int* polarities;
  int count;
};

// A clause kept for the report, with its number there.
struct KeptClause {
  Clause clause;
  int number;
};

// The clauses kept for the report (`form`, `sgn` and `lic`, each clause's
// literals after the one before's), each with its number.
class ClauseStore {
 public:
  // An empty store for the formula file `name` (named in the out-of-memory
  // message).
  explicit ClauseStore(const char* name) : name_(name) {}
  ClauseStore(const ClauseStore&) = delete;
  ClauseStore& operator=(const ClauseStore&) = delete;
  ~ClauseStore();

  // Keeps a copy of the clause, numbered `number` in the report. Running out
  // of memory ends the check with a message.
  void keep(const Clause& clause, int number);

  // Where the store is a part's (a part of the formula read beside the check,
  // which reads the part again where this happens): running out of memory
  // ends no check, but the store keeps no further clause and says so.
  void keep_within_memory() { within_memory_ = true; }
  bool full() const { return full_; }

  // Appends the clauses that `later` keeps (a part's, read after these), their
  // numbers raised by `after`, and empties it. Running out of memory ends the
  // check with a message.
  void take(ClauseStore& later, int after);

  // The clauses kept, in the order kept.
  class Iterator {
   public:
    Iterator(const ClauseStore& store, int index, std::size_t first) : store_(store), index_(index), first_(first) {}
    KeptClause operator*() const;
    Iterator& operator++();
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const ClauseStore& store_;
    int index_;
    std::size_t first_;  // where the clause's literals begin
  };
  Iterator begin() const { return {*this, 0, 0}; }
  Iterator end() const { return {*this, kept_, kept_literals_}; }
  int size() const { return kept_; }

 private:
  bool grow(std::size_t literals, int clauses);
  void out_of_memory();
  void release();

  const char* name_;
  bool within_memory_ = false;
  bool full_ = false;
  int* form = nullptr;  // variable numbers of the kept clauses' literals, one clause after another
  int* sgn = nullptr;   // their polarities
  int* lic = nullptr;   // literal count of each kept clause
  int* numbers_ = nullptr;  // number of each kept clause in the report
  int kept_ = 0;            // entries of lic and numbers in use
  std::size_t kept_literals_ = 0;  // entries of form and sgn in use
  std::size_t literal_capacity_ = 0;
  int clause_capacity_ = 0;
};

// A growing buffer of a clause's literals, which the formula reader writes a
// line's into before it hands the clause over.
class ClauseBuffer {
 public:
  explicit ClauseBuffer(const char* name) : name_(name) {}
  ClauseBuffer(const ClauseBuffer&) = delete;
  ClauseBuffer& operator=(const ClauseBuffer&) = delete;
  ~ClauseBuffer();

  // Appends a literal. Running out of memory ends the check with a message.
  void add(int variable, int polarity) {
    if (count_ == capacity_) [[unlikely]] {
      if (!grow()) return;
    }
    variables_[count_] = variable;
    polarities_[count_] = polarity;
    ++count_;
  }
  int count() const { return static_cast<int>(count_); }
  void clear() { count_ = 0; }
  Clause clause() const { return Clause{variables_, polarities_, static_cast<int>(count_)}; }

  // As ClauseStore's: where the buffer is a part's reader's, running out of
  // memory ends no check, but the buffer takes no further literal and says so.
  void keep_within_memory() { within_memory_ = true; }
  bool full() const { return full_; }

 private:
  bool grow();

  const char* name_;  // the formula file
  bool within_memory_ = false;
  bool full_ = false;
  int* variables_ = nullptr;
  int* polarities_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};
