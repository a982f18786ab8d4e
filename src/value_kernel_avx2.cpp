// The AVX2 value kernel: a run of plain values taken 64 bytes at a time. Bit
// masks of the window's digits, spaces, '-' and newlines find where the run
// stops being plain; the numbers that start before it are converted eight at a
// time. Each window starts at a word, so no mask carries over from the one
// before.
#include "value_kernel.h"

#if defined(SATVET_AVX2_KERNEL)

#include "avx2_digits.h"

#include <cstring>

namespace {

using avx2::Classes;
using avx2::Constants;
using avx2::WINDOW;

// The place of the highest set bit of x, which is not 0.
inline unsigned last_bit(std::uint64_t x) { return 63 ^ static_cast<unsigned>(__builtin_clzll(x)); }

// Writes the entries of the window's values (bits of `values`, the first
// digit of each; `negative` the values after a '-') to out, eight at a time
// (writing up to seven more), and returns the values beyond max_variable.
SATVET_AVX2 inline std::uint64_t write_entries(const Constants& k, const char* window, std::uint64_t values,
                                               std::uint64_t negative, int max_variable, std::uint32_t* out) {
  const __m256i most = _mm256_set1_epi32(max_variable);
  const __m256i lane_numbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i one = _mm256_set1_epi32(1);
  const auto n = static_cast<unsigned>(_mm_popcnt_u64(values));
  std::uint64_t beyond = 0;
  std::uint64_t rest = values;
  for (unsigned first = 0; first < n; first += 8) {
    // Places past the last value read whatever follows; their lanes are not taken.
    const char* place[8];
    for (auto& at : place) {
      at = window + _tzcnt_u64(rest);
      rest = _blsr_u64(rest);
    }
    const __m256i variables = avx2::convert_eight(k, place);
    const unsigned lanes = n - first < 8 ? n - first : 8;
    const __m256i in_window = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lanes)), lane_numbers);
    const __m256i too_large = _mm256_and_si256(_mm256_cmpgt_epi32(variables, most), in_window);
    beyond |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(too_large)))} << first;
    // Lane i's value is positive where bit i of `positive` is set.
    const auto positive = static_cast<std::uint32_t>(~_pext_u64(negative, values) >> first);
    const __m256i signs =
        _mm256_min_epu32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(positive)), lane_bits), one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + first),
                        _mm256_or_si256(_mm256_slli_epi32(variables, 1), signs));
  }
  return beyond == 0 ? 0 : _pdep_u64(beyond, values);
}

SATVET_AVX2 PlainRun take_plain_run_avx2(const char* p, const char* end, int max_variable, std::uint32_t* out,
                                         std::size_t room) {
  const Constants& k = avx2::constants();
  std::size_t count = 0;
  // Each window holds at most 32 values, and eight are written at a time.
  while (end - p >= static_cast<std::ptrdiff_t>(WINDOW) && room - count >= WINDOW / 2 + 8) {
    _mm_prefetch(p + 16 * WINDOW, _MM_HINT_T0);
    const Classes c = avx2::classify(k, p);
    // The window starts at a word: byte 0 follows a separator.
    const std::uint64_t after_digit = c.digit << 1;
    const std::uint64_t after_space = c.space << 1 | 1;
    const std::uint64_t after_minus = c.minus << 1;
    const std::uint64_t starts = c.digit & ~after_digit;
    // Bytes where the run stops being plain, and the newline that ends it.
    std::uint64_t stop = c.other | c.newline;
    stop |= c.space & ~after_digit;              // a space not right after a number
    stop |= c.minus & ~after_space;              // '-' within a word
    stop |= after_minus & ~(c.digit & ~c.zero);  // '-' not before a digit 1 to 9
    stop |= starts & c.zero;                     // a 0 that begins a number: a final 0, a leading zero
    // The ninth digit of a run: numbers longer than the conversion reads.
    const std::uint64_t run2 = c.digit & after_digit;
    const std::uint64_t run4 = run2 & run2 << 2;
    const std::uint64_t run8 = run4 & run4 << 4;
    stop |= run8 & run8 << 1;
    // The values taken end at the last space before the stop, or at the
    // newline that directly follows a number.
    const unsigned at = stop == 0 ? 64 : static_cast<unsigned>(_tzcnt_u64(stop));
    unsigned taken_end;
    if (at < 64 && (c.newline >> at & 1) != 0 && (after_digit >> at & 1) != 0) {
      taken_end = at;
    } else {
      const std::uint64_t spaces = c.space & _bzhi_u64(~std::uint64_t{0}, at);
      taken_end = spaces == 0 ? 0 : last_bit(spaces) + 1;
    }
    if (taken_end == 0) break;
    const std::uint64_t values = starts & _bzhi_u64(~std::uint64_t{0}, taken_end);
    const std::uint64_t negative = values & after_minus;
    const auto n = static_cast<unsigned>(_mm_popcnt_u64(values));
    // The run stops at the first value beyond the limit.
    const std::uint64_t beyond = write_entries(k, p, values, negative, max_variable, out + count);
    const unsigned taken = beyond == 0 ? n : static_cast<unsigned>(_mm_popcnt_u64(values & (_blsi_u64(beyond) - 1)));
    count += taken;
    if (taken < n) {
      // The word of the first value not taken: its '-', or its first digit.
      const auto position = static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << taken, values)));
      const unsigned word = position - static_cast<unsigned>(negative >> position & 1);
      return PlainRun{p + word, count};
    }
    p += taken_end;
    if (at < 64) {
      return PlainRun{p, count};
    }
  }
  // The rest, shorter than a window: a number at a time.
  const PlainRun tail = take_plain_run(p, end, max_variable, out + count, room - count);
  return PlainRun{tail.end, count + tail.count};
}

// x with each bit moved `shift` places up (1 to 63), the top bits of the
// window before filling the bottom: bit i of the result tells of byte i - shift.
inline std::uint64_t before(std::uint64_t x, std::uint64_t previous, unsigned shift) {
  return x << shift | previous >> (64 - shift);
}

// Plain value lines 64 bytes at a time over the whole text, the masks carried
// from one window to the next; the lines' ends and "v"s are settled one by one
// in the order they come.
SATVET_AVX2 TakenValues take_plain_value_lines_avx2(PlainValueLines& in) {
  const Constants& k = avx2::constants();
  const __m256i letter_v = _mm256_set1_epi8('v');
  TakenValues taken{0, 0, 0, false};
  // Masks of the window before (at first: the text starts a line).
  std::uint64_t digit_before = 0, space_before = 0, minus_before = 0, newline_before = std::uint64_t{1} << 63,
                v_before = 0, zero_start_before = 0, run2_before = 0, run4_before = 0, run8_before = 0;
  // The line being read: where it starts, where its entries start, whether
  // it began with "v", and the mark as it stands within it.
  std::size_t line_start = 0;
  std::size_t line_first = 0;
  bool line_has_v = false;
  bool marked = in.marked;
  int mark_value = in.mark_value;
  std::size_t count = 0;  // entries written, those of the line being read included
  for (std::size_t base = 0; base < in.length; base += WINDOW) {
    const char* const window = in.text + base;
    // A line already longer than any line taken: nothing more to take.
    if (base - line_start > in.max_line) break;
    // Text not in the cache yet would otherwise arrive about a window at a time.
    _mm_prefetch(window + 16 * WINDOW, _MM_HINT_T0);
    const Classes c = avx2::classify(k, window);
    const std::uint64_t v = avx2::mask64(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)), letter_v),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32)), letter_v));
    const std::uint64_t after_digit = before(c.digit, digit_before, 1);
    const std::uint64_t after_two_digit = before(c.digit, digit_before, 2);
    const std::uint64_t after_space = before(c.space, space_before, 1);
    const std::uint64_t after_minus = before(c.minus, minus_before, 1);
    const std::uint64_t line_starts = before(c.newline, newline_before, 1);
    const std::uint64_t after_v = before(v, v_before, 1);
    const std::uint64_t zero_start = c.zero & ~after_digit;
    const std::uint64_t after_zero_start = before(zero_start, zero_start_before, 1);
    // Bytes that make their line not plain.
    std::uint64_t stop = c.other & ~v;
    stop |= v & ~line_starts;                                 // a v within a line
    stop |= after_v & ~c.space;                               // a v not followed by a space
    stop |= c.space & ~(after_digit | after_v);               // a space not after a number or the v
    stop |= after_space & ~(c.digit | c.minus);               // a space not before a number
    stop |= c.minus & ~(after_space | line_starts);           // '-' within a word
    stop |= after_minus & ~(c.digit & ~c.zero);               // '-' not before a digit 1 to 9
    stop |= zero_start & ~(after_space & after_two_digit);    // a 0 that begins a number but the final one
    stop |= after_zero_start & ~c.newline;                    // a final 0 not at the line's end
    stop |= c.newline & ~after_digit;                         // a line end not right after a number
    const std::uint64_t run2 = c.digit & after_digit;         // the ninth digit of a run
    const std::uint64_t run4 = run2 & before(run2, run2_before, 2);
    const std::uint64_t run8 = run4 & before(run4, run4_before, 4);
    stop |= run8 & before(run8, run8_before, 1);
    // The values: numbers that start with a digit 1 to 9, within the text.
    std::uint64_t values = c.digit & ~after_digit & ~c.zero;
    if (in.length - base < WINDOW) {
      stop |= ~std::uint64_t{0} << (in.length - base);
      values = _bzhi_u64(values, static_cast<unsigned>(in.length - base));
    }
    const std::uint64_t negative = values & after_minus;
    const auto n = static_cast<unsigned>(_mm_popcnt_u64(values));
    const std::size_t window_first = count;
    // A value beyond the limit makes its line not plain.
    stop |= write_entries(k, window, values, negative, in.max_variable, in.values + count);
    count += n;

    // The line starts with "v" and the line ends, in order, up to the first stop.
    const std::uint64_t within = stop == 0 ? ~std::uint64_t{0} : _blsmsk_u64(stop) >> 1;
    std::uint64_t events = ((v & line_starts) | c.newline) & within;
    std::size_t inserted = 0;  // entries for marks listed in this window
    for (; events != 0; events = _blsr_u64(events)) {
      const auto at = static_cast<unsigned>(_tzcnt_u64(events));
      // The entries before byte `at`.
      const std::size_t entries = window_first + inserted +
                                  static_cast<std::size_t>(_mm_popcnt_u64(values & _bzhi_u64(~std::uint64_t{0}, at)));
      if ((c.newline >> at & 1) == 0) {
        // A line's "v": the first value line's is the label; a later line's
        // lists a mark as variable 0, or marks.
        line_has_v = true;
        if (in.label && taken.lines == 0) continue;
        if (marked) {
          std::memmove(in.values + entries + 1, in.values + entries, (count + inserted - entries) * sizeof *in.values);
          in.values[entries] = static_cast<std::uint32_t>(mark_value);
          ++inserted;
          marked = false;
        } else {
          marked = true;
          mark_value = 0;
        }
        continue;
      }
      const std::size_t end = base + at + 1;
      if (end - line_start > in.max_line) {
        stop = std::uint64_t{1} << at;
        break;
      }
      // A line's first number takes a mark as a value; a final 0 marks the next line.
      if (!line_has_v) marked = false;
      if (((at == 0 ? zero_start_before >> 63 : zero_start >> (at - 1)) & 1) != 0) {
        marked = true;
        mark_value = 0;
      }
      in.line_values[taken.lines++] = static_cast<std::uint32_t>(entries - line_first);
      taken.label = taken.label || (in.label && taken.lines == 1 && line_has_v);
      taken.values = entries;
      taken.bytes = end;
      in.marked = marked;
      in.mark_value = mark_value;
      line_start = end;
      line_first = entries;
      line_has_v = false;
    }
    count += inserted;
    if (stop != 0) break;
    digit_before = c.digit;
    space_before = c.space;
    minus_before = c.minus;
    newline_before = c.newline;
    v_before = v;
    zero_start_before = zero_start;
    run2_before = run2;
    run4_before = run4;
    run8_before = run8;
  }
  return taken;
}

}  // namespace

const ValueKernel AVX2_VALUE_KERNEL = {"the AVX2 value kernel", take_plain_value_lines_avx2, take_plain_run_avx2};

#endif  // SATVET_AVX2_KERNEL
