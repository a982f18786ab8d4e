// The bzip2 decoder's settings that its tests (and the fuzz harness) change,
// and the block that lets one libbz2 take up a stream in its middle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// How many threads decode a file's blocks side by side: decoder_threads
// (formats.h). With 1, or on a machine with one processor, one libbz2 decodes
// the file on the decoder thread, stream after stream.

// For tests: a bit of the file (counted from its start, the first byte's most
// significant bit first) where the block splitter finds a block's magic that is
// not there, as the magic can occur by chance inside a block's data; 0 for none.
extern std::uint64_t bzip2_false_magic;

// For tests: the compressed bytes kept for each block in flight, 0 for the
// program's MiB. A block that does not fit in what is kept for all of them
// (which no block that bzip2 writes outgrows) is taken up by one libbz2.
extern std::size_t bzip2_window_per_block;

// For tests: the blocks decoded side by side and handed out, since the start.
extern std::atomic<std::uint64_t> bzip2_blocks_side_by_side;

// The most bytes that resume_prefix writes.
constexpr std::size_t RESUME_PREFIX_MOST = 48;
// The text of the block in a resume prefix, which the decoder drops.
constexpr std::size_t RESUME_TEXT_LENGTH = 5;

// Writes to `out` the start of a stream in which one libbz2 takes up a stream
// of block size `level` (1 to 9) at a block that begins `alignment` bits into
// a byte (0 to 7), after blocks whose combined CRC is `combined`: the stream
// header and a block of RESUME_TEXT_LENGTH bytes of text whose CRC is
// `combined`, so that the combined CRC that libbz2 checks at the stream's end
// is the stream's own. Returns the length in bits, which leaves `alignment`
// bits in the last byte (the bits after them are zero): the block's bits
// follow there.
std::size_t resume_prefix(unsigned char* out, int level, std::uint32_t combined, int alignment);
