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
// calls), for the message. Threads may call it at once.
const char* prepare_library(Library library);

// Each library's functions that the decoders call, listed once: F(name) for
// each. The list makes the library's table (a pointer for each function, by its
// name) and, in compression_libraries.cpp, the names that a loaded library is
// searched for or the addresses of the functions linked in.
#define SATVET_FUNCTION_POINTER(name) decltype(&::name) name;

#if defined(SATVET_WITH_GZIP)
#define SATVET_ZLIB_FUNCTIONS(F) F(inflateInit2_) F(inflate) F(inflateReset) F(inflateEnd)
struct ZlibFunctions {
  SATVET_ZLIB_FUNCTIONS(SATVET_FUNCTION_POINTER)
};
extern ZlibFunctions zlib;
#endif

#if defined(SATVET_WITH_ISAL)
// ISA-L's inflate, and its CRC-32 for gzip's header check: all null until
// ISA-L is ready.
#define SATVET_ISAL_FUNCTIONS(F) F(isal_inflate_init) F(isal_inflate_reset) F(isal_inflate) F(crc32_gzip_refl)
struct IsalFunctions {
  SATVET_ISAL_FUNCTIONS(SATVET_FUNCTION_POINTER)
};
extern IsalFunctions libisal;
#endif

#if defined(SATVET_WITH_XZ)
#define SATVET_LZMA_FUNCTIONS(F) F(lzma_stream_decoder) F(lzma_code) F(lzma_end)
struct LzmaFunctions {
  SATVET_LZMA_FUNCTIONS(SATVET_FUNCTION_POINTER)
};
extern LzmaFunctions liblzma;

// The multi-threaded decoder of liblzma 5.4 and what it is set up with. Looked
// up on their own when liblzma is loaded: all null where the library lacks one
// of them, and the decoder is then the single-threaded one.
#define SATVET_LZMA_THREAD_FUNCTIONS(F) F(lzma_stream_decoder_mt) F(lzma_cputhreads) F(lzma_physmem)
struct LzmaThreadFunctions {
  SATVET_LZMA_THREAD_FUNCTIONS(SATVET_FUNCTION_POINTER)
};
extern LzmaThreadFunctions liblzma_threads;
#endif

#if defined(SATVET_WITH_BZIP2)
#define SATVET_BZIP2_FUNCTIONS(F) F(BZ2_bzDecompressInit) F(BZ2_bzDecompress) F(BZ2_bzDecompressEnd)
struct Bzip2Functions {
  SATVET_BZIP2_FUNCTIONS(SATVET_FUNCTION_POINTER)
};
extern Bzip2Functions libbz2;
#endif

#if defined(SATVET_WITH_ZSTD)
#define SATVET_ZSTD_FUNCTIONS(F) \
  F(ZSTD_createDCtx) F(ZSTD_decompressStream) F(ZSTD_isError) F(ZSTD_getErrorCode) F(ZSTD_freeDCtx)
struct ZstdFunctions {
  SATVET_ZSTD_FUNCTIONS(SATVET_FUNCTION_POINTER)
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
