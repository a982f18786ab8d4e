// The decoders of the compressed formats, each decoding a whole file on its
// decoder thread (see formats.h): the formats' magic bytes, gzip through ISA-L
// or zlib, xz through liblzma, zstd through libzstd. bzip2 is in bzip2.cpp.
#include "formats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compression_libraries.h"

int decoder_threads = 0;

namespace {

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b, 0x08};
constexpr unsigned char XZ_MAGIC[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xb5, 0x2f, 0xfd};

}  // namespace

Compression detect_compression(const unsigned char* head, std::size_t length) {
  if (starts_with(head, length, GZIP_MAGIC, sizeof GZIP_MAGIC)) return Compression::gzip;
  if (starts_with(head, length, XZ_MAGIC, sizeof XZ_MAGIC)) return Compression::xz;
  // "BZh" and the block size, a digit from 1 to 9.
  if (starts_with(head, length, BZIP2_MAGIC, sizeof BZIP2_MAGIC) && length > 3 && head[3] >= '1' &&
      head[3] <= '9') {
    return Compression::bzip2;
  }
  if (starts_with(head, length, ZSTD_MAGIC, sizeof ZSTD_MAGIC)) return Compression::zstd;
  // A zstd file may begin with a skippable frame: 0x184D2A50 to 0x184D2A5F.
  if (length >= 4 && (head[0] & 0xf0) == 0x50 && head[1] == 0x2a && head[2] == 0x4d && head[3] == 0x18) {
    return Compression::zstd;
  }
  return Compression::none;
}

const char* compression_name(Compression format) {
  switch (format) {
    case Compression::gzip: return "gzip";
    case Compression::xz: return "xz";
    case Compression::bzip2: return "bzip2";
    case Compression::zstd: return "zstd";
    case Compression::none: break;
  }
  return "plain";
}

bool can_decompress(Compression format) {
  switch (format) {
#if defined(SATVET_WITH_GZIP)
    case Compression::gzip: return true;
#endif
#if defined(SATVET_WITH_XZ)
    case Compression::xz: return true;
#endif
#if defined(SATVET_WITH_BZIP2)
    case Compression::bzip2: return true;
#endif
#if defined(SATVET_WITH_ZSTD)
    case Compression::zstd: return true;
#endif
    default: return false;
  }
}

// Makes the library that decodes a format that can_decompress ready. Returns
// nullptr when it is, else the name of the library that cannot be loaded.
const char* prepare_decoding(Compression format) {
  switch (format) {
#if defined(SATVET_WITH_GZIP)
    case Compression::gzip:
#if defined(SATVET_WITH_ISAL)
      // ISA-L's inflate, several times as fast as zlib's, where it can be
      // loaded; zlib, the library that gzip files need, where not.
      if (prepare_library(Library::isal) == nullptr) return nullptr;
#endif
      return prepare_library(Library::zlib);
#endif
#if defined(SATVET_WITH_XZ)
    case Compression::xz: return prepare_library(Library::liblzma);
#endif
#if defined(SATVET_WITH_BZIP2)
    case Compression::bzip2: return prepare_library(Library::libbz2);
#endif
#if defined(SATVET_WITH_ZSTD)
    case Compression::zstd: return prepare_library(Library::libzstd);
#endif
    default: return nullptr;
  }
}

Outcome read_input(CompressedInput& in) {
  // A read that failed fails again: a decoder that reads ahead finds it where
  // a decoder that reads in turn would.
  if (std::ferror(in.stream)) return Outcome::read_error;
  if (in.available > 0 && in.next != in.buffer) std::memmove(in.buffer, in.next, in.available);
  in.next = in.buffer;
  std::size_t got = std::fread(in.buffer + in.available, 1, in.capacity - in.available, in.stream);
  if (got == 0) {
    if (std::ferror(in.stream)) return Outcome::read_error;
    in.ended = true;
  }
  in.available += got;
  return Outcome::end;
}

void took_input(CompressedInput& in, const void* up_to) {
  const auto* end = static_cast<const unsigned char*>(up_to);
  const auto count = static_cast<std::size_t>(end - in.next);
  in.available -= count;
  in.taken += count;
  in.next = end;
}

Outcome after_stream(CompressedInput& in, const unsigned char* magic, std::size_t magic_length, bool zero_padding,
                     bool& another) {
  another = false;
  while (in.available < magic_length && !in.ended) {
    if (Outcome failed = read_input(in); failed != Outcome::end) return failed;
  }
  if (in.available == 0) return Outcome::end;
  if (starts_with(in.next, in.available, magic, magic_length)) {
    another = true;
    return Outcome::end;
  }
  while (zero_padding && in.available > 0 && *in.next == 0) {
    took_input(in, in.next + 1);
    if (in.available == 0 && !in.ended) {
      if (Outcome failed = read_input(in); failed != Outcome::end) return failed;
    }
  }
  return zero_padding && in.available == 0 ? Outcome::end : Outcome::corrupt;
}

char* start_step(CompressedInput& in, TextSink& d, std::size_t& room, Outcome& outcome) {
  if (in.available == 0 && !in.ended) {
    if (outcome = read_input(in); outcome != Outcome::end) return nullptr;
  }
  char* out = output_space(d, room);
  if (out == nullptr) outcome = Outcome::stopped;
  return out;
}

namespace {

// After the end of one xz stream, passes over stream padding
// (zero bytes, a multiple of four) and tells whether another stream follows or
// the file ends; other data, or padding of another length, is corrupt. (liblzma
// reads concatenated streams itself, but takes a few bytes of anything for the
// start of a stream header, and reports them as a stream that ends early.)
Outcome after_xz_stream(CompressedInput& in, bool& another) {
  another = false;
  std::size_t zeros = 0;
  for (;;) {
    if (in.available == 0) {
      if (in.ended) break;
      if (Outcome failed = read_input(in); failed != Outcome::end) return failed;
    } else if (*in.next == 0) {
      took_input(in, in.next + 1);
      ++zeros;
    } else {
      break;
    }
  }
  if (zeros % 4 != 0) return Outcome::corrupt;
  if (in.available == 0) return Outcome::end;
  while (in.available < sizeof XZ_MAGIC && !in.ended) {
    if (Outcome failed = read_input(in); failed != Outcome::end) return failed;
  }
  another = starts_with(in.next, in.available, XZ_MAGIC, sizeof XZ_MAGIC);
  return another ? Outcome::end : Outcome::corrupt;
}

// Each decode_* function decodes the whole file, handing its text out through
// output_space, and says how it ended.

#if defined(SATVET_WITH_GZIP)
Outcome decode_gzip_zlib(CompressedInput& in, TextSink& d) {
  z_stream z{};
  // 16 + 15: a gzip wrapper around a deflate stream with a window of 32 KiB
  // (the call that zlib's inflateInit2 macro makes).
  if (zlib.inflateInit2_(&z, 16 + 15, ZLIB_VERSION, static_cast<int>(sizeof z)) != Z_OK) {
    return Outcome::memory;
  }
  Outcome outcome = Outcome::end;
  for (;;) {
    std::size_t room;
    char* out = start_step(in, d, room, outcome);
    if (out == nullptr) break;
    z.next_in = const_cast<Bytef*>(in.next);
    z.avail_in = static_cast<uInt>(in.available);
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(room);
    const int status = zlib.inflate(&z, Z_NO_FLUSH);
    took_input(in, z.next_in);
    wrote_text(d, room - z.avail_out);
    if (status == Z_STREAM_END) {
      bool another;
      if (outcome = after_stream(in, GZIP_MAGIC, 2, true, another); outcome != Outcome::end || !another) break;
      zlib.inflateReset(&z);
    } else if (status == Z_BUF_ERROR) {
      // No progress without more input: there is none.
      outcome = Outcome::ends_early;
      break;
    } else if (status != Z_OK) {
      outcome = status == Z_MEM_ERROR ? Outcome::memory : Outcome::corrupt;
      break;
    }
  }
  zlib.inflateEnd(&z);
  return outcome;
}
#endif

#if defined(SATVET_WITH_ISAL)
// Takes the next compressed byte into `byte`. False at the end
// of the file (outcome ends_early) or after a failed read.
bool take_byte(CompressedInput& in, unsigned char& byte, Outcome& outcome) {
  if (in.available == 0 && !in.ended) {
    if (outcome = read_input(in); outcome != Outcome::end) return false;
  }
  if (in.available == 0) {
    outcome = Outcome::ends_early;
    return false;
  }
  byte = *in.next;
  took_input(in, in.next + 1);
  return true;
}

// Reads the header of a gzip member as zlib does: the method
// must be deflate, no reserved flag may be set, and a header CRC must match.
// (ISA-L's own reading of the header takes reserved flags, and loses its place
// in a header that arrives in two reads.)
Outcome read_gzip_header(CompressedInput& in) {
  constexpr unsigned char HEADER_CRC = 0x02, EXTRA = 0x04, NAME = 0x08, COMMENT = 0x10, RESERVED = 0xe0;
  Outcome outcome = Outcome::end;
  std::uint32_t crc = 0;
  unsigned char byte = 0;
  auto take = [&] {
    if (!take_byte(in, byte, outcome)) return false;
    crc = libisal.crc32_gzip_refl(crc, &byte, 1);
    return true;
  };
  // ID1 ID2 CM FLG MTIME(4) XFL OS
  unsigned char fixed[10];
  for (unsigned char& b : fixed) {
    if (!take()) return outcome;
    b = byte;
  }
  if (fixed[0] != GZIP_MAGIC[0] || fixed[1] != GZIP_MAGIC[1] || fixed[2] != GZIP_MAGIC[2] ||
      (fixed[3] & RESERVED) != 0) {
    return Outcome::corrupt;
  }
  const unsigned char flags = fixed[3];
  if (flags & EXTRA) {
    unsigned length = 0;
    for (int i = 0; i < 2; ++i) {
      if (!take()) return outcome;
      length |= unsigned{byte} << (8 * i);
    }
    for (; length > 0; --length) {
      if (!take()) return outcome;
    }
  }
  const unsigned char texts[] = {NAME, COMMENT};  // each ended by a zero byte
  for (unsigned char text : texts) {
    if ((flags & text) == 0) continue;
    do {
      if (!take()) return outcome;
    } while (byte != 0);
  }
  if (flags & HEADER_CRC) {
    unsigned stored = 0;
    for (int i = 0; i < 2; ++i) {
      if (!take_byte(in, byte, outcome)) return outcome;
      stored |= unsigned{byte} << (8 * i);
    }
    if (stored != (crc & 0xffff)) return Outcome::corrupt;
  }
  return Outcome::end;
}

// gzip through ISA-L: the member headers read here, the deflate data inflated
// by ISA-L, which then checks the member's CRC and length as zlib does.
Outcome decode_gzip_isal(CompressedInput& in, TextSink& d) {
  // Some 90 KB, mostly its window: not on the thread's stack.
  auto* state = static_cast<inflate_state*>(std::malloc(sizeof(inflate_state)));
  if (state == nullptr) return Outcome::memory;
  libisal.isal_inflate_init(state);
  state->crc_flag = ISAL_GZIP_NO_HDR_VER;
  Outcome outcome = read_gzip_header(in);
  while (outcome == Outcome::end) {
    std::size_t room;
    char* out = start_step(in, d, room, outcome);
    if (out == nullptr) break;
    const std::size_t offered = in.available;
    state->next_in = const_cast<std::uint8_t*>(in.next);
    state->avail_in = static_cast<std::uint32_t>(offered);
    state->next_out = reinterpret_cast<std::uint8_t*>(out);
    state->avail_out = static_cast<std::uint32_t>(room);
    const int status = libisal.isal_inflate(state);
    took_input(in, state->next_in);
    const std::size_t written = room - state->avail_out;
    // A fault in the deflate data (a copy from before the member's start, an
    // invalid distance code): ISA-L's fast loop may write the copy first, from
    // memory of its own and not of the file, and only then report the fault,
    // in the same call. Nothing of such a call's text is handed out. (A wrong
    // CRC or length follows the member's whole text, which is the file's.)
    if (status == ISAL_DECOMP_OK || status == ISAL_INCORRECT_CHECKSUM) wrote_text(d, written);
    if (status != ISAL_DECOMP_OK) {
      outcome = Outcome::corrupt;
    } else if (state->block_state == ISAL_BLOCK_FINISH) {
      bool another;
      outcome = after_stream(in, GZIP_MAGIC, 2, true, another);
      if (outcome != Outcome::end || !another) break;
      libisal.isal_inflate_reset(state);
      state->crc_flag = ISAL_GZIP_NO_HDR_VER;
      outcome = read_gzip_header(in);
    } else if (written == 0 && in.available == offered) {
      // No progress. ISA-L takes every byte that it is given; at the end of
      // the file it waits for the rest of a member that is cut short.
      outcome = in.available == 0 ? Outcome::ends_early : Outcome::corrupt;
    }
  }
  std::free(state);
  return outcome;
}
#endif

#if defined(SATVET_WITH_XZ)
// Starts liblzma's decoder of one xz stream: the multi-threaded one where the
// library has it and more than one thread may decode, with a thread for each
// (decoder_threads), which decodes the blocks of a stream written in several
// (as xz -T writes them) side by side. A stream of one block it decodes in the
// calling thread, as the single-threaded one does.
lzma_ret start_xz_stream(lzma_stream& s) {
  const std::uint32_t processors =
      decoder_threads > 0 ? static_cast<std::uint32_t>(decoder_threads)
      : liblzma_threads.lzma_cputhreads != nullptr ? liblzma_threads.lzma_cputhreads()
                                                   : 1;
  if (liblzma_threads.lzma_stream_decoder_mt == nullptr || processors <= 1) {
    return liblzma.lzma_stream_decoder(&s, UINT64_MAX, 0);
  }
  lzma_mt options{};
  options.threads = processors;
  // The limit of xz -T0: a quarter of the memory (of 128 MiB where it is not
  // known). Blocks are started in threads only while their buffers fit in it;
  // past it the decoder waits, or decodes in one thread, but never fails.
  const std::uint64_t memory = liblzma_threads.lzma_physmem();
  options.memlimit_threading = (memory > 0 ? memory : std::uint64_t{128} << 20) / 4;
  options.memlimit_stop = UINT64_MAX;
  return liblzma_threads.lzma_stream_decoder_mt(&s, &options);
}

Outcome decode_xz(CompressedInput& in, TextSink& d) {
  lzma_stream s = LZMA_STREAM_INIT;
  // One stream at a time; after_xz_stream reads on as xz -d reads concatenated
  // streams and stream padding.
  if (start_xz_stream(s) != LZMA_OK) return Outcome::memory;
  Outcome outcome = Outcome::end;
  for (;;) {
    std::size_t room;
    char* out = start_step(in, d, room, outcome);
    if (out == nullptr) break;
    s.next_in = in.next;
    s.avail_in = in.available;
    s.next_out = reinterpret_cast<std::uint8_t*>(out);
    s.avail_out = room;
    const lzma_ret status = liblzma.lzma_code(&s, in.ended ? LZMA_FINISH : LZMA_RUN);
    took_input(in, s.next_in);
    wrote_text(d, room - s.avail_out);
    if (status == LZMA_OK) continue;
    if (status == LZMA_STREAM_END) {
      bool another;
      if (outcome = after_xz_stream(in, another); outcome == Outcome::end && another) {
        liblzma.lzma_end(&s);
        s = LZMA_STREAM_INIT;
        if (start_xz_stream(s) != LZMA_OK) return Outcome::memory;
        continue;
      }
    } else if (status == LZMA_BUF_ERROR) {
      outcome = Outcome::ends_early;
    } else if (status == LZMA_MEM_ERROR || status == LZMA_MEMLIMIT_ERROR) {
      outcome = Outcome::memory;
    } else {
      outcome = Outcome::corrupt;
    }
    break;
  }
  liblzma.lzma_end(&s);
  return outcome;
}
#endif

#if defined(SATVET_WITH_ZSTD)
Outcome decode_zstd(CompressedInput& in, TextSink& d) {
  ZSTD_DCtx* context = libzstd.ZSTD_createDCtx();
  if (context == nullptr) return Outcome::memory;
  Outcome outcome = Outcome::end;
  std::size_t hint = 1;   // 0 once a frame is whole and all its text handed out
  bool out_full = false;  // the last call filled its room: text may still be held
  for (;;) {
    if (in.available == 0 && !out_full) {
      if (!in.ended) {
        if (outcome = read_input(in); outcome != Outcome::end) break;
      }
      if (in.available == 0) {
        // Several frames follow each other freely; the file must end after one.
        outcome = hint == 0 ? Outcome::end : Outcome::ends_early;
        break;
      }
    }
    std::size_t room;
    char* out = output_space(d, room);
    if (out == nullptr) {
      outcome = Outcome::stopped;
      break;
    }
    ZSTD_inBuffer packed{in.next, in.available, 0};
    ZSTD_outBuffer text{out, room, 0};
    hint = libzstd.ZSTD_decompressStream(context, &text, &packed);
    took_input(in, in.next + packed.pos);
    wrote_text(d, text.pos);
    if (libzstd.ZSTD_isError(hint)) {
      const bool memory = libzstd.ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation;
      outcome = memory ? Outcome::memory : Outcome::corrupt;
      break;
    }
    out_full = text.pos == text.size;
  }
  libzstd.ZSTD_freeDCtx(context);
  return outcome;
}
#endif

}  // namespace

Outcome decode_file(Compression format, CompressedInput& in, TextSink& d) {
  switch (format) {
#if defined(SATVET_WITH_GZIP)
    case Compression::gzip:
#if defined(SATVET_WITH_ISAL)
      // (Where ISA-L's table is filled: prepare_decoding loads zlib only where not.)
      if (libisal.isal_inflate != nullptr) return decode_gzip_isal(in, d);
#endif
      return decode_gzip_zlib(in, d);
#endif
#if defined(SATVET_WITH_XZ)
    case Compression::xz: return decode_xz(in, d);
#endif
#if defined(SATVET_WITH_BZIP2)
    case Compression::bzip2: return decode_bzip2(in, d);
#endif
#if defined(SATVET_WITH_ZSTD)
    case Compression::zstd: return decode_zstd(in, d);
#endif
    default: return Outcome::corrupt;
  }
}
