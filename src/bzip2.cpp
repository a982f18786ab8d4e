// The bzip2 decoder: libbz2 on the decoder thread, one stream after another.
#include "formats.h"

#include "compression_libraries.h"

#if defined(SATVET_WITH_BZIP2)

Outcome decode_bzip2(CompressedInput& in, Decoder& d) {
  bz_stream b{};
  if (libbz2.BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return Outcome::memory;
  Outcome outcome = Outcome::end;
  for (;;) {
    std::size_t room;
    char* out = start_step(in, d, room, outcome);
    if (out == nullptr) break;
    b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in.next));
    b.avail_in = static_cast<unsigned>(in.available);
    b.next_out = out;
    b.avail_out = static_cast<unsigned>(room);
    const int status = libbz2.BZ2_bzDecompress(&b);
    const std::size_t before = in.available;
    took_input(in, b.next_in);
    const std::size_t written = room - b.avail_out;
    wrote_text(d, written);
    if (status == BZ_STREAM_END) {
      bool another;
      if (outcome = after_stream(in, BZIP2_MAGIC, sizeof BZIP2_MAGIC, false, another); outcome != Outcome::end || !another) {
        break;
      }
      libbz2.BZ2_bzDecompressEnd(&b);
      b = bz_stream{};
      if (libbz2.BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return Outcome::memory;
    } else if (status == BZ_OK) {
      // No progress, and no input left to make any: the stream is cut short.
      if (written == 0 && in.available == before && in.available == 0 && in.ended) {
        outcome = Outcome::ends_early;
        break;
      }
    } else {
      outcome = status == BZ_MEM_ERROR ? Outcome::memory : Outcome::corrupt;
      break;
    }
  }
  libbz2.BZ2_bzDecompressEnd(&b);
  return outcome;
}

#endif
