// The decompression libraries that this build was made with
// (cmake/Compression.cmake defines SATVET_WITH_<FORMAT> for each format, and
// SATVET_WITH_ISAL where ISA-L decodes gzip beside zlib), and the functions of
// theirs that the decoders call, one table per library.
//
// Where the build loads the libraries (SATVET_LOAD_LIBRARIES, on Linux), a
// library is loaded by its shared object's name the first time a file in its
// format is met, so that a run on plain files never pays for them; elsewhere
// the libraries are linked in and the tables point at their functions.
// prepare_library makes a table ready.
#pragma once

#if defined(SATVET_WITH_GZIP)
#include <zlib.h>
#endif
#if defined(SATVET_WITH_ISAL)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif
#if defined(SATVET_WITH_XZ)
#include <lzma.h>
#endif
#if defined(SATVET_WITH_BZIP2)
#include <bzlib.h>
#endif
#if defined(SATVET_WITH_ZSTD)
#include <zstd.h>
#include <zstd_errors.h>
#endif

enum class Library { zlib, isal, liblzma, libbz2, libzstd };

// Makes a library that this build has ready: where the build loads its
// libraries, loads it, once. Returns nullptr when it is ready, else the name of
// the shared object that cannot be loaded (or lacks a function that satvet
// calls), for the message.
const char* prepare_library(Library library);

#if defined(SATVET_WITH_GZIP)
struct ZlibFunctions {
  decltype(&::inflateInit2_) inflateInit2_;
  decltype(&::inflate) inflate;
  decltype(&::inflateReset) inflateReset;
  decltype(&::inflateEnd) inflateEnd;
};
extern ZlibFunctions zlib;
#endif

#if defined(SATVET_WITH_ISAL)
// ISA-L's inflate, and its CRC-32 for gzip's header check: all null until
// ISA-L is ready.
struct IsalFunctions {
  decltype(&::isal_inflate_init) isal_inflate_init;
  decltype(&::isal_inflate_reset) isal_inflate_reset;
  decltype(&::isal_inflate) isal_inflate;
  decltype(&::crc32_gzip_refl) crc32_gzip_refl;
};
extern IsalFunctions libisal;
#endif

#if defined(SATVET_WITH_XZ)
struct LzmaFunctions {
  decltype(&::lzma_stream_decoder) lzma_stream_decoder;
  decltype(&::lzma_code) lzma_code;
  decltype(&::lzma_end) lzma_end;
};
extern LzmaFunctions liblzma;

// The multi-threaded decoder of liblzma 5.4 and what it is set up with. Looked
// up on their own when liblzma is loaded: all null where the library lacks one
// of them, and the decoder is then the single-threaded one.
struct LzmaThreadFunctions {
  decltype(&::lzma_stream_decoder_mt) lzma_stream_decoder_mt;
  decltype(&::lzma_cputhreads) lzma_cputhreads;
  decltype(&::lzma_physmem) lzma_physmem;
};
extern LzmaThreadFunctions liblzma_threads;
#endif

#if defined(SATVET_WITH_BZIP2)
struct Bzip2Functions {
  decltype(&::BZ2_bzDecompressInit) BZ2_bzDecompressInit;
  decltype(&::BZ2_bzDecompress) BZ2_bzDecompress;
  decltype(&::BZ2_bzDecompressEnd) BZ2_bzDecompressEnd;
};
extern Bzip2Functions libbz2;
#endif

#if defined(SATVET_WITH_ZSTD)
struct ZstdFunctions {
  decltype(&::ZSTD_createDCtx) ZSTD_createDCtx;
  decltype(&::ZSTD_decompressStream) ZSTD_decompressStream;
  decltype(&::ZSTD_isError) ZSTD_isError;
  decltype(&::ZSTD_getErrorCode) ZSTD_getErrorCode;
  decltype(&::ZSTD_freeDCtx) ZSTD_freeDCtx;
};
extern ZstdFunctions libzstd;
#endif

#if defined(SATVET_LOAD_LIBRARIES)
namespace detail {
// Loads the shared object `name` and looks up `count` functions by their names
// into functions[]: false, with nothing kept, when either fails.
bool load_functions(const char* name, const char* const* names, void** functions, int count);
}  // namespace detail
#endif
