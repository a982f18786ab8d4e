// What the AVX2 kernels share: 64 bytes of text as bit masks of their bytes'
// classes, and numbers converted eight at a time. Compiled for AVX2 function by
// function (SATVET_AVX2), so that a unit that includes it still runs on any
// x86-64 processor: its functions may be called only where has_avx2().
#pragma once

#include "kernel.h"

#if defined(SATVET_AVX2_KERNEL)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#define SATVET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace avx2 {

constexpr std::size_t WINDOW = 64;

// The constants, 32 bytes each.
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

inline constexpr Constants CONSTANTS = make_constants();

// The constants, read from a table that the compiler cannot see through:
// otherwise it builds each from an immediate in every window, and keeps them
// in registers that the window's own values then lack.
inline const Constants& constants() {
  const Constants* table = &CONSTANTS;
  __asm__("" : "+r"(table));
  return *table;
}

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

}  // namespace avx2

#endif  // SATVET_AVX2_KERNEL
