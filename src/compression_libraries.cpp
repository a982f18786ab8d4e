// The decompression libraries' function tables: filled from the libraries
// linked in, or from each library loaded when its format is first met.
#include "compression_libraries.h"

#include <cstring>

#if defined(SATVET_LOAD_LIBRARIES)
#include <dlfcn.h>

#include <mutex>
#endif

// A function's name, or its address, in a list of a library's functions.
#define SATVET_FUNCTION_NAME(name) #name,
#define SATVET_FUNCTION_ADDRESS(name) &::name,

#if defined(SATVET_LOAD_LIBRARIES)

namespace {

// Fills a table of function pointers from the functions that `name` has under
// the names given, in the table's order: all of them or, when one is missing,
// none. False when the table cannot be filled.
template <typename Table, int Count>
bool fill_table(Table& table, const char* name, const char* const (&names)[Count]) {
  static_assert(sizeof(Table) == Count * sizeof(void*), "one name for each function of the table");
  void* functions[Count];
  if (!detail::load_functions(name, names, functions, Count)) return false;
  // POSIX: a function's address as dlsym returns it converts to the function's type.
  static_assert(sizeof(void (*)()) == sizeof(void*));
  std::memcpy(&table, functions, sizeof table);
  return true;
}

// Loads `name` into its table once; tries again after a failure only if asked
// again. Returns nullptr when the table is ready, else name.
template <typename Table, int Count>
const char* load_table(Table& table, bool& loaded, const char* name, const char* const (&names)[Count]) {
  if (!loaded) loaded = fill_table(table, name, names);
  return loaded ? nullptr : name;
}

}  // namespace

namespace detail {

bool load_functions(const char* name, const char* const* names, void** functions, int count) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    functions[i] = dlsym(library, names[i]);
    if (functions[i] == nullptr) {
      dlclose(library);
      return false;
    }
  }
  return true;  // kept loaded until the process ends
}

}  // namespace detail

#if defined(SATVET_WITH_GZIP)
ZlibFunctions zlib;
#endif
#if defined(SATVET_WITH_ISAL)
IsalFunctions libisal;
#endif
#if defined(SATVET_WITH_XZ)
LzmaFunctions liblzma;
LzmaThreadFunctions liblzma_threads;
#endif
#if defined(SATVET_WITH_BZIP2)
Bzip2Functions libbz2;
#endif
#if defined(SATVET_WITH_ZSTD)
ZstdFunctions libzstd;
#endif

namespace {

const char* load_library(Library library) {
  switch (library) {
#if defined(SATVET_WITH_GZIP)
    case Library::zlib: {
      static bool loaded = false;
      return load_table(zlib, loaded, "libz.so.1", {SATVET_ZLIB_FUNCTIONS(SATVET_FUNCTION_NAME)});
    }
#endif
#if defined(SATVET_WITH_ISAL)
    case Library::isal: {
      static bool loaded = false;
      return load_table(libisal, loaded, "libisal.so.2", {SATVET_ISAL_FUNCTIONS(SATVET_FUNCTION_NAME)});
    }
#endif
#if defined(SATVET_WITH_XZ)
    case Library::liblzma: {
      static bool loaded = false;
      if (loaded) return nullptr;
      const char* missing = load_table(liblzma, loaded, "liblzma.so.5", {SATVET_LZMA_FUNCTIONS(SATVET_FUNCTION_NAME)});
      // The threaded decoder came with liblzma 5.4: an older library has none.
      if (loaded) {
        fill_table(liblzma_threads, "liblzma.so.5", {SATVET_LZMA_THREAD_FUNCTIONS(SATVET_FUNCTION_NAME)});
      }
      return missing;
    }
#endif
#if defined(SATVET_WITH_BZIP2)
    case Library::libbz2: {
      static bool loaded = false;
      return load_table(libbz2, loaded, "libbz2.so.1.0", {SATVET_BZIP2_FUNCTIONS(SATVET_FUNCTION_NAME)});
    }
#endif
#if defined(SATVET_WITH_ZSTD)
    case Library::libzstd: {
      static bool loaded = false;
      return load_table(libzstd, loaded, "libzstd.so.1", {SATVET_ZSTD_FUNCTIONS(SATVET_FUNCTION_NAME)});
    }
#endif
    default: return "";  // a library that this build lacks: never asked for
  }
}

}  // namespace

const char* prepare_library(Library library) {
  // Checks side by side (satvet-many) may meet their first file of a format
  // at once: one loads the library, the others wait for its table.
  static std::mutex loading;
  const std::lock_guard<std::mutex> lock(loading);
  return load_library(library);
}

#else  // the libraries are linked in

#if defined(SATVET_WITH_GZIP)
ZlibFunctions zlib{SATVET_ZLIB_FUNCTIONS(SATVET_FUNCTION_ADDRESS)};
#endif
#if defined(SATVET_WITH_ISAL)
IsalFunctions libisal{SATVET_ISAL_FUNCTIONS(SATVET_FUNCTION_ADDRESS)};
#endif
#if defined(SATVET_WITH_XZ)
LzmaFunctions liblzma{SATVET_LZMA_FUNCTIONS(SATVET_FUNCTION_ADDRESS)};
LzmaThreadFunctions liblzma_threads{SATVET_LZMA_THREAD_FUNCTIONS(SATVET_FUNCTION_ADDRESS)};
#endif
#if defined(SATVET_WITH_BZIP2)
Bzip2Functions libbz2{SATVET_BZIP2_FUNCTIONS(SATVET_FUNCTION_ADDRESS)};
#endif
#if defined(SATVET_WITH_ZSTD)
ZstdFunctions libzstd{SATVET_ZSTD_FUNCTIONS(SATVET_FUNCTION_ADDRESS)};
#endif

const char* prepare_library(Library) { return nullptr; }

#endif
