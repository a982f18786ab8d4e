// Compressed input files: a file that begins with the magic bytes of gzip, xz,
// bzip2 or zstd is decompressed as it is read, and the input layer cuts its text
// into pieces exactly as it cuts a plain file's. The decoding runs on a thread of
// its own, ahead of the reader, so that decompressing and reading overlap as they
// do in a pipe from the standard tools; the reading itself stays on one thread.
#pragma once

#include <cstddef>
#include <cstdio>

#include "compression.h"

struct Decoder;

// Where a decoder reports a fault of its file, with its message (a format and
// its arguments, as fatal takes them): `file` is what the caller gave
// start_decoder. A report that returns takes the file's text as ended there.
using FaultReport = void (*)(void* file, const char* format, ...);

// Starts decoding `stream`, the file at `path`, in `format` (not none) on a
// thread of its own. head holds the first head_length bytes of the file,
// already read from the stream. The decoder owns nothing of the stream or the
// path: the caller keeps both. A format that this build cannot read, a library
// that cannot be loaded (for gzip: neither ISA-L nor zlib) and a thread that
// cannot be started are reported to `report`; where it returns, the result is
// nullptr.
Decoder* start_decoder(Compression format, std::FILE* stream, const char* path, const unsigned char* head,
                       std::size_t head_length, FaultReport report, void* file);

// Copies up to `capacity` bytes of decompressed text to dest, waiting for the
// decoder when none is ready; returns how many, 0 at the end of the text. A
// compressed file that is corrupt, ends early or cannot be read is reported,
// once all the text before the fault is read; where the report returns, the
// text ends there.
//
// A fault is often found only at the end of a stream, by its check value, after
// its garbled text has been read: so while a decoder runs, every fatal error
// first reads its file to the end, and a fault found there is the error reported.
std::size_t read_decoded(Decoder* decoder, char* dest, std::size_t capacity);

// Reads the rest of the compressed file to its end, so that a fault after the
// text that was read is reported too (as read_decoded reports it), then stops
// the decoder and frees it.
void finish_decoder(Decoder* decoder);

// Stops the decoder's thread, wherever it is, and frees it.
void stop_decoder(Decoder* decoder);
