// The compressed formats that files are told by, and the setting of the
// decoders' threads: what both the decoder threads (decoder.h) and the
// formats' decoders (formats.h) know of.
#pragma once

#include <cstddef>

enum class Compression { none, gzip, xz, bzip2, zstd };

// The most leading bytes that any format's magic needs.
constexpr std::size_t MAGIC_LENGTH = 6;

// The format that a file's first bytes announce: none when they are no magic
// that this program knows (a plain file, whatever its name).
Compression detect_compression(const unsigned char* head, std::size_t length);

// The format's usual name, for messages: "gzip", "xz", "bzip2", "zstd".
const char* compression_name(Compression format);

// How many threads one decoder may use (xz's blocks, bzip2's, decoded side
// by side): 0, the programs' setting, for one for each processor that the
// process may run on; satvet-many, which reads several files at once, shares
// the processors among them. With 1, a file is decoded on its decoder thread
// alone.
extern int decoder_threads;
