// The tables' memory: an answer's value listing and the assignment table
// made from it, the store of unsatisfied clauses and the buffer of a clause,
// each grown as it fills.
#include "tables.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Eight values in order at once, where the processor has SSE2 (every x86-64).
#if !defined(SATVET_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define SATVET_TABLE_SSE2 1
#endif

namespace {

// Each growth takes half as much again. Where the C library moves a large
// block by remapping its pages (glibc does), growing costs no copy whatever
// the factor, so the factor only sets how much address space lies reserved
// beyond the entries: at most a third of the table, untouched and so never
// resident.
std::size_t grown(std::size_t capacity, std::size_t first) {
  return capacity < first ? first : capacity + capacity / 2;
}

// realloc for a table of `count` entries of `size` bytes: nullptr when it
// cannot be had, the table then staying as it was.
template <typename T>
T* resized(T* table, std::size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(std::realloc(table, count * sizeof(T)));
}

// Grows two tables that run side by side, entry for entry, to `count` entries
// each. False when either cannot be had: each keeps its entries, the one grown
// already its larger room.
template <typename T>
bool resize_both(T*& first, T*& second, std::size_t count) {
  T* grown_first = resized(first, count);
  if (grown_first == nullptr) return false;
  first = grown_first;
  T* grown_second = resized(second, count);
  if (grown_second == nullptr) return false;
  second = grown_second;
  return true;
}

// Where a table first lives: small enough that a tiny answer or report costs
// nothing.
constexpr std::size_t FIRST_LITERALS = 4096;
constexpr std::size_t FIRST_CLAUSES = 1024;
constexpr std::size_t FIRST_VALUES = 4096;

// Room for `count` more entries of `table` (which holds `size` of `capacity`).
// False where it cannot be had.
bool make_room(std::uint32_t*& table, std::size_t size, std::size_t& capacity, std::size_t count) {
  if (capacity - size >= count) return true;
  if (count > SIZE_MAX / 2 - size) return false;
  std::size_t wanted = grown(capacity, FIRST_VALUES);
  if (wanted < size + count) wanted = size + count;
  std::uint32_t* more = resized(table, wanted);
  if (more == nullptr) return false;
  table = more;
  capacity = wanted;
  return true;
}

// The bits of the table of true variables and of false ones (bit v & 31 of
// word v >> 5), set a word of 64 variables at a time: the words being set are
// held until a variable of another word comes, so that values in order (as
// answers mostly give them) cost no load or store each, and no branch on the
// value.
class TableWords {
 public:
  TableWords(std::uint32_t* trues, std::uint32_t* falses)
      : trues_(reinterpret_cast<unsigned char*>(trues)), falses_(reinterpret_cast<unsigned char*>(falses)) {
    load();
  }
  TableWords(const TableWords&) = delete;
  TableWords& operator=(const TableWords&) = delete;
  ~TableWords() { store(); }

  // Sets the bit of a listing entry's variable in the table of its value.
  // Returns 1 for a variable at or beyond `end`, which is not set.
  std::size_t set(std::uint32_t entry, std::uint32_t end) {
    const std::uint32_t v = entry >> 1;
    if (v >= end) [[unlikely]] return 1;
    hold(v >> 6);
    const std::uint64_t bit = std::uint64_t{1} << (v & 63);
    const std::uint64_t value = entry & 1;
    true_bits_ |= bit & (0 - value);
    false_bits_ |= bit & (value - 1);
    return 0;
  }

  // Sets the bits of variables v to v + 7, below the end: true where bit i of
  // `values` is set, else false.
  void set_eight(std::uint32_t v, std::uint64_t values) {
    const unsigned at = v & 63;
    hold(v >> 6);
    true_bits_ |= values << at;
    false_bits_ |= (~values & 0xFF) << at;
    if (at > 56) {
      hold(word_ + 1);
      true_bits_ |= values >> (64 - at);
      false_bits_ |= (~values & 0xFF) >> (64 - at);
    }
  }

 private:
  void hold(std::size_t word) {
    if (word == word_) return;
    store();
    word_ = word;
    load();
  }
  void load() {
    std::memcpy(&true_bits_, trues_ + 8 * word_, sizeof true_bits_);
    std::memcpy(&false_bits_, falses_ + 8 * word_, sizeof false_bits_);
  }
  void store() {
    std::memcpy(trues_ + 8 * word_, &true_bits_, sizeof true_bits_);
    std::memcpy(falses_ + 8 * word_, &false_bits_, sizeof false_bits_);
  }

  unsigned char* trues_;
  unsigned char* falses_;
  std::size_t word_ = 0;
  std::uint64_t true_bits_ = 0, false_bits_ = 0;
};

// Sets the bits of the values listing[from, to) below `end` in the tables of
// true variables and of false ones; returns how many values lie beyond.
std::size_t set_values(const std::uint32_t* listing, std::uint32_t* trues, std::uint32_t* falses, std::size_t from,
                       std::size_t to, std::uint32_t end) {
  std::size_t beyond = 0;
  TableWords words(trues, falses);
  std::size_t i = from;
#if defined(SATVET_TABLE_SSE2)
  // Answers mostly give their variables in order: eight values of variables
  // v to v + 7 are set at once.
  const __m128i first_four = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i next_four = _mm_setr_epi32(4, 5, 6, 7);
  for (; i + 8 <= to; i += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(listing + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(listing + i + 4));
    const std::uint32_t v = listing[i] >> 1;
    const __m128i start = _mm_set1_epi32(static_cast<int>(v));
    const __m128i in_order = _mm_and_si128(_mm_cmpeq_epi32(_mm_sub_epi32(_mm_srli_epi32(low, 1), first_four), start),
                                           _mm_cmpeq_epi32(_mm_sub_epi32(_mm_srli_epi32(high, 1), next_four), start));
    if (_mm_movemask_epi8(in_order) == 0xFFFF && v < end && end - v >= 8) {
      const auto values = static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(low, 31))) |
                                                     _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(high, 31))) << 4);
      words.set_eight(v, values);
    } else {
      for (std::size_t j = i; j < i + 8; ++j) beyond += words.set(listing[j], end);
    }
  }
#endif
  for (; i < to; ++i) beyond += words.set(listing[i], end);
  return beyond;
}

// A value beyond the table's end, and where the listing holds it.
struct FarValue {
  std::uint32_t entry;
  std::size_t index;
};

// A table of no variable: its one word, the end's, holds 0.
std::uint32_t no_variable;

// Where the listing is dropped, its values are set in the table once this
// many have come.
constexpr std::size_t DROPPED_AT_ONCE = std::size_t{1} << 16;

}  // namespace

// ---- The listing ----

Answer::Answer(const char* answer_name, const Limits& answer_limits, Listing listing)
    : name(answer_name), limits(answer_limits), listing_(listing) {}

Answer::~Answer() {
  std::free(entries_);
  std::free(label_);
  std::free(line_counts_);
  std::free(line_scratch_);
  std::free(growing_trues_);
  std::free(growing_falses_);
  if (assgn != &no_variable) std::free(assgn);
  std::free(beyond_end_);
}

// The listing takes no further value: the fault is held.
void Answer::stop_listing() {
  fault.hold("Out of memory storing the value listing of '%s' (%llu values stored)\n", name,
             static_cast<unsigned long long>(dropped_ + size_));
  full_ = true;
  limit_ = size_;
}

void Answer::set_label(const char* token, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return stop_listing();
  std::memcpy(copy, token, length);
  copy[length] = '\0';
  std::free(label_);
  label_ = copy;
  label_length_ = length;
}

void Answer::take_value_beyond(int variable, int value) {
  if (full_) return;
  if (listing_ == Listing::dropped && size_ >= DROPPED_AT_ONCE) table_new_values();
  if (!make_room(entries_, size_, capacity_, 1)) return stop_listing();
  limit_ = capacity_;
  take_value(variable, value);
}

void Answer::next_line() {
  if (full_ || listing_ == Listing::dropped) return;
  if (lines_started_ > 0) {
    if (!make_room(line_counts_, line_counts_size_, line_counts_capacity_, 1)) return stop_listing();
    line_counts_[line_counts_size_++] = static_cast<std::uint32_t>(size_ - line_start_);
  }
  line_start_ = size_;
  ++lines_started_;
}

bool Answer::room(std::size_t values, std::size_t lines, ListingRoom& room) {
  if (full_) return false;
  if (!make_room(entries_, size_, capacity_, values) || !make_room(line_scratch_, 0, line_scratch_capacity_, lines)) {
    stop_listing();
    return false;
  }
  limit_ = capacity_;
  room = ListingRoom{entries_ + size_, line_scratch_};
  return true;
}

void Answer::take_listed(std::size_t values, std::size_t lines) {
  std::uint32_t largest = 0;
  for (std::size_t i = size_; i < size_ + values; ++i) largest = std::max(largest, entries_[i] >> 1);
  if (largest > largest_) largest_ = largest;
  if (lines == 0 || listing_ == Listing::dropped) {
    size_ += values;
  } else {
    if (!make_room(line_counts_, line_counts_size_, line_counts_capacity_, lines)) return stop_listing();
    for (std::size_t k = 0; k < lines; ++k) {
      if (lines_started_ > 0) line_counts_[line_counts_size_++] = static_cast<std::uint32_t>(size_ - line_start_);
      line_start_ = size_;
      ++lines_started_;
      size_ += line_scratch_[k];
    }
  }
  table_new_values();
}

// ---- The assignment table ----

void Answer::stop_growing() {
  std::free(growing_trues_);
  std::free(growing_falses_);
  growing_trues_ = growing_falses_ = nullptr;
  growing_capacity_ = 0;
  growing_whole_ = false;
  if (listing_ == Listing::dropped) needs_listing_ = true;
}

// Sets the values listed since the last call in the growing table (and,
// where the listing is dropped, drops them).
void Answer::table_new_values() {
  if (growing_whole_ && tabled_ < size_) {
    if (largest_ >= growing_capacity_) {
      // Grown as the table at the end would be: only while the variables are dense.
      const std::uint64_t dense = std::uint64_t{64} * (dropped_ + size_) + (std::uint64_t{1} << 25);
      std::size_t capacity = growing_capacity_ < 4096 ? 4096 : 2 * growing_capacity_;
      while (capacity <= largest_) capacity *= 2;
      // (Two words past the capacity: the end itself may equal it, and the
      // table is read in whole pairs of words.)
      const std::size_t words = capacity / 32 + 2, before = growing_capacity_ / 32;
      std::uint32_t* trues = largest_ < dense ? resized(growing_trues_, words) : nullptr;
      if (trues != nullptr) growing_trues_ = trues;
      std::uint32_t* falses = trues != nullptr ? resized(growing_falses_, words) : nullptr;
      if (falses != nullptr) growing_falses_ = falses;
      if (falses == nullptr) {
        stop_growing();
      } else {
        std::memset(growing_trues_ + before, 0, (words - before) * sizeof(std::uint32_t));
        std::memset(growing_falses_ + before, 0, (words - before) * sizeof(std::uint32_t));
        growing_capacity_ = capacity;
      }
    }
    if (growing_whole_) {
      set_values(entries_, growing_trues_, growing_falses_, tabled_, size_, static_cast<std::uint32_t>(growing_capacity_));
      tabled_ = size_;
    }
  }
  if (listing_ == Listing::dropped) {
    dropped_ += size_;
    size_ = 0;
    tabled_ = 0;
  }
}

// The bits of the assignment table, for variables below `end`: as dense as the
// answer's variables are. A table for all variables up to the largest taken
// costs a bit each; where that is more than a few MB beyond 8 bytes for each
// value taken, the table ends earlier and the rest are listed.
std::uint32_t Answer::table_end() const {
  const std::uint64_t dense = std::uint64_t{64} * (dropped_ + size_) + (std::uint64_t{1} << 25);
  const std::uint64_t all = std::uint64_t{largest_} + 1;
  return static_cast<std::uint32_t>(all < dense ? all : dense);
}

// The line of listing entry `index`, from the values each line gave.
long long Answer::line_of(std::size_t index) const {
  std::size_t before = 0;
  for (std::size_t k = 0; k < line_counts_size_; ++k) {
    before += line_counts_[k];
    if (index < before) return static_cast<long long>(k) + 1;
  }
  return lines_started_;
}

// Refuses the answer for giving the variable of listing entry `later` the
// other value than its earlier entries.
void Answer::refuse_both_values(std::size_t later) {
  const std::uint32_t variable = entries_[later] >> 1;
  std::size_t earlier = 0;
  while ((entries_[earlier] >> 1) != variable) ++earlier;
  const char* first_sign = (entries_[earlier] & 1) != 0 ? "" : "-";
  const char* later_sign = (entries_[later] & 1) != 0 ? "" : "-";
  fault.hold("'%s' gives variable %u both values: %s%u on line %lld and %s%u on line %lld. An answer gives each "
             "variable one value.\n",
             name, variable, first_sign, variable, line_of(earlier), later_sign, variable, line_of(later));
}

// The first value in the listing, among the variables below `end`, that
// contradicts an earlier one of its variable; SIZE_MAX where there is none or
// its table cannot be had.
std::size_t Answer::first_contradiction(std::uint32_t end) const {
  auto* values = static_cast<std::uint32_t*>(std::calloc(end / 32 + 1, sizeof(std::uint32_t)));
  auto* named = static_cast<std::uint32_t*>(std::calloc(end / 32 + 1, sizeof(std::uint32_t)));
  std::size_t found = SIZE_MAX;
  for (std::size_t i = 0; values != nullptr && named != nullptr && i < size_; ++i) {
    const std::uint32_t v = entries_[i] >> 1;
    if (v == 0 || v >= end) continue;
    const std::uint32_t bit = std::uint32_t{1} << (v & 31);
    const std::uint32_t value = (entries_[i] & 1) << (v & 31);
    if ((named[v >> 5] & bit) != 0 && ((values[v >> 5] ^ value) & bit) != 0) {
      found = i;
      break;
    }
    named[v >> 5] |= bit;
    values[v >> 5] |= value;
  }
  std::free(values);
  std::free(named);
  return found;
}

// Makes `bits` (the true variables) the assignment table of variables 0 to
// end - 1, its words beyond it 0, and frees `falses` (the false ones), after
// looking for a variable in both. Returns the listing entry of the first
// contradiction, or SIZE_MAX.
std::size_t Answer::finish_table(std::uint32_t* bits, std::uint32_t* falses, std::size_t words, std::uint32_t end) {
  // Variable 0 is never true, nor given a value.
  bits[0] &= ~std::uint32_t{1};
  falses[0] &= ~std::uint32_t{1};
  bool both = false;
  for (std::size_t w = 0; w < words; ++w) both |= (bits[w] & falses[w]) != 0;
  std::free(falses);
  assgn = bits;
  assignment_end = end;
  if (!both) return SIZE_MAX;
  // Its lines are named from the listing.
  if (listing_ == Listing::dropped) {
    needs_listing_ = true;
    return SIZE_MAX;
  }
  return first_contradiction(end);
}

void Answer::make_table() {
  table_new_values();
  const std::uint32_t end = table_end();
  const std::size_t words = end / 32 + 1;
  if (growing_whole_ && growing_capacity_ >= end) {
    // Every value is in the growing table, below its end.
    std::uint32_t* bits = growing_trues_;
    std::uint32_t* falses = growing_falses_;
    growing_trues_ = growing_falses_ = nullptr;
    growing_capacity_ = 0;
    const std::size_t contradiction = finish_table(bits, falses, words, end);
    if (contradiction != SIZE_MAX) refuse_both_values(contradiction);
    return;
  }
  stop_growing();
  if (needs_listing_) {
    // The values are gone: the answer is to be read again.
    assgn = &no_variable;
    assignment_end = 0;
    return;
  }
  // (Whole words of 64 variables.)
  const std::size_t allocated = 2 * (end / 64 + 1);
  auto* bits = static_cast<std::uint32_t*>(std::calloc(allocated, sizeof(std::uint32_t)));
  auto* falses = static_cast<std::uint32_t*>(std::calloc(allocated, sizeof(std::uint32_t)));
  if (bits == nullptr || falses == nullptr) {
    std::free(bits);
    std::free(falses);
    fault.hold("Out of memory storing the assignment table of '%s' (variables 0 to %u)\n", name, end - 1);
    assgn = &no_variable;
    assignment_end = 0;
    return;
  }
  // A bit for each variable that the answer makes true, and one for each that
  // it makes false: a variable with both is given both values.
  const std::size_t beyond = set_values(entries_, bits, falses, 0, size_, end);
  std::size_t contradiction = finish_table(bits, falses, words, end);
  if (beyond > 0) {
    auto* far = static_cast<FarValue*>(std::malloc(beyond * sizeof(FarValue)));
    std::uint32_t* trues = resized(beyond_end_, beyond);
    if (far == nullptr || trues == nullptr) {
      std::free(far);
      fault.hold("Out of memory storing the assignment table of '%s' (%llu values beyond variable %u)\n", name,
                 static_cast<unsigned long long>(beyond), static_cast<unsigned>(end));
      return;
    }
    beyond_end_ = trues;
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if ((entries_[i] >> 1) >= end) far[n++] = FarValue{entries_[i], i};
    }
    // By variable, each variable's values in the order taken.
    std::stable_sort(far, far + n, [](const FarValue& a, const FarValue& b) { return (a.entry >> 1) < (b.entry >> 1); });
    std::size_t true_count = 0;
    for (std::size_t first = 0; first < n;) {
      std::size_t next = first + 1;
      for (; next < n && (far[next].entry >> 1) == (far[first].entry >> 1); ++next) {
        if (far[next].entry != far[first].entry && far[next].index < contradiction) contradiction = far[next].index;
      }
      if ((far[first].entry & 1) != 0) trues[true_count++] = far[first].entry >> 1;
      first = next;
    }
    std::free(far);
    beyond_end_size_ = true_count;
    true_beyond_end = true_count > 0;
  }
  if (contradiction != SIZE_MAX) refuse_both_values(contradiction);
}

bool Answer::is_true_beyond_end(int variable) const {
  return std::binary_search(beyond_end_, beyond_end_ + beyond_end_size_, static_cast<std::uint32_t>(variable));
}

// ---- The clauses kept ----

ClauseStore::~ClauseStore() { release(); }

void ClauseStore::release() {
  std::free(form);
  std::free(sgn);
  std::free(lic);
  std::free(numbers_);
  form = sgn = lic = numbers_ = nullptr;
  kept_ = clause_capacity_ = 0;
  kept_literals_ = literal_capacity_ = 0;
}

void ClauseStore::out_of_memory() {
  if (within_memory_) {
    full_ = true;
    return;
  }
  fatal("Out of memory storing the unsatisfied clauses of '%s' for the report (%d stored)\n", name_, kept_);
}

void ClauseStore::take(ClauseStore& later, int after) {
  if (later.kept_ == 0) return;
  if (!grow(later.kept_literals_, later.kept_)) return;
  std::memcpy(form + kept_literals_, later.form, later.kept_literals_ * sizeof(int));
  std::memcpy(sgn + kept_literals_, later.sgn, later.kept_literals_ * sizeof(int));
  std::memcpy(lic + kept_, later.lic, static_cast<std::size_t>(later.kept_) * sizeof(int));
  for (int i = 0; i < later.kept_; ++i) numbers_[kept_ + i] = later.numbers_[i] + after;
  kept_ += later.kept_;
  kept_literals_ += later.kept_literals_;
  // Its memory given back at once: the report's clauses are held once.
  later.release();
}

// Room for `literals` more literals and `clauses` more clauses. False, with
// the store full, where a part's store cannot have it; any other store ends
// the check.
bool ClauseStore::grow(std::size_t literals, int clauses) {
  if (full_) return false;
  if (literal_capacity_ - kept_literals_ < literals) {
    std::size_t capacity = grown(literal_capacity_, FIRST_LITERALS);
    if (capacity < kept_literals_ + literals) capacity = kept_literals_ + literals;
    if (literals > SIZE_MAX - kept_literals_ || !resize_both(form, sgn, capacity)) out_of_memory();
    if (full_) return false;
    literal_capacity_ = capacity;
  }
  if (clause_capacity_ - kept_ < clauses) {
    // Clauses are counted in an int.
    std::size_t capacity = grown(static_cast<std::size_t>(clause_capacity_), FIRST_CLAUSES);
    if (capacity < static_cast<std::size_t>(kept_) + static_cast<std::size_t>(clauses)) {
      capacity = static_cast<std::size_t>(kept_) + static_cast<std::size_t>(clauses);
    }
    if (capacity > INT_MAX) capacity = INT_MAX;
    if (clauses > INT_MAX - kept_ || !resize_both(lic, numbers_, capacity)) out_of_memory();
    if (full_) return false;
    clause_capacity_ = static_cast<int>(capacity);
  }
  return true;
}

void ClauseStore::keep(const Clause& clause, int number) {
  const auto count = static_cast<std::size_t>(clause.count);
  if ((literal_capacity_ - kept_literals_ < count || kept_ == clause_capacity_) && !grow(count, 1)) return;
  std::memcpy(form + kept_literals_, clause.variables, count * sizeof(int));
  std::memcpy(sgn + kept_literals_, clause.polarities, count * sizeof(int));
  lic[kept_] = clause.count;
  numbers_[kept_] = number;
  ++kept_;
  kept_literals_ += count;
}

KeptClause ClauseStore::Iterator::operator*() const {
  return {Clause{store_.form + first_, store_.sgn + first_, store_.lic[index_]}, store_.numbers_[index_]};
}

ClauseStore::Iterator& ClauseStore::Iterator::operator++() {
  first_ += static_cast<std::size_t>(store_.lic[index_]);
  ++index_;
  return *this;
}

// ---- The clause being read ----

ClauseBuffer::~ClauseBuffer() {
  std::free(variables_);
  std::free(polarities_);
}

bool ClauseBuffer::grow() {
  const std::size_t capacity = grown(capacity_, FIRST_LITERALS);
  if (full_) return false;
  if (capacity <= capacity_ || !resize_both(variables_, polarities_, capacity)) {
    if (within_memory_) {
      full_ = true;
      return false;
    }
    fatal("Out of memory reading '%s': a clause of more than %llu literals\n", name_,
          static_cast<unsigned long long>(count_));
  }
  capacity_ = capacity;
  return true;
}
