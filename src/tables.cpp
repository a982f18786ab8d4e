// The tables' memory: the value listing, the assignment table made from it, and
// the store of unsatisfied clauses, each grown as it fills.
#include "tables.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "faults.h"

// Eight values in order at once, where the processor has SSE2 (every x86-64).
#if !defined(SATVET_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define SATVET_TABLE_SSE2 1
#endif



int vars;
int clauses;
std::uint32_t* assgn;
std::uint32_t assignment_end;
bool true_beyond_end;

namespace detail {
std::uint32_t* listing;
std::size_t listing_size;
std::size_t listing_capacity;
std::size_t listing_limit;
// The largest variable taken, and how many values: what the assignment table is
// sized by.
std::uint32_t largest_taken;
}  // namespace detail

namespace {

using detail::largest_taken;
using detail::listing;
using detail::listing_capacity;
using detail::listing_limit;
using detail::listing_size;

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

// ---- Listing ----

const char* listing_name = "";  // the answer file
bool listing_full;  // the listing could not grow: no further value is taken
char* label;
std::size_t label_length;

// The values each line of the answer gave, line by line from line 1 (the
// line being read is not there yet), and where the listing stood when it began.
std::uint32_t* line_counts;
std::size_t line_counts_size;
std::size_t line_counts_capacity;
long long lines_started;
std::size_t line_start;
// The counts of lines that a reader of many values at once hands over.
std::uint32_t* line_scratch;
std::size_t line_scratch_capacity;

// Variables beyond assignment_end that the answer makes true, ascending.
std::uint32_t* beyond_end;
std::size_t beyond_end_size;

// ---- Clause store ----

const char* store_name = "";  // the formula file
int* form;                    // variable numbers of the kept clauses' literals, one clause after another
int* sgn;                     // their polarities
int* lic;                     // literal count of each kept clause
int* numbers;                 // number of each kept clause in the report
int kept;                     // entries of lic and numbers in use
std::size_t kept_literals;    // entries of form and sgn in use
std::size_t literal_capacity;
int clause_capacity;
// Where the table first lives: small enough that a tiny formula costs nothing.
constexpr std::size_t FIRST_LITERALS = 4096;
constexpr std::size_t FIRST_CLAUSES = 1024;
constexpr std::size_t FIRST_VALUES = 4096;

[[noreturn]] void out_of_memory() {
  fatal("Out of memory storing the unsatisfied clauses of '%s' for the report (%d stored)\n", store_name, kept);
}

// ---- The table made as the listing grows ----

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
std::size_t set_values(std::uint32_t* trues, std::uint32_t* falses, std::size_t from, std::size_t to,
                       std::uint32_t end) {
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

// The table made as the listing grows, while its values are fresh in the
// cache: its two tables of variables 0 to capacity - 1 (whole words of 64),
// the values in them, and whether they hold every value so far (not where the
// answer's variables grow sparse: the table is then made at the end).
std::uint32_t* growing_trues;
std::uint32_t* growing_falses;
std::size_t growing_capacity;
std::size_t tabled;
bool growing_whole = true;

void stop_growing() {
  std::free(growing_trues);
  std::free(growing_falses);
  growing_trues = growing_falses = nullptr;
  growing_capacity = 0;
  growing_whole = false;
}

// Sets the values listed since the last call in the growing table.
void table_new_values() {
  if (!growing_whole || tabled == listing_size) return;
  if (largest_taken >= growing_capacity) {
    // Grown as the table at the end would be: only while the variables are dense.
    const std::uint64_t dense = std::uint64_t{64} * listing_size + (std::uint64_t{1} << 25);
    if (largest_taken >= dense) return stop_growing();
    std::size_t capacity = growing_capacity < 4096 ? 4096 : 2 * growing_capacity;
    while (capacity <= largest_taken) capacity *= 2;
    const std::size_t words = capacity / 32, before = growing_capacity / 32;
    auto* trues = resized(growing_trues, words);
    if (trues != nullptr) growing_trues = trues;
    auto* falses = resized(growing_falses, words);
    if (falses != nullptr) growing_falses = falses;
    if (trues == nullptr || falses == nullptr) return stop_growing();
    std::memset(growing_trues + before, 0, (words - before) * sizeof(std::uint32_t));
    std::memset(growing_falses + before, 0, (words - before) * sizeof(std::uint32_t));
    growing_capacity = capacity;
  }
  set_values(growing_trues, growing_falses, tabled, listing_size, static_cast<std::uint32_t>(growing_capacity));
  tabled = listing_size;
}

}  // namespace

void start_listing(const char* name) {
  listing_name = name;
  listing_size = 0;
  listing_limit = listing_capacity;
  listing_full = false;
  largest_taken = 0;
  line_counts_size = 0;
  lines_started = 0;
  line_start = 0;
  stop_growing();
  growing_whole = true;
  tabled = 0;
}

namespace {

// The listing takes no further value: the fault is held.
void stop_listing() {
  hold_fault("Out of memory storing the value listing of '%s' (%llu values stored)\n", listing_name,
             static_cast<unsigned long long>(listing_size));
  listing_full = true;
  listing_limit = listing_size;
}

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

}  // namespace

void set_listing_label(const char* token, std::size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return stop_listing();
  std::memcpy(copy, token, length);
  copy[length] = '\0';
  std::free(label);
  label = copy;
  label_length = length;
}

void detail::take_value_beyond(int variable, int value) {
  if (listing_full) return;
  if (!make_room(listing, listing_size, listing_capacity, 1)) return stop_listing();
  listing_limit = listing_capacity;
  take_value(variable, value);
}

void next_answer_line() {
  if (listing_full) return;
  if (lines_started > 0) {
    if (!make_room(line_counts, line_counts_size, line_counts_capacity, 1)) {
      return stop_listing();
    }
    line_counts[line_counts_size++] = static_cast<std::uint32_t>(listing_size - line_start);
  }
  line_start = listing_size;
  ++lines_started;
}

bool listing_room(std::size_t values, std::size_t lines, ListingRoom& room) {
  if (listing_full) return false;
  if (!make_room(listing, listing_size, listing_capacity, values)) {
    stop_listing();
    return false;
  }
  listing_limit = listing_capacity;
  if (!make_room(line_scratch, 0, line_scratch_capacity, lines)) {
    stop_listing();
    return false;
  }
  room = ListingRoom{listing + listing_size, line_scratch};
  return true;
}

void take_listed(std::size_t values, std::size_t lines) {
  std::uint32_t largest = 0;
  for (std::size_t i = listing_size; i < listing_size + values; ++i) largest = std::max(largest, listing[i] >> 1);
  if (largest > largest_taken) largest_taken = largest;
  if (lines == 0) {
    listing_size += values;
  } else {
    if (!make_room(line_counts, line_counts_size, line_counts_capacity, lines)) return stop_listing();
    for (std::size_t k = 0; k < lines; ++k) {
      if (lines_started > 0) line_counts[line_counts_size++] = static_cast<std::uint32_t>(listing_size - line_start);
      line_start = listing_size;
      ++lines_started;
      listing_size += line_scratch[k];
    }
  }
  table_new_values();
}

const char* listing_label(std::size_t& length) {
  length = label_length;
  return label;
}

std::size_t listed_values() { return listing_size; }

namespace {

// The bits of the assignment table, for variables below `end`: as dense as the
// answer's variables are. A table for all variables up to the largest taken
// costs a bit each; where that is more than a few MB beyond 8 bytes for each
// value taken, the table ends earlier and the rest are listed.
std::uint32_t table_end() {
  const std::uint64_t dense = std::uint64_t{64} * listing_size + (std::uint64_t{1} << 25);
  const std::uint64_t all = std::uint64_t{largest_taken} + 1;
  return static_cast<std::uint32_t>(all < dense ? all : dense);
}

// A table of no variable: its one word, the end's, holds 0.
std::uint32_t no_variable;

}  // namespace

namespace {

// The line of listing entry `index`, from the values each line gave.
long long line_of(std::size_t index) {
  std::size_t before = 0;
  for (std::size_t k = 0; k < line_counts_size; ++k) {
    before += line_counts[k];
    if (index < before) return static_cast<long long>(k) + 1;
  }
  return lines_started;
}

// Refuses the answer for giving the variable of listing entry `later` the
// other value than its earlier entries.
void refuse_both_values(std::size_t later) {
  const std::uint32_t variable = listing[later] >> 1;
  std::size_t earlier = 0;
  while ((listing[earlier] >> 1) != variable) ++earlier;
  const char* first_sign = (listing[earlier] & 1) != 0 ? "" : "-";
  const char* later_sign = (listing[later] & 1) != 0 ? "" : "-";
  hold_fault("'%s' gives variable %u both values: %s%u on line %lld and %s%u on line %lld. An answer gives each "
             "variable one value.\n",
             listing_name, variable, first_sign, variable, line_of(earlier), later_sign, variable, line_of(later));
}

// A value beyond the table's end, and where the listing holds it.
struct FarValue {
  std::uint32_t entry;
  std::size_t index;
};

}  // namespace

// The first value in the listing, among the variables below `end`, that
// contradicts an earlier one of its variable; SIZE_MAX where there is none or
// its table cannot be had.
std::size_t first_contradiction(std::uint32_t end) {
  auto* values = static_cast<std::uint32_t*>(std::calloc(end / 32 + 1, sizeof(std::uint32_t)));
  auto* named = static_cast<std::uint32_t*>(std::calloc(end / 32 + 1, sizeof(std::uint32_t)));
  std::size_t found = SIZE_MAX;
  for (std::size_t i = 0; values != nullptr && named != nullptr && i < listing_size; ++i) {
    const std::uint32_t v = listing[i] >> 1;
    if (v == 0 || v >= end) continue;
    const std::uint32_t bit = std::uint32_t{1} << (v & 31);
    const std::uint32_t value = (listing[i] & 1) << (v & 31);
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
// looking for a variable in both: refused, where there is one. Returns the
// listing entry of the first contradiction, or SIZE_MAX.
std::size_t finish_table(std::uint32_t* bits, std::uint32_t* falses, std::size_t words, std::uint32_t end) {
  // Variable 0 is never true, nor given a value.
  bits[0] &= ~std::uint32_t{1};
  falses[0] &= ~std::uint32_t{1};
  bool both = false;
  for (std::size_t w = 0; w < words; ++w) both |= (bits[w] & falses[w]) != 0;
  std::free(falses);
  const std::size_t contradiction = both ? first_contradiction(end) : SIZE_MAX;
  assgn = bits;
  assignment_end = end;
  return contradiction;
}

void make_assignment_table() {
  const std::uint32_t end = table_end();
  const std::size_t words = end / 32 + 1;
  table_new_values();
  if (growing_whole && growing_capacity >= end) {
    // Every value is in the growing table, below its end.
    std::uint32_t* bits = growing_trues;
    std::uint32_t* falses = growing_falses;
    growing_trues = growing_falses = nullptr;
    stop_growing();
    const std::size_t contradiction = finish_table(bits, falses, words, end);
    if (contradiction != SIZE_MAX) refuse_both_values(contradiction);
    return;
  }
  stop_growing();
  // (Whole words of 64 variables.)
  const std::size_t allocated = 2 * (end / 64 + 1);
  auto* bits = static_cast<std::uint32_t*>(std::calloc(allocated, sizeof(std::uint32_t)));
  auto* falses = static_cast<std::uint32_t*>(std::calloc(allocated, sizeof(std::uint32_t)));
  if (bits == nullptr || falses == nullptr) {
    std::free(bits);
    std::free(falses);
    hold_fault("Out of memory storing the assignment table of '%s' (variables 0 to %u)\n", listing_name, end - 1);
    assgn = &no_variable;
    assignment_end = 0;
    return;
  }
  // A bit for each variable that the answer makes true, and one for each that
  // it makes false: a variable with both is given both values.
  const std::size_t beyond = set_values(bits, falses, 0, listing_size, end);
  std::size_t contradiction = finish_table(bits, falses, words, end);
  if (beyond > 0) {
    auto* far = static_cast<FarValue*>(std::malloc(beyond * sizeof(FarValue)));
    std::uint32_t* trues = resized(beyond_end, beyond);
    if (far == nullptr || trues == nullptr) {
      std::free(far);
      hold_fault("Out of memory storing the assignment table of '%s' (%llu values beyond variable %u)\n",
                 listing_name, static_cast<unsigned long long>(beyond), static_cast<unsigned>(end));
      return;
    }
    beyond_end = trues;
    std::size_t n = 0;
    for (std::size_t i = 0; i < listing_size; ++i) {
      if ((listing[i] >> 1) >= end) far[n++] = FarValue{listing[i], i};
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
    beyond_end_size = true_count;
    true_beyond_end = true_count > 0;
  }
  if (contradiction != SIZE_MAX) refuse_both_values(contradiction);
}

bool is_true_beyond_end(int variable) {
  return std::binary_search(beyond_end, beyond_end + beyond_end_size, static_cast<std::uint32_t>(variable));
}

void start_clause_store(const char* name) {
  store_name = name;
  kept = 0;
  kept_literals = 0;
}

ClauseRoom clause_room(std::size_t count) {
  if (literal_capacity - kept_literals < count) {
    if (count > SIZE_MAX - kept_literals) out_of_memory();
    std::size_t capacity = grown(literal_capacity, FIRST_LITERALS);
    if (capacity < kept_literals + count) capacity = kept_literals + count;
    if (!resize_both(form, sgn, capacity)) out_of_memory();
    literal_capacity = capacity;
  }
  return ClauseRoom{form + kept_literals, sgn + kept_literals, literal_capacity - kept_literals};
}

void keep_clause(int count, int number) {
  if (kept == clause_capacity) {
    // Clauses are counted in an int.
    if (clause_capacity == INT_MAX) out_of_memory();
    std::size_t capacity = grown(static_cast<std::size_t>(clause_capacity), FIRST_CLAUSES);
    if (capacity > INT_MAX) capacity = INT_MAX;
    if (!resize_both(lic, numbers, capacity)) out_of_memory();
    clause_capacity = static_cast<int>(capacity);
  }
  lic[kept] = count;
  numbers[kept] = number;
  ++kept;
  kept_literals += static_cast<std::size_t>(count);
}

KeptClause KeptClauses::Iterator::operator*() const {
  return {Clause{form + first_, sgn + first_, lic[index_]}, numbers[index_]};
}

KeptClauses::Iterator& KeptClauses::Iterator::operator++() {
  first_ += static_cast<std::size_t>(lic[index_]);
  ++index_;
  return *this;
}

KeptClauses::Iterator KeptClauses::begin() const { return {0, 0}; }
KeptClauses::Iterator KeptClauses::end() const { return {kept, kept_literals}; }
int KeptClauses::size() const { return kept; }

void clear_tables() {
  std::free(form);
  std::free(sgn);
  std::free(lic);
  std::free(numbers);
  form = sgn = lic = numbers = nullptr;
  literal_capacity = 0;
  clause_capacity = 0;
  kept = 0;
  kept_literals = 0;
  if (assgn != &no_variable) std::free(assgn);
  assgn = nullptr;
  assignment_end = 0;
  std::free(beyond_end);
  beyond_end = nullptr;
  beyond_end_size = 0;
  true_beyond_end = false;
  std::free(listing);
  listing = nullptr;
  listing_size = listing_capacity = listing_limit = 0;
  listing_full = false;
  largest_taken = 0;
  std::free(label);
  label = nullptr;
  label_length = 0;
  std::free(line_counts);
  line_counts = nullptr;
  line_counts_size = line_counts_capacity = 0;
  std::free(line_scratch);
  line_scratch = nullptr;
  line_scratch_capacity = 0;
  stop_growing();
  growing_whole = true;
  tabled = 0;
  lines_started = 0;
  line_start = 0;
  vars = clauses = 0;
}
