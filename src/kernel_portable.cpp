// The portable clause kernel: plain clause lines checked a line at a time and a
// number at a time, on any processor. It serves where there is no AVX2, and
// in the bytewise build.
#include <cstdint>

#include "kernel.h"
#include "scan.h"

namespace {

// Whether the literal of variable `variable` (1 or more) with that sign is true:
// a variable from bits_end on reads bit bits_end, which is 0.
inline bool is_true(const PlainText& in, std::uint32_t variable, bool negative) {
  const std::uint32_t at = variable < in.bits_end ? variable : in.bits_end;
  return ((in.bits[at >> 5] >> (at & 31)) & 1) != static_cast<std::uint32_t>(negative);
}

// The number whose digits start at p (the first is one of 1 to 9): its value
// into `variable` and the place past its digits, or nullptr where its value
// goes beyond max_variable. A number of up to seven digits is converted from
// the eight bytes at p at once.
inline const char* read_variable(const char* p, int max_variable, std::int64_t& variable) {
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
    // The literals that the exact reader stores: the first once more than the
    // spaces before it, each later one once for each space before it.
    std::int64_t stored = 1;
    const char* spaces = line;  // where the spaces before the next number begin
    bool satisfied = false;
    for (;;) {
      while (*p == ' ' && p < end) ++p;
      if (p >= end) return checked;
      const char* const number = p;
      const bool negative = *p == '-';
      p += negative;
      if (*p == '0') {
        // The clause's 0: after a literal, without a sign, then only spaces
        // up to the newline.
        if (negative || spaces == line) return checked;
        ++p;
        while (*p == ' ' && p < end) ++p;
        if (p >= end || *p != '\n') return checked;
        ++p;
        break;
      }
      if (!is_digit(*p)) return checked;
      std::int64_t variable;
      p = read_variable(p, in.max_variable, variable);
      stored += number - spaces;
      if (p == nullptr || *p != ' ' || stored > in.max_literals) return checked;
      satisfied |= is_true(in, static_cast<std::uint32_t>(variable), negative);
      spaces = p++;
    }
    // p is just past the newline, which lies within the text.
    const auto line_length = static_cast<std::size_t>(p - line);
    if (!satisfied || line_length > in.max_line) return checked;
    line = p;
    checked.bytes += line_length;
    ++checked.lines;
  }
  return checked;
}
