// The portable clause kernel: plain clause lines checked a line at a time and a
// number at a time, on any processor. It serves where there is no AVX2, and
// in the bytewise build.
#include <cstdint>

#include "kernel.h"
#include "plain_line.h"

namespace {

// Whether the literal of variable `variable` (1 or more) with that sign is true:
// a variable from bits_end on reads bit bits_end, which is 0.
inline bool is_true(const PlainText& in, std::uint32_t variable, bool negative) {
  const std::uint32_t at = variable < in.bits_end ? variable : in.bits_end;
  return ((in.bits[at >> 5] >> (at & 31)) & 1) != static_cast<std::uint32_t>(negative);
}

}  // namespace

Checked check_plain_lines_portable(const PlainText& in) {
  const char* const end = in.text + in.length;
  Checked checked{0, 0};
  const char* line = in.text;
  while (checked.lines < in.wanted) {
    bool satisfied = false;
    const char* const p = read_plain_line(line, end, in.max_variable, in.max_literals,
                                          [&](std::uint32_t variable, bool negative) {
                                            satisfied |= is_true(in, variable, negative);
                                          });
    if (p == nullptr) return checked;
    // p is just past the newline, which lies within the text.
    const auto line_length = static_cast<std::size_t>(p - line);
    if (!satisfied || line_length > in.max_line) return checked;
    line = p;
    checked.bytes += line_length;
    ++checked.lines;
  }
  return checked;
}
