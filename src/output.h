// A report's output through a large buffer of the program's own, and the
// numbers it writes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A report's output through one large buffer of the program's own (1 MiB):
// standard output, or a report's file. Everything a report writes goes
// through here, so that a failed write is noticed and never reported as
// success.
class Output {
 public:
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;

  // Output to `stream` through `buffer`, of BLOCK bytes (the program's own
  // standard output has a static one).
  Output(std::FILE* stream, char* buffer);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Appends bytes. Inline, so that many short writes are a copy each.
  void bytes(const char* data, std::size_t length) {
    if (length > BLOCK - used_) [[unlikely]] {
      bytes_beyond(data, length);
      return;
    }
    std::memcpy(buffer_ + used_, data, length);
    used_ += length;
  }

  void character(char c) {
    if (used_ == BLOCK) [[unlikely]] drain();
    buffer_[used_++] = c;
  }

  // A NUL-terminated string, without its NUL.
  void text(const char* text) { bytes(text, std::strlen(text)); }

  // As a signed decimal number, as "%lld" writes it.
  void integer(long long value);

  // Room for `length` more bytes (at most BLOCK) at the end: the caller writes
  // there and hands the end of what it wrote to advance. For many short
  // writes at the cost of one check.
  char* room(std::size_t length) {
    if (length > BLOCK - used_) drain();
    return buffer_ + used_;
  }
  void advance(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  // Writes what is buffered and makes sure it reached the stream. Returns
  // false when any write has failed.
  bool flush();

  // Drops what is buffered and not yet written (a report that ends in a
  // fault is not written).
  void drop() { used_ = 0; }

  // For tests: the bytes buffered and not yet written.
  const char* buffered(std::size_t& length) const {
    length = used_;
    return buffer_;
  }

 private:
  // Writes the buffer out and empties it.
  void drain();
  // bytes() for what does not fit in the buffer's free room.
  void bytes_beyond(const char* data, std::size_t length);

  std::FILE* stream_;
  char* buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// The program's standard output.
Output& standard_output();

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

// Ends a completed check: flushes the output and returns 0, or, when the
// report could not be written, says so on standard error and returns -1.
int finish_output(Output& out);
