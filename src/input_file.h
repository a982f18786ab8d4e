// The file layer: the only place that knows about read buffers and where bytes
// come from (a file, or a decoder below it). It cuts an input file into lines,
// or into the pieces that a bounded line read into a 5000-byte buffer delivers,
// in text mode on every platform. The readers above it see each piece as a
// NUL-terminated string; a clause kernel may take whole lines straight from the
// block.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "decoder.h"
#include "faults.h"

// SATVET_NO_SIMD (CMake option SATVET_SIMD=OFF) builds the bytewise code only,
// as on a processor without vector instructions.
#if !defined(SATVET_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define SATVET_SSE2 1
#endif

// A bounded line read into a buffer of this size delivers one piece of at
// most LINE_BUFFER_SIZE - 1 characters, with the newline when the whole line
// fits.
constexpr int LINE_BUFFER_SIZE = 5000;
constexpr std::size_t MAX_PIECE = LINE_BUFFER_SIZE - 1;

// Bytes read from the file at a time. Must hold more than one piece. A build
// may set a smaller block (the fuzzer's does, so that its small inputs cross
// block ends).
#ifndef SATVET_INPUT_BLOCK
#define SATVET_INPUT_BLOCK (1 << 20)
#endif
constexpr std::size_t INPUT_BLOCK = SATVET_INPUT_BLOCK;
static_assert(INPUT_BLOCK > 2 * LINE_BUFFER_SIZE, "a block must hold a whole piece and more");

// Bytes after the end of the data that the scans and kernels may read ahead.
constexpr std::size_t BLOCK_PADDING = 128;

struct InputFile {
  std::FILE* stream;
  const char* name;         // the path, for messages
  std::size_t piece_limit;  // the longest piece: MAX_PIECE, or no limit where lines are read whole
  // What the file holds is known after its first read: a plain file's first
  // bytes, read to look for a compression format's magic, are kept in `head`
  // until they are delivered; a compressed file is read through its decoder.
  bool looked_for_magic;
  unsigned char head[MAGIC_LENGTH];
  std::size_t head_length, head_given;
  Decoder* decoder;         // nullptr for a plain file
  HeldFault* held_faults;   // where a fault is held, which ends the text (hold_faults); nullptr: none
  // Where a plain file's bytes are read: from its stream as it goes, or, once
  // the file is read in parts side by side (see file_parts.h), at `offset`
  // by positioned reads, and then only up to `stop` for now.
  std::int64_t offset;      // the file's next byte to read: the bytes read so far
  std::int64_t stop;        // the text ends before this byte (INT64_MAX: at the file's end)
  bool positioned;
  std::intptr_t handle;     // the file's descriptor (Windows: its handle), for positioned reads
  // A part of a file, read beside the file's reader (open_part): a fault in
  // reading it (a read error, no memory for a long line) ends its text and is
  // only marked, for the reader to read the part again itself; and its text
  // ends where the reading of parts is given up.
  const std::atomic<bool>* given_up;  // nullptr: the file is no part
  bool failed;
  // The bytes read: first_block, or a larger one where a line read whole does
  // not fit in it.
  char* block;
  std::size_t capacity;     // bytes that block holds before its NUL and padding
  std::size_t start;        // first byte of block not yet delivered
  std::size_t end;          // end of the bytes read into block
  std::size_t last_length;  // length of the last piece delivered
  char covered;             // the byte at block[start] that the last piece's NUL covers
  bool is_covered;          // block[start] holds that NUL now
  bool held_cr;             // a CR that ended the last read, not yet known to precede LF
  bool at_eof;              // the stream has nothing more to give
  // +1: room for the NUL after a piece that ends the data; then the padding.
  char first_block[INPUT_BLOCK + 1 + BLOCK_PADDING];
};

// Opens path for reading. Returns false, with nothing left open, when the path
// cannot be opened as a file (a directory cannot).
bool open_input(InputFile& in, const char* path);

// From the next read on, delivers each line whole, however long: the block
// grows to hold it. Running out of memory for a line ends the process with a
// message naming the file.
void read_whole_lines(InputFile& in);

// From the next read on, delivers pieces of at most `length` characters.
void read_pieces_of(InputFile& in, std::size_t length);

// From now on, a fault in reading the file (a read error, a compressed file
// that is corrupt or cannot be decoded) is not reported at once: it ends the
// file's text there, and is held in `fault`. A check reads its answer this
// way, so that a fault of the formula comes first.
void hold_faults(InputFile& in, HeldFault& fault);

// After the reader is done with the file: a compressed file is decoded to its
// end, so that a corrupt or cut-off file is never taken for a good one, and its
// decoder is stopped. Nothing happens to a plain file, whose rest is never read.
void finish_input(InputFile& in);

// Stops the decoder of a file, if it has one, and closes the file. For a harness
// that runs the program several times in one process; the program itself leaves
// its files open.
void close_input(InputFile& in);

// ---- A plain file read in parts side by side (see file_parts.h) ----

// The size of the file where it is a plain file (a regular file, not
// compressed: its first bytes are read to tell, if they have not been), which
// may then be read by positioned reads; else -1 (a pipe, a compressed file).
std::int64_t plain_file_size(InputFile& in);

// Reads up to `length` bytes of the plain file at `offset` into dest, by a
// positioned read: threads may read one file so side by side. Returns how
// many, 0 at the file's end, or -1 on a read error. (Once a file is read so,
// it is read only so: the position of its stream is not kept.)
long long read_at(const InputFile& in, std::int64_t offset, char* dest, std::size_t length);

// From now on the plain file's text ends before the byte at `stop`, a line's
// start, until it is moved on: its bytes are read by positioned reads from
// where its stream stands.
void stop_text_at(InputFile& in, std::int64_t stop);

// Where the text has been delivered up to its stop: the file's bytes from
// there up to `offset` are passed over, and the text goes on from `offset`
// up to `stop` (both a line's start; `offset` INT64_MAX: no text follows).
void skip_text_to(InputFile& in, std::int64_t offset, std::int64_t stop);

// Opens `part` (an InputFile zeroed, or opened as a part before) on the bytes
// [begin, end) of the plain file `whole`, a line's start to a line's start
// (end INT64_MAX: the file's end), read as `whole` reads: its stream shared,
// and its text ends where *given_up is set.
void open_part(InputFile& part, const InputFile& whole, std::int64_t begin, std::int64_t end,
               const std::atomic<bool>* given_up);

// Gives back what a part took (a block grown for a long line); the stream stays open.
void close_part(InputFile& part);

// Puts back the byte that the last piece's NUL covers, if it is covered.
inline void uncover(InputFile& in) {
  if (in.is_covered) {
    in.block[in.start] = in.covered;
    in.is_covered = false;
  }
}

namespace detail {
// Delivers the next `length` bytes of the block, which must hold them, as the
// next piece: terminates it in place (the byte under the NUL is kept, to be put
// back before the next piece is cut) and returns its start.
inline const char* cut_piece(InputFile& in, std::size_t length) {
  char* piece = in.block + in.start;
  in.start += length;
  in.last_length = length;
  if (in.start < in.end) {
    in.covered = in.block[in.start];
    in.is_covered = true;
  }
  in.block[in.start] = '\0';
  return piece;
}
}  // namespace detail

// read_line for every case: a piece that may cross the end of the bytes read,
// be cut at the piece limit or end the file.
bool read_line_beyond(InputFile& in, const char*& line);

// Reads the next piece: the rest of the current line up to and including its
// newline, but at most MAX_PIECE characters (the whole line, however long,
// after read_whole_lines); a carriage return directly before a
// line feed never appears. On success points `line` at the piece, NUL-terminated,
// and returns true; the piece stays valid until the next call. At the end of the
// input returns false and leaves `line`, and the piece it points at, as they were.
// A read error ends the process with a message naming the file (or, where its
// faults are held, ends its text).
inline bool read_line(InputFile& in, const char*& line) {
#if defined(SATVET_SSE2)
  // A line that ends within the next NEAR bytes read, as most do, is cut here,
  // inline, 16 bytes at a time: those bytes are the file's, and the piece is far
  // below any piece limit.
  constexpr std::size_t NEAR = 128;
  if (in.end - in.start >= NEAR) [[likely]] {
    uncover(in);
    const char* piece = in.block + in.start;
    const __m128i newline = _mm_set1_epi8('\n');
    for (std::size_t at = 0; at < NEAR; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + at));
      const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
      if (found != 0) {
        line = detail::cut_piece(in, at + static_cast<std::size_t>(std::countr_zero(found)) + 1);
        return true;
      }
    }
  }
#endif
  return read_line_beyond(in, line);
}

// Whether the last piece delivered stopped at the piece limit before its line's
// end: the line goes on in the next piece.
inline bool piece_was_cut(const InputFile& in, const char* line) {
  return in.last_length == in.piece_limit && line[in.last_length - 1] != '\n';
}

// The bytes read and not yet delivered, for a reader that takes whole lines
// straight from the block: BLOCK_PADDING bytes after them may be read too.
struct Unread {
  const char* text;
  std::size_t length;
};
Unread unread_bytes(InputFile& in);

// Takes the next `length` unread bytes as delivered.
inline void skip_bytes(InputFile& in, std::size_t length) { in.start += length; }

// Reads more bytes after the unread ones (which stay unread), growing the block
// where they fill it. Returns false, with nothing read, at the end of the input.
bool read_more(InputFile& in);

// What a kernel took from the start of a text: whole lines.
struct TakenLines {
  std::size_t bytes;
  std::int64_t lines;
};

// Takes whole lines from the start of the file's unread text with `take` (a
// kernel: take(text, length) returns the TakenLines of text[0, length), whose
// BLOCK_PADDING bytes after may be read), reading on where the block ends
// within a line, unless that line is already longer than max_line. Returns the
// lines taken; the file is left at the start of the line after them.
template <typename Take>
std::int64_t take_lines(InputFile& in, std::size_t max_line, Take take) {
  std::int64_t lines = 0;
  for (;;) {
    const Unread unread = unread_bytes(in);
    const TakenLines taken = take(unread.text, unread.length);
    skip_bytes(in, taken.bytes);
    lines += taken.lines;
    // Stopped at a line of the block: the exact reader's. Or at a line that
    // the block holds only the start of: read on, unless it is already longer
    // than any line the kernel takes.
    const std::size_t rest = unread.length - taken.bytes;
    if (std::memchr(unread.text + taken.bytes, '\n', rest) != nullptr || rest >= max_line) break;
    if (!read_more(in)) break;
  }
  return lines;
}

// Removes each CR that directly precedes an LF from data[0, length) and returns
// the new length. A CR in the last byte is kept: the caller decides about it.
std::size_t drop_cr_before_lf(char* data, std::size_t length);
