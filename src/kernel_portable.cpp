// The portable clause kernel: plain clause lines checked a line at a time and a
// number at a time, on any processor. It serves where there is no AVX2, and
// in the bytewise build.
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernel.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the literal of variable `variable` (1 or more) with that sign is true:
// a variable from bits_end on reads bit bits_end, which is 0.
inline bool is_true(const PlainText& in, std::uint32_t variable, bool negative) {
  const std::uint32_t at = variable < in.bits_end ? variable : in.bits_end;
  return ((in.bits[at >> 5] >> (at & 31)) & 1) != static_cast<std::uint32_t>(negative);
}

// The number whose digits start at p (the first is one of 1 to 9): its value
// into `variable` and the place past its digits, or nullptr where its value
// goes beyond max_variable. A number of up to seven digits is converted from
// the eight bytes at p at once, with no branch per digit.
inline const char* read_variable(const char* p, int max_variable, std::int64_t& variable) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    // Bytes as digit values; a byte whose value is 10 or more is no digit,
    // and the first such one has the lowest marker bit (a carry goes up only
    // from a byte that is no digit).
    std::uint64_t digits = bytes ^ 0x3030303030303030ULL;
    const std::uint64_t no_digit = ((digits + 0x7676767676767676ULL) | digits) & 0x8080808080808080ULL;
    // 1 to 7 digits put the marker at bits 15 to 63.
    const auto marker = static_cast<unsigned>(std::countr_zero(no_digit));
    if (marker - 15 <= 48) {
      // The digits moved to the top; the bytes below read as leading zeros.
      digits <<= 71 - marker;
      digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
      digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
      digits = (digits * 10000 + (digits >> 32)) & 0x00000000FFFFFFFFULL;
      variable = static_cast<std::int64_t>(digits);
      return variable <= max_variable ? p + marker / 8 : nullptr;
    }
  }
  variable = 0;
  while (is_digit(*p)) {
    variable = variable * 10 + (*p++ - '0');
    if (variable > max_variable) return nullptr;
  }
  return p;
}

}  // namespace

Checked check_plain_lines_portable(const PlainText& in) {
  const char* const end = in.text + in.length;
  Checked checked{0, 0};
  const char* line = in.text;
  while (checked.lines < in.wanted) {
    // Each literal is tested against `end` before it is read: no number read
    // past it goes on for more than the eleven bytes that max_variable allows,
    // well within the padding.
    const char* p = line;
    int literals = 0;
    bool satisfied = false;
    for (;;) {
      if (p >= end) return checked;
      const bool negative = *p == '-';
      p += negative;
      if (*p == '0') {
        // The clause's 0: after a literal, without a sign, right before the newline.
        if (negative || literals == 0 || p[1] != '\n') return checked;
        p += 2;
        break;
      }
      if (!is_digit(*p)) return checked;
      std::int64_t variable;
      p = read_variable(p, in.max_variable, variable);
      if (p == nullptr || *p != ' ' || literals >= in.max_literals) return checked;
      ++p;
      ++literals;
      satisfied |= is_true(in, static_cast<std::uint32_t>(variable), negative);
    }
    // p is just past the newline, which must lie within the text.
    const auto line_length = static_cast<std::size_t>(p - line);
    if (!satisfied || p > end || line_length > in.max_line) return checked;
    line = p;
    checked.bytes += line_length;
    ++checked.lines;
  }
  return checked;
}
