// Number scanning in NUL-terminated text: decimal numbers as the C library's
// "%d" scan reads them, and a fast conversion of plainly written numbers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// White space as the C library's scanning and conversion functions skip it.
inline bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Magnitudes beyond this are held at it: it is far out of every range the
// readers accept, and no arithmetic on it can overflow.
constexpr long long SATURATED = 1LL << 40;

// A decimal number as the C library's conversions read it: leading white space,
// an optional sign, then digits up to the first non-digit.
struct Decimal {
  long long value;      // signed; its magnitude is held at SATURATED
  int digits;           // decimal digits read, leading zeros included; 0: none
  const char* begin;    // first character of the number (its sign or first digit)
  const char* end;      // first character after its digits

  long long magnitude() const { return value < 0 ? -value : value; }
};

// The sign and digits of a decimal number at p (no white space skipped). When
// no digit follows the sign, digits is 0, value is 0 and end is p.
inline Decimal read_signed_digits(const char* p) {
  Decimal d{0, 0, p, p};
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  long long magnitude = 0;
  const char* first = p;
  while (is_digit(*p)) {
    if (magnitude < SATURATED) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  if (magnitude > SATURATED) magnitude = SATURATED;
  d.digits = static_cast<int>(p - first);
  if (d.digits == 0) return d;
  d.value = negative ? -magnitude : magnitude;
  d.end = p;
  return d;
}

// Reads a decimal number at p as the "%d" scan does. When no digit follows the
// white space and sign, digits is 0 and value is 0.
inline Decimal read_decimal(const char* p) {
  while (is_white(*p)) ++p;
  return read_signed_digits(p);
}

// The "%d" scan: like read_decimal, but reports whether a number was found; the
// caller keeps its old value when none was.
inline bool scan_int(const char* p, Decimal& number) {
  Decimal found = read_decimal(p);
  if (found.digits == 0) return false;
  number = found;
  return true;
}

// The digits at p, converted eight bytes at a time with no branch per digit:
// where 1 to 7 digits stand there (the byte after them no digit), their value
// and how many; else count 0. The 8 bytes from p must be readable.
struct ShortDigits {
  std::uint64_t value;
  unsigned count;
};

inline ShortDigits short_digits(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t digits;
    std::memcpy(&digits, p, sizeof digits);
    // Bytes as digit values; a byte is no digit when its value is 10 or more,
    // and the first such one has the lowest marker bit (a carry goes up only
    // from a byte that is no digit).
    digits ^= 0x3030303030303030ULL;
    const std::uint64_t nondigit = ((digits + 0x7676767676767676ULL) | digits) & 0x8080808080808080ULL;
    // The first non-digit's marker bit is bit 8 * count + 7: 1 to 7 digits
    // put it at bits 15 to 63.
    const unsigned marker = static_cast<unsigned>(std::countr_zero(nondigit));
    if (marker - 15 <= 48) {
      // Drop the bytes after the digits (shift by 8 * (8 - count)); zero bytes in
      // front read as leading zeros.
      digits <<= 71 - marker;
      digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
      digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
      digits = (digits * 10000 + (digits >> 32)) & 0x00000000FFFFFFFFULL;
      return {digits, marker / 8};
    }
  }
  return {0, 0};
}

// The first space character at or after p, or nullptr when the string ends first.
inline const char* find_space(const char* p) {
  while (*p != ' ') {
    if (*p == '\0') return nullptr;
    ++p;
  }
  return p;
}
