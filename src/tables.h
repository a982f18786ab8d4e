// The problem tables of a run. The answer is read first: each value taken goes
// into the value listing, in the order taken, and from the listing the
// assignment table is made. The formula is read after it, each clause checked
// as its line is read: only the clauses left unsatisfied are kept, for the
// report. So the memory of a run grows with the values taken and the clauses
// reported, not with the formula. Running out of memory is decided here, where
// the tables grow; the readers above only append.
#pragma once

#include <cstddef>
#include <cstdint>

#include "program_limits.h"

extern int vars;     // variable count declared in the header; at most MAX_VARS
extern int clauses;  // clause count declared in the header; at most MAX_CLAUSES

// ---- The value listing and the assignment table ----

// Starts an empty listing for the answer file `name` (named in the
// out-of-memory messages).
void start_listing(const char* name);

// Holds the token that labels the listing (the first word of a first value
// line that begins with "v"); the listing has no header without one.
void set_listing_label(const char* token, std::size_t length);

// Takes a value, 1 (true) or 0 (false), for `variable` (0 to MAX_VARS; 0 names
// no variable, but is listed): appended to the listing. Where the listing
// cannot grow, the fault is held (faults.h) and no further value is taken.
inline void take_value(int variable, int value);

// A line of the answer begins (lines counted from 1, every line of the file):
// the values taken after it are that line's, named where the answer gives a
// variable both values.
void next_answer_line();

// Room at the listing's end for at least `values` entries ((variable << 1) |
// value) and `lines` lines' counts of them, for a reader that takes many at once
// (the value kernel). False where it cannot be had: the fault is held.
struct ListingRoom {
  std::uint32_t* values;
  std::uint32_t* line_values;
};
bool listing_room(std::size_t values, std::size_t lines, ListingRoom& room);

// Takes the `values` entries written in the room. Where `lines` is 0 they go
// on with the line being read; else they are those of `lines` whole lines,
// each of which begins (as next_answer_line) with the count of its entries in
// line_values.
void take_listed(std::size_t values, std::size_t lines);

// A value of the listing.
struct ListedValue {
  int variable;
  int value;
};

// The listing: its label (nullptr when there is none) and its values, in the
// order taken.
const char* listing_label(std::size_t& length);
std::size_t listed_values();
inline ListedValue listed_value(std::size_t i);

// The assignment table, made from the listing once the answer is read: a bit
// per variable (bit v & 31 of assgn[v >> 5]; 1: true). An answer that gives a
// variable both values is refused: the fault is held, naming the variable and
// the two lines. A variable that the answer never names is false, and so is
// variable 0, whatever the answer wrote for it: a literal of variable 0 is
// never true. The table holds bits up to assignment_end, where
// the answer's variables end or they grow sparse; assignment_end's own bit is
// 0. The few variables beyond it that the answer makes true (a name such as
// 2147483647 among few others) stand in a sorted list of their own.
extern std::uint32_t* assgn;
extern std::uint32_t assignment_end;
extern bool true_beyond_end;  // some variable beyond assignment_end is true

void make_assignment_table();

// Whether the assignment makes `variable` (0 to MAX_VARS) true.
bool is_true_beyond_end(int variable);
inline bool is_true(int variable) {
  if (static_cast<std::uint32_t>(variable) < assignment_end) [[likely]] {
    return (assgn[static_cast<std::uint32_t>(variable) >> 5] >> (variable & 31) & 1) != 0;
  }
  return true_beyond_end && is_true_beyond_end(variable);
}

// ---- Clauses: the one handed from the reader to the checker, and those kept ----

// A clause of the formula: its literals' variable numbers and polarities (1
// positive, 0 negative). A literal is true where its variable's value equals
// its polarity.
struct Clause {
  const int* variables;
  const int* polarities;
  int count;
};

// Starts an empty store of unsatisfied clauses, for the formula file `name`
// (named in the out-of-memory message).
void start_clause_store(const char* name);

// Room for the next clause: the reader writes its literals there, from
// variables[0] and polarities[0] on, and hands it to the checker, which keeps
// it (keep_clause) or leaves the room to the next clause.
struct ClauseRoom {
  int* variables;
  int* polarities;
  std::size_t room;  // literals that fit
};
// Room for at least `count` literals. Asked again for more, it keeps what was
// written in it, but may move: its pointers are to be taken again.
ClauseRoom clause_room(std::size_t count);

// Keeps the clause written in the room, numbered `number` in the report.
void keep_clause(int count, int number);

// The clauses kept, in the order kept, each with its number.
struct KeptClause {
  Clause clause;
  int number;
};
class KeptClauses {
 public:
  class Iterator {
   public:
    Iterator(int index, std::size_t first) : index_(index), first_(first) {}
    KeptClause operator*() const;
    Iterator& operator++();
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    int index_;
    std::size_t first_;  // where the clause's literals begin
  };
  Iterator begin() const;
  Iterator end() const;
  int size() const;
};
inline KeptClauses kept_clauses() { return {}; }

// Frees every table and empties them: for a harness that runs the program
// several times in one process. The program itself never frees them.
void clear_tables();

namespace detail {
extern std::uint32_t* listing;  // (variable << 1) | value, in the order taken
extern std::size_t listing_size;
extern std::size_t listing_capacity;
// Entries that may be written before the listing must grow: its capacity, or
// its size where it takes no further value.
extern std::size_t listing_limit;
extern std::uint32_t largest_taken;
// take_value where the listing is full (or takes no more).
void take_value_beyond(int variable, int value);
}  // namespace detail

inline void take_value(int variable, int value) {
  if (detail::listing_size == detail::listing_limit) [[unlikely]] {
    detail::take_value_beyond(variable, value);
    return;
  }
  const auto v = static_cast<std::uint32_t>(variable);
  detail::listing[detail::listing_size++] = v << 1 | static_cast<std::uint32_t>(value != 0);
  if (v > detail::largest_taken) detail::largest_taken = v;
}

inline ListedValue listed_value(std::size_t i) {
  const std::uint32_t entry = detail::listing[i];
  return {static_cast<int>(entry >> 1), static_cast<int>(entry & 1)};
}
