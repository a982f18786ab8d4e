// A report's output through the program's own buffer, and the numbers it writes.
#include "output.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>


namespace {

// "00" to "99": the two digits of each number below 100.
constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// 10 to the powers 0 to 19: a number has n digits when it is below entry n.
constexpr unsigned long long POWERS_OF_TEN[] = {1ULL,
                                                10ULL,
                                                100ULL,
                                                1000ULL,
                                                10000ULL,
                                                100000ULL,
                                                1000000ULL,
                                                10000000ULL,
                                                100000000ULL,
                                                1000000000ULL,
                                                10000000000ULL,
                                                100000000000ULL,
                                                1000000000000ULL,
                                                10000000000000ULL,
                                                100000000000000ULL,
                                                1000000000000000ULL,
                                                10000000000000000ULL,
                                                100000000000000000ULL,
                                                1000000000000000000ULL,
                                                10000000000000000000ULL};

}  // namespace

// The buffer is never freed here, so whoever passes it in keeps it alive, and it must hold BLOCK
// bytes, for as long as this Output is used.
Output::Output(std::FILE* stream, char* buffer) : stream_(stream), buffer_(buffer) {}

void Output::drain() {
  // Once a write has failed, later drains skip fwrite but still empty the buffer, so the failure
  // stays set until flush reports it.
  if (used_ > 0 && (failed_ || std::fwrite(buffer_, 1, used_, stream_) != used_)) failed_ = true;
  used_ = 0;
}

void Output::bytes_beyond(const char* data, std::size_t length) {
  // Draining first leaves the whole BLOCK free: data longer than that goes straight to the stream,
  // and shorter data lands at the buffer's start.
  drain();
  if (length > BLOCK || failed_) {
    if (failed_ || std::fwrite(data, 1, length, stream_) != length) failed_ = true;
    return;
  }
  std::memcpy(buffer_, data, length);
  used_ = length;
}

Output& standard_output() {
  // Function-local statics are made on the first call, and every caller shares this one buffer and
  // its failure flag.
  static char buffer[Output::BLOCK];
  static Output out(stdout, buffer);
  return out;
}

namespace {

// Writes the digits of magnitude so that they end just before `end`,
// two at a time from the last.
template <typename Unsigned>
void write_digits(char* end, Unsigned magnitude) {
  // Example 12345: the pair 45 goes to end-2, then 23 to end-4, and the 1 left over goes to
  // end[-1].
  while (magnitude >= 100) {
    const auto pair = static_cast<unsigned>(magnitude % 100);
    magnitude /= 100;
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    std::memcpy(end - 2, DIGIT_PAIRS + 2 * magnitude, 2);
  } else {
    end[-1] = static_cast<char>('0' + magnitude);
  }
}

}  // namespace

char* detail::write_long_decimal(char* out, std::uint32_t value) {
  char digits[10];
  char* first = digits + sizeof digits;
  // A do-while, so that 0 still yields the digit "0"; there are at most ten digits, as 4294967295
  // has.
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const auto length = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, length);
  return out + length;
}

void Output::integer(long long value) {
  // The longest number, "-9223372036854775808", takes 20 bytes.
  char* out = room(20);
  // Negating in unsigned arithmetic keeps the most negative value exact: 0 - 2^63 wraps to 2^63,
  // with no signed overflow.
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  if (value < 0) *out++ = '-';
  // Counts the digits: for 12345 the count stops at 5, since POWERS_OF_TEN[5] = 100000 is the
  // first entry above it, and write_digits then ends at out + 5.
  int length = 1;
  if (magnitude <= 0xFFFFFFFFULL) {
    // Numbers that fit in 32 bits, as every one the program lists does.
    const auto small = static_cast<std::uint32_t>(magnitude);
    while (length < 10 && small >= POWERS_OF_TEN[length]) ++length;
    write_digits(out + length, small);
  } else {
    while (length < 20 && magnitude >= POWERS_OF_TEN[length]) ++length;
    write_digits(out + length, magnitude);
  }
  // out was already moved past any '-', so this end covers both the sign and the digits.
  advance(out + length);
}

bool Output::flush() {
  drain();
  // fflush pushes out the stream's own buffer, and ferror also catches an error left earlier on
  // the stream.
  if (!failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) failed_ = true;
  return !failed_;
}

int finish_output(Output& out) {
  // A failure at any write since this Output was made, not only at this flush, gives -1.
  if (out.flush()) return 0;
  std::fputs("error writing the report to standard output\n", stderr);
  return -1;
}
