// Between the ring of decoded text (decoder.cpp) and the decoders of the
// formats (formats.cpp, bzip2.cpp): a format's decoder runs on its file's
// decoder thread, takes the compressed bytes from a CompressedInput, and hands
// its text out through output_space and wrote_text, which wait for the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compression.h"

// How a decoder ended.
enum class Outcome { end, corrupt, ends_early, memory, read_error, stopped };

// The compressed bytes of a file, read in blocks into `buffer`: those from
// `next` on are not yet decoded.
struct CompressedInput {
  std::FILE* stream;
  unsigned char* buffer;
  std::size_t capacity;
  const unsigned char* next;
  std::size_t available;
  bool ended;               // the file has no more bytes after those available
  std::uint64_t taken;      // bytes of the file before `next`
};

// Reads more compressed bytes after those not yet decoded (moving those to the
// front of the buffer). At the end of the file sets `ended`.
Outcome read_input(CompressedInput& in);

// The decoder took the bytes up to `up_to`.
void took_input(CompressedInput& in, const void* up_to);

// Where a decoder's text goes: the ring of its file's decoder thread
// (decoder.cpp), which waits for the reader.
struct TextSink {
  void* ring;
  char* (*space)(void* ring, std::size_t& room);
  void (*wrote)(void* ring, std::size_t length);
};

// Room for text, `room` bytes at the returned place, waiting for the reader to
// free a chunk; nullptr once the reader has stopped the decoder.
inline char* output_space(TextSink& d, std::size_t& room) { return d.space(d.ring, room); }
// `length` bytes of text written at the place that output_space gave.
inline void wrote_text(TextSink& d, std::size_t length) { d.wrote(d.ring, length); }

// The formats' side.
// Whether this build was made with a library for the format.
bool can_decompress(Compression format);
// Makes the library that decodes a format that can_decompress ready. Returns
// nullptr when it is, else the name of the library that cannot be loaded.
const char* prepare_decoding(Compression format);
// Decodes the whole file in `format`, handing its text out to d, and says how
// it ended.
Outcome decode_file(Compression format, CompressedInput& in, TextSink& d);

// For the decoders of the formats.
inline bool starts_with(const unsigned char* head, std::size_t length, const unsigned char* magic,
                        std::size_t magic_length) {
  return length >= magic_length && std::memcmp(head, magic, magic_length) == 0;
}

// At the start of each step of a decode loop: reads more input when all of it
// is decoded, and finds room for text. nullptr, with the outcome to end with,
// when the loop must end.
char* start_step(CompressedInput& in, TextSink& d, std::size_t& room, Outcome& outcome);

// After the end of one stream, tells whether another stream of the same format
// follows (as the command-line tools read concatenated files), the file ends,
// or other data follows, which is corrupt. Where zero_padding, zero bytes up to
// the end of the file are passed over, as gzip -d does.
Outcome after_stream(CompressedInput& in, const unsigned char* magic, std::size_t magic_length, bool zero_padding,
                     bool& another);

// "BZh", which the block size follows.
constexpr unsigned char BZIP2_MAGIC[] = {'B', 'Z', 'h'};

#if defined(SATVET_WITH_BZIP2)
// bzip2.cpp.
Outcome decode_bzip2(CompressedInput& in, TextSink& d);
#endif
