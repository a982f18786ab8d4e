// The AVX2 clause kernel: plain clause lines checked 64 bytes at a time. Bit
// masks of the window's digits, spaces, '-' and newlines confirm that its lines
// are plain; the numbers that start in it are converted eight at a time and
// looked up with a gather; its clause ends are settled at once on the masks,
// and its line ends too, across the spaces that may follow a clause's 0.
// Compiled for AVX2 function by function, so that the program as a whole still
// runs on any x86-64 processor: it is called only where has_avx2().
#include "kernel.h"

#if defined(SATVET_AVX2_KERNEL)

#include <immintrin.h>

#include <cstring>

// The GNU C library's record of the processor's features, read at start. (Its
// header spells bool as C's _Bool, which clang does not take in C++: a clang
// build, the fuzzer's, asks the processor.)
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif

#define SATVET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

bool has_avx2() {
#if defined(CPU_FEATURE_ACTIVE)
  // What the C library found at start (usable: the system saves the AVX
  // registers too). The compiler's own check asks the processor again, a
  // dozen cpuid instructions, each of which a virtual machine's host answers
  // in microseconds: together a tenth of a run on a small formula.
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
         CPU_FEATURE_ACTIVE(POPCNT);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
#endif
}

namespace {

constexpr std::size_t WINDOW = 64;
constexpr std::size_t PREFETCH_AHEAD = 16 * WINDOW;

// A line within one window is shorter than this, and stores fewer literals than
// LITERALS_IN_WINDOW (each stored literal stands for a space or the line's first
// digit, and " 0\n" ends the line): where the limits are at least these, only a
// line that ends at a window's first newline can break them.
constexpr std::size_t LINE_IN_WINDOW = WINDOW;
constexpr int LITERALS_IN_WINDOW = WINDOW;

// The kernel's vector constants, 32 bytes each.
struct alignas(32) Constants {
  std::uint8_t zero_char[32], nine[32], space[32], minus[32], newline[32], one[32], eight[32], tens[32],
      hundreds[32], ten_thousands[32], low_five_bits[32];
};

template <typename Word>
constexpr void fill(std::uint8_t (&bytes)[32], Word word) {
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * (i % sizeof word)));
}

constexpr Constants make_constants() {
  Constants c{};
  fill(c.zero_char, std::uint8_t{'0'});
  fill(c.nine, std::uint8_t{9});
  fill(c.space, std::uint8_t{' '});
  fill(c.minus, std::uint8_t{'-'});
  fill(c.newline, std::uint8_t{'\n'});
  fill(c.one, std::uint64_t{1});
  fill(c.eight, std::uint8_t{8});
  fill(c.tens, std::uint16_t{0x010A});               // bytes 10, 1
  fill(c.hundreds, std::uint32_t{0x00010064});       // words 100, 1
  fill(c.ten_thousands, std::uint32_t{0x00012710});  // words 10000, 1
  fill(c.low_five_bits, std::uint32_t{31});
  return c;
}

constexpr Constants CONSTANTS = make_constants();

SATVET_AVX2 inline __m256i constant(const std::uint8_t (&bytes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The bytes of a window by class, bit i for byte i.
struct Classes {
  std::uint64_t digit, zero, space, minus, newline, other;
};

// The top bits of the bytes of low (bits 0 to 31) and high (bits 32 to 63).
SATVET_AVX2 inline std::uint64_t mask64(__m256i low, __m256i high) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// 0xFF in each byte that is a digit.
SATVET_AVX2 inline __m256i digits_of(const Constants& k, __m256i bytes) {
  const __m256i value = _mm256_sub_epi8(bytes, constant(k.zero_char));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(value, constant(k.nine)), value);
}

SATVET_AVX2 inline __m256i equal(__m256i bytes, const std::uint8_t (&c)[32]) {
  return _mm256_cmpeq_epi8(bytes, constant(c));
}

SATVET_AVX2 inline Classes classify(const Constants& k, const char* window) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32));
  const __m256i digit_low = digits_of(k, low), digit_high = digits_of(k, high);
  const __m256i space_low = equal(low, k.space), space_high = equal(high, k.space);
  const __m256i minus_low = equal(low, k.minus), minus_high = equal(high, k.minus);
  const __m256i newline_low = equal(low, k.newline), newline_high = equal(high, k.newline);
  const __m256i known_low =
      _mm256_or_si256(_mm256_or_si256(digit_low, space_low), _mm256_or_si256(minus_low, newline_low));
  const __m256i known_high =
      _mm256_or_si256(_mm256_or_si256(digit_high, space_high), _mm256_or_si256(minus_high, newline_high));
  Classes c;
  c.digit = mask64(digit_low, digit_high);
  c.zero = mask64(equal(low, k.zero_char), equal(high, k.zero_char));
  c.space = mask64(space_low, space_high);
  c.minus = mask64(minus_low, minus_high);
  c.newline = mask64(newline_low, newline_high);
  c.other = ~mask64(known_low, known_high);
  return c;
}

// x with each bit moved `shift` places up (1 to 63), the top bits of the
// window before filling the bottom: bit i of the result tells of byte i - shift.
inline std::uint64_t before(std::uint64_t x, std::uint64_t previous, unsigned shift) {
  return x << shift | previous >> (64 - shift);
}

// The place of the highest set bit of x, which is not 0.
inline unsigned last_bit(std::uint64_t x) { return 63 ^ static_cast<unsigned>(__builtin_clzll(x)); }

// The literals that the exact reader stores for a plain line of `spaces`
// spaces that ends at `newline`: the first literal once more than the spaces
// before it, each later one once for each space before it, and nothing for
// the spaces before the 0 and after it, which are found from the line's end.
// (It is 1 + spaces at the most: needed only where that is beyond the limit,
// and kept out of the kernel's loop.)
[[gnu::noinline, gnu::cold]] std::int64_t stored_literals(const char* line, const char* newline, std::int64_t spaces) {
  const char* p = newline;
  while (p > line && p[-1] == ' ') --p;
  if (p > line) --p;  // the 0
  while (p > line && p[-1] == ' ') --p;
  return 1 + spaces - (newline - p - 1);
}

SATVET_AVX2 inline std::uint64_t load8(const char* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Each lane of eight bytes from a number's first digit on, read as eight
// decimal digits: its run of digits is moved to the top of the lane (the bytes
// before them read as leading zeros). Gives two 32-bit values a lane, the
// upper four digits and the lower four.
SATVET_AVX2 inline __m256i four_digit_halves(const Constants& k, __m256i bytes) {
  const __m256i digits = _mm256_sub_epi8(bytes, constant(k.zero_char));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digits, constant(k.nine)), digits);
  // The digit bytes from the first on (adding 1 carries through them), and
  // eight bits for each byte after them: the shift that puts them on top.
  const __m256i run = _mm256_andnot_si256(_mm256_add_epi64(is_digit, constant(k.one)), is_digit);
  const __m256i shift = _mm256_sad_epu8(_mm256_andnot_si256(run, constant(k.eight)), _mm256_setzero_si256());
  const __m256i aligned = _mm256_sllv_epi64(_mm256_and_si256(digits, run), shift);
  const __m256i pairs = _mm256_maddubs_epi16(aligned, constant(k.tens));
  return _mm256_madd_epi16(pairs, constant(k.hundreds));
}

// The numbers whose first digits are at the eight places, as 32-bit values in
// the order given (one of more than eight digits reads as its first eight; a
// place without a digit, as 0).
SATVET_AVX2 inline __m256i convert_eight(const Constants& k, const char* const (&at)[8]) {
  // Lanes in the order that the packing below undoes.
  const __m256i first = _mm256_set_epi64x(static_cast<long long>(load8(at[5])), static_cast<long long>(load8(at[4])),
                                          static_cast<long long>(load8(at[1])), static_cast<long long>(load8(at[0])));
  const __m256i second = _mm256_set_epi64x(static_cast<long long>(load8(at[7])), static_cast<long long>(load8(at[6])),
                                           static_cast<long long>(load8(at[3])), static_cast<long long>(load8(at[2])));
  const __m256i halves = _mm256_packus_epi32(four_digit_halves(k, first), four_digit_halves(k, second));
  return _mm256_madd_epi16(halves, constant(k.ten_thousands));
}

}  // namespace

SATVET_AVX2 Checked check_plain_lines_avx2(const PlainText& in) {
  // The constants, read from a table that the compiler cannot see through:
  // otherwise it builds each from an immediate in every window, and keeps
  // them in registers that the window's own values then lack.
  const Constants* table = &CONSTANTS;
  __asm__("" : "+r"(table));
  const Constants& k = *table;
  // Masks of the window before (initially: the text starts a line).
  std::uint64_t digit_before = 0, space_before = 0, minus_before = 0, newline_before = std::uint64_t{1} << 63,
                zero_start_before = 0, run2_before = 0, run4_before = 0, run8_before = 0;
  // The chain of the clause ends: 1 while no true literal has come since the
  // last clause's 0 (or the start).
  unsigned char unsatisfied = 1;
  // The carry of the run of spaces after a clause's 0 that goes on past the window.
  unsigned char in_tail = 0;
  std::int64_t lines = 0;
  std::int64_t last_newline = -1;   // where the last line checked ends
  std::int64_t open_spaces = 0;     // spaces of the line that goes on past the window
  const bool every_line = in.max_line < LINE_IN_WINDOW || in.max_literals < LITERALS_IN_WINDOW;
  const __m256i largest = _mm256_set1_epi32(in.max_variable);
  const __m256i bits_end = _mm256_set1_epi32(static_cast<int>(in.bits_end));
  const auto* const bits = reinterpret_cast<const int*>(in.bits);

  for (std::size_t base = 0; base < in.length && lines < in.wanted; base += WINDOW) {
    const char* const window = in.text + base;
    // Text not in the cache yet would otherwise arrive about a window at a
    // time (long lines read from memory: 1.2 GB/s instead of 2.2).
    _mm_prefetch(window + PREFETCH_AHEAD, _MM_HINT_T0);
    const Classes c = classify(k, window);
    const std::uint64_t after_digit = before(c.digit, digit_before, 1);
    const std::uint64_t after_space = before(c.space, space_before, 1);
    const std::uint64_t after_minus = before(c.minus, minus_before, 1);
    const std::uint64_t after_newline = before(c.newline, newline_before, 1);
    // A 0 that starts a number: on a plain line, the clause's 0.
    const std::uint64_t zero_start = c.zero & ~after_digit;
    const std::uint64_t after_zero_start = before(zero_start, zero_start_before, 1);
    // The first byte after each such 0 and the spaces that follow it: adding 1
    // at the start of that run carries through it. On a plain line, its newline.
    unsigned long long past_spaces;
    in_tail = _addcarry_u64(in_tail, c.space, after_zero_start & c.space, &past_spaces);
    const std::uint64_t line_end = (past_spaces | after_zero_start) & ~c.space;
    // Bytes that make their line not plain. Each is marked in its own line (a
    // newline belongs to the line it ends).
    std::uint64_t stop = c.other;
    stop |= c.minus & ~(after_space | after_newline);  // '-' within a number
    stop |= line_end ^ c.newline;  // more after the clause's 0 (or a leading 0), or a line end without it
    // The ninth digit of a run: numbers longer than the conversion reads.
    const std::uint64_t run2 = c.digit & after_digit;
    const std::uint64_t run4 = run2 & before(run2, run2_before, 2);
    const std::uint64_t run8 = run4 & before(run4, run4_before, 4);
    stop |= run8 & before(run8, run8_before, 1);
    // The end of the text, and the line after the last one wanted.
    if (in.length - base < WINDOW) stop |= ~std::uint64_t{0} << (in.length - base);
    const auto newlines = static_cast<std::int64_t>(_mm_popcnt_u64(c.newline));
    if (lines + newlines > in.wanted) {
      const auto last_wanted = _tzcnt_u64(_pdep_u64(std::uint64_t{1} << (in.wanted - lines - 1), c.newline));
      stop |= ~std::uint64_t{0} << last_wanted << 1;
    }

    // The literals: numbers that start with a digit other than 0.
    const std::uint64_t literals = c.digit & ~after_digit & ~c.zero;
    const std::uint64_t negative = literals & after_minus;
    stop |= after_minus & ~literals;  // a sign without a number, or "-0"
    std::uint64_t values = 0;     // bit n: the variable of literal n is true
    std::uint64_t too_large = 0;  // bit n: literal n's variable is beyond max_variable
    const auto count = static_cast<unsigned>(_mm_popcnt_u64(literals));
    std::uint64_t rest = literals;
    for (unsigned n = 0; n < count; n += 8) {
      // Places past the last literal read the padding; their lanes are dropped.
      const char* at[8];
      for (auto& place : at) {
        place = window + _tzcnt_u64(rest);
        rest = _blsr_u64(rest);
      }
      const __m256i variables = convert_eight(k, at);
      too_large |= std::uint64_t{static_cast<std::uint32_t>(
                       _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(variables, largest))))}
                   << n;
      const __m256i looked_up = _mm256_min_epu32(variables, bits_end);
      const __m256i words = _mm256_i32gather_epi32(bits, _mm256_srli_epi32(looked_up, 5), 4);
      const __m256i value = _mm256_srlv_epi32(words, _mm256_and_si256(looked_up, constant(k.low_five_bits)));
      values |= std::uint64_t{static_cast<std::uint32_t>(
                    _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(value, 31))))}
                << n;
    }
    if (too_large != 0) stop |= _pdep_u64(too_large, literals);
    // A clause's 0 reached with no true literal since the last one: adding 1
    // at each 0 carries through every byte but a true literal's first digit, so
    // a 0 that the carry reaches keeps its bit.
    const std::uint64_t true_literals = _pdep_u64(values, literals) ^ negative;
    unsigned long long sum;
    unsatisfied = _addcarry_u64(unsatisfied, zero_start, ~true_literals, &sum);
    stop |= sum & zero_start;

    // The length and stored literals of each line that ends here: only the
    // first can break the limits where they are not below what one window holds.
    std::uint64_t ends = every_line ? c.newline : _blsi_u64(c.newline);
    std::int64_t previous_end = last_newline;
    std::int64_t line_spaces = open_spaces;
    std::uint64_t counted = 0;  // bytes of the window whose spaces are counted
    for (; ends != 0; ends = _blsr_u64(ends)) {
      const unsigned at = static_cast<unsigned>(_tzcnt_u64(ends));
      const std::uint64_t through = _blsmsk_u64(ends);
      line_spaces += static_cast<std::int64_t>(_mm_popcnt_u64(c.space & through & ~counted));
      const auto length = static_cast<std::size_t>(static_cast<std::int64_t>(base + at) - previous_end);
      if (length > in.max_line ||
          (1 + line_spaces > in.max_literals &&
           stored_literals(in.text + previous_end + 1, window + at, line_spaces) > in.max_literals)) {
        stop |= std::uint64_t{1} << at;
      }
      previous_end = static_cast<std::int64_t>(base + at);
      line_spaces = 0;
      counted = through;
    }

    if (stop != 0) {
      // The lines before the one that holds the first stop.
      const std::uint64_t checked = c.newline & _blsmsk_u64(stop) & ~_blsi_u64(stop);
      if (checked != 0) {
        lines += static_cast<std::int64_t>(_mm_popcnt_u64(checked));
        last_newline = static_cast<std::int64_t>(base + last_bit(checked));
      }
      return Checked{static_cast<std::size_t>(last_newline + 1), lines};
    }
    lines += newlines;
    if (c.newline != 0) {
      const unsigned at = last_bit(c.newline);
      last_newline = static_cast<std::int64_t>(base + at);
      // Those after the window's last newline (2 << 63 is 0: none).
      open_spaces = static_cast<std::int64_t>(_mm_popcnt_u64(c.space & ~((std::uint64_t{2} << at) - 1)));
    } else {
      open_spaces += static_cast<std::int64_t>(_mm_popcnt_u64(c.space));
    }
    digit_before = c.digit;
    space_before = c.space;
    minus_before = c.minus;
    newline_before = c.newline;
    zero_start_before = zero_start;
    run2_before = run2;
    run4_before = run4;
    run8_before = run8;
  }
  return Checked{static_cast<std::size_t>(last_newline + 1), lines};
}

#endif  // SATVET_AVX2_KERNEL
