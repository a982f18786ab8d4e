// One plain clause line read a number at a time, as the portable clause kernel
// and the check of many answers read them: each literal handed to the caller,
// and the line's end found, or nullptr where the line is not plain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan.h"

// The number whose digits start at p (the first is one of 1 to 9): its value
// into `variable` and the place past its digits, or nullptr where its value
// goes beyond max_variable. A number of up to seven digits is converted from
// the eight bytes at p at once.
inline const char* read_plain_variable(const char* p, std::int64_t max_variable, std::int64_t& variable) {
  const ShortDigits digits = short_digits(p);
  if (digits.count > 0) {
    variable = static_cast<std::int64_t>(digits.value);
    return variable <= max_variable ? p + digits.count : nullptr;
  }
  variable = 0;
  while (is_digit(*p)) {
    variable = variable * 10 + (*p++ - '0');
    if (variable > max_variable) return nullptr;
  }
  return p;
}

// Reads the plain clause line at `line` (as the clause kernels take it: see
// PlainText), calling literal(variable, negative) for each of its literals.
// Returns the place just past its newline, or nullptr where the line is not
// plain or does not end before `end`. Each literal is tested against `end`
// before it is read: no number read past it goes on for more than the eleven
// bytes that a variable allows, well within the kernels' padding.
template <class Literal>
inline const char* read_plain_line(const char* line, const char* end, std::int64_t max_variable,
                                   std::int64_t max_literals, Literal&& literal) {
  const char* p = line;
  // The literals that the exact reader stores: the first once more than the
  // spaces before it, each later one once for each space before it.
  std::int64_t stored = 1;
  const char* spaces = line;  // where the spaces before the next number begin
  for (;;) {
    while (*p == ' ' && p < end) ++p;
    if (p >= end) return nullptr;
    const char* const number = p;
    const bool negative = *p == '-';
    p += negative;
    if (*p == '0') {
      // The clause's 0: after a literal, without a sign, then only spaces up
      // to the newline.
      if (negative || spaces == line) return nullptr;
      ++p;
      while (*p == ' ' && p < end) ++p;
      if (p >= end || *p != '\n') return nullptr;
      return p + 1;
    }
    if (!is_digit(*p)) return nullptr;
    std::int64_t variable;
    p = read_plain_variable(p, max_variable, variable);
    stored += number - spaces;
    if (p == nullptr || *p != ' ' || stored > max_literals) return nullptr;
    literal(static_cast<std::uint32_t>(variable), negative);
    spaces = p++;
  }
}
