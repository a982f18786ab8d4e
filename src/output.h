// Standard output through one large buffer of the program's own. Everything the
// program writes on standard output goes through here, so that a failed write is
// noticed and never reported as success.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace detail {
// The buffer that standard output is collected in, and how much of it is used.
constexpr std::size_t OUTPUT_BLOCK = std::size_t{1} << 20;
extern char output_buffer[OUTPUT_BLOCK];
extern std::size_t output_used;
// Writes the buffer out and empties it.
void drain_output();
// out_bytes for what does not fit in the buffer's free room.
void out_bytes_beyond(const char* data, std::size_t length);
}  // namespace detail

// Appends bytes to standard output. Inline, so that the listing's many short
// writes are a copy into the buffer each.
inline void out_bytes(const char* data, std::size_t length) {
  if (length > detail::OUTPUT_BLOCK - detail::output_used) [[unlikely]] {
    detail::out_bytes_beyond(data, length);
    return;
  }
  std::memcpy(detail::output_buffer + detail::output_used, data, length);
  detail::output_used += length;
}

inline void out_char(char c) {
  if (detail::output_used == detail::OUTPUT_BLOCK) [[unlikely]] detail::drain_output();
  detail::output_buffer[detail::output_used++] = c;
}

// A NUL-terminated string, without its NUL.
inline void out_text(const char* text) { out_bytes(text, std::strlen(text)); }

// As a signed decimal number, as "%lld" writes it.
void out_int(long long value);

// Room for `length` more bytes (at most OUTPUT_BLOCK) at the end of the
// output: the caller writes there and hands the end of what it wrote to
// out_advance. For many short writes at the cost of one check.
inline char* out_room(std::size_t length) {
  if (length > detail::OUTPUT_BLOCK - detail::output_used) detail::drain_output();
  return detail::output_buffer + detail::output_used;
}
inline void out_advance(const char* end) {
  detail::output_used = static_cast<std::size_t>(end - detail::output_buffer);
}

namespace detail {
// The eight decimal digits of value (below 10^8, with leading zeros), the
// first in the lowest byte, as digit values 0 to 9: two halves of four digits,
// each split into two pairs, each pair into two digits, all lanes at once.
inline std::uint64_t eight_digits(std::uint32_t value) {
  const std::uint64_t halves = value / 10000 | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000FULL;
  return tens | (pairs - tens * 10) << 8;
}
// write_decimal for numbers of nine or ten digits, and where the processor
// stores its words the other way round.
char* write_long_decimal(char* out, std::uint32_t value);
}  // namespace detail

// Writes `value` in decimal at out; returns the end of its digits. May write
// up to 10 bytes, whatever the length of the number.
inline char* write_decimal(char* out, std::uint32_t value) {
  if (std::endian::native != std::endian::little || value >= 100000000) [[unlikely]] {
    return detail::write_long_decimal(out, value);
  }
  const std::uint64_t digits = detail::eight_digits(value);
  // Leading zeros are the lowest zero bytes; 0 itself is one digit.
  const unsigned leading = digits == 0 ? 7 : static_cast<unsigned>(std::countr_zero(digits)) / 8;
  const std::uint64_t shown = (digits + 0x3030303030303030ULL) >> (8 * leading);
  std::memcpy(out, &shown, 8);
  return out + (8 - leading);
}

// Decimal numbers written one after another, fastest where each is one more
// than the one before (as an answer's variables mostly run): the last number's
// text is kept in a word, and where only its last digit changes, that digit
// is counted up there.
class DecimalRun {
 public:
  // Writes `value` at out as write_decimal does; returns the end of its digits.
  char* write(char* out, std::uint32_t value) {
    if (value == last_ + 1 && length_ != 0 && static_cast<char>(text_ >> last_digit_) != '9') [[likely]] {
      text_ += std::uint64_t{1} << last_digit_;
    } else if (std::endian::native == std::endian::little && value < 100000000) {
      const std::uint64_t digits = detail::eight_digits(value);
      // Leading zeros are the lowest zero bytes; 0 itself is one digit.
      const unsigned leading = digits == 0 ? 7 : static_cast<unsigned>(std::countr_zero(digits)) / 8;
      text_ = (digits + 0x3030303030303030ULL) >> (8 * leading);
      length_ = 8 - leading;
      last_digit_ = 8 * (length_ - 1);
    } else {
      length_ = 0;
      last_ = value;
      return detail::write_long_decimal(out, value);
    }
    last_ = value;
    std::memcpy(out, &text_, sizeof text_);
    return out + length_;
  }

 private:
  std::uint64_t text_ = 0;   // the last number's digits, its first in the lowest byte
  unsigned length_ = 0;      // their count (0: none kept)
  unsigned last_digit_ = 0;  // the place of its last digit's byte, in bits
  std::uint32_t last_ = 0;
};

// Writes what is buffered and makes sure it reached the stream. Returns false when
// any write on standard output has failed.
bool out_flush();

// Ends a completed check: flushes standard output and returns 0, or, when the
// report could not be written, says so on standard error and returns -1.
int finish_output();
