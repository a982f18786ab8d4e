// Compressed input below the input layer: which bytes announce a format, and
// that a compressed file gives exactly the pieces of the same text in a plain
// file, wherever the decoder's chunks and the reader's blocks end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bzip2.h"
#include "decoder.h"
#include "faults.h"
#include "input_file.h"
#include "temp_file.h"

#include "compression_libraries.h"

namespace {

// The status of exit(-1) as the parent sees it: 255 on POSIX systems, -1 on
// Windows, which keeps the whole value.
#if defined(_WIN32)
constexpr int FATAL_STATUS = -1;
#else
constexpr int FATAL_STATUS = 255;
#endif

TEST(DetectCompression, TellsFormatsByTheirMagicOnly) {
  struct Case {
    std::string head;
    Compression format;
  };
  const Case cases[] = {
      {std::string("\x1f\x8b\x08\x00\x00\x00", 6), Compression::gzip},
      {std::string("\x1f\x8b\x07\x00\x00\x00", 6), Compression::none},  // no deflate: no gzip that gzip reads
      {std::string("\xfd" "7zXZ\0", 6), Compression::xz},
      {std::string("\xfd" "7zXZ", 5), Compression::none},  // cut short
      {"BZh91AY", Compression::bzip2},
      {"BZh1", Compression::bzip2},
      {"BZh0xx", Compression::none},  // no block size
      {"BZh", Compression::none},
      {std::string("\x28\xb5\x2f\xfd\x00\x00", 6), Compression::zstd},
      {std::string("\x5a\x2a\x4d\x18\x00\x00", 6), Compression::zstd},  // a skippable frame first
      {std::string("\x60\x2a\x4d\x18\x00\x00", 6), Compression::none},
      {"p cnf 3 2\n", Compression::none},
      {"c\n", Compression::none},
      {"", Compression::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_compression(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()), c.format)
        << testing::PrintToString(c.head);
  }
}

using Bytes = std::string;

// Each format's compressor, from the same library that decodes it.
#if defined(SATVET_WITH_GZIP)
// One gzip member, with the header fields that `header` gives (none: gzip's
// plain header).
Bytes gzip_member(const Bytes& text, gz_header* header) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::size_t header_size = 32;
  if (header != nullptr) {
    EXPECT_EQ(deflateSetHeader(&z, header), Z_OK);
    header_size += header->extra_len + std::strlen(reinterpret_cast<const char*>(header->name)) +
                   std::strlen(reinterpret_cast<const char*>(header->comment));
  }
  Bytes out(deflateBound(&z, text.size()) + header_size, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes gzip(const Bytes& text) { return gzip_member(text, nullptr); }
#endif
#if defined(SATVET_WITH_XZ)
// One block: decoded in one thread, by either of liblzma's decoders.
Bytes xz(const Bytes& text) {
  Bytes out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

// Blocks of 256 KiB with their sizes in their headers, as xz -T writes them:
// the threaded decoder decodes them side by side.
Bytes xz_blocks(const Bytes& text) {
  lzma_mt options{};
  options.threads = 1;
  options.block_size = 256 * 1024;
  options.preset = 1;
  options.check = LZMA_CHECK_CRC64;
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_stream_encoder_mt(&s, &options), LZMA_OK);
  Bytes out(lzma_stream_buffer_bound(text.size()), '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
  s.avail_in = text.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret status;
  do {
    status = lzma_code(&s, LZMA_FINISH);
  } while (status == LZMA_OK);
  EXPECT_EQ(status, LZMA_STREAM_END);
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}
#endif
#if defined(SATVET_WITH_BZIP2)
// One stream of blocks of `level` times 100 kB of text.
Bytes bzip2_level(const Bytes& text, int level) {
  Bytes out(text.size() + text.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), level, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// Blocks of 100 kB: the 3 MB of mixed_text make some 30.
Bytes bzip2(const Bytes& text) { return bzip2_level(text, 1); }
#endif
#if defined(SATVET_WITH_ZSTD)
Bytes zstd(const Bytes& text) {
  // With a checksum, as the zstd command writes its frames.
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  Bytes out(ZSTD_compressBound(text.size()), '\0');
  std::size_t size = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  ZSTD_freeCCtx(context);
  return out;
}
#endif

using Compressor = Bytes (*)(const Bytes&);

// The decoders choose ISA-L over zlib for gzip, and liblzma's threaded decoder
// over its single-threaded one, where the build has them and they can be
// loaded. Clearing the table of the one chosen makes a decoder fall back to the
// other, as where ISA-L cannot be loaded or liblzma is older than 5.4. bzip2's
// blocks are decoded side by side on three threads (whatever the processors),
// or by one libbz2, as on one processor.
enum class Fallback { none, zlib, single_threaded_xz, bzip2_side_by_side, bzip2_one_thread };

#if defined(SATVET_WITH_BZIP2)
// Sets the bzip2 decoder's threads for its scope.
class Bzip2Threads {
 public:
  explicit Bzip2Threads(int threads) : saved_(decoder_threads) { decoder_threads = threads; }
  Bzip2Threads(const Bzip2Threads&) = delete;
  Bzip2Threads& operator=(const Bzip2Threads&) = delete;
  ~Bzip2Threads() { decoder_threads = saved_; }

 private:
  int saved_;
};
#endif

class FallingBack {
 public:
  explicit FallingBack(Fallback fallback)
      : fallback_(fallback)
#if defined(SATVET_WITH_BZIP2)
        ,
        threads_(fallback == Fallback::bzip2_one_thread ? 1 : 3)
#endif
  {
#if defined(SATVET_WITH_ISAL)
    if (fallback_ == Fallback::zlib) {
      EXPECT_EQ(prepare_library(Library::isal), nullptr);
      EXPECT_EQ(prepare_library(Library::zlib), nullptr);
      saved_isal_ = libisal;
      libisal = {};
    }
#endif
#if defined(SATVET_WITH_XZ)
    if (fallback_ == Fallback::single_threaded_xz) {
      EXPECT_EQ(prepare_library(Library::liblzma), nullptr);
      saved_threads_ = liblzma_threads;
      liblzma_threads = {};
    }
#endif
  }
  FallingBack(const FallingBack&) = delete;
  FallingBack& operator=(const FallingBack&) = delete;
  ~FallingBack() {
#if defined(SATVET_WITH_ISAL)
    if (fallback_ == Fallback::zlib) libisal = saved_isal_;
#endif
#if defined(SATVET_WITH_XZ)
    if (fallback_ == Fallback::single_threaded_xz) liblzma_threads = saved_threads_;
#endif
  }

 private:
  Fallback fallback_;
#if defined(SATVET_WITH_ISAL)
  IsalFunctions saved_isal_{};
#endif
#if defined(SATVET_WITH_XZ)
  LzmaThreadFunctions saved_threads_{};
#endif
#if defined(SATVET_WITH_BZIP2)
  Bzip2Threads threads_;
#endif
};

// Each decoder that the build has, with files of its format.
struct Format {
  const char* name;  // the format's, as messages name it
  const char* decoder;
  Compressor compress;
  Fallback fallback;
};
const Format FORMATS[] = {
#if defined(SATVET_WITH_GZIP)
#if defined(SATVET_WITH_ISAL)
    {"gzip", "ISA-L", gzip, Fallback::none},
#endif
    {"gzip", "zlib", gzip, Fallback::zlib},
#endif
#if defined(SATVET_WITH_XZ)
    {"xz", "threaded, one block", xz, Fallback::none},
    {"xz", "threaded, blocks", xz_blocks, Fallback::none},
    {"xz", "single-threaded, blocks", xz_blocks, Fallback::single_threaded_xz},
#endif
#if defined(SATVET_WITH_BZIP2)
    {"bzip2", "libbz2, blocks side by side", bzip2, Fallback::bzip2_side_by_side},
    {"bzip2", "libbz2, one thread", bzip2, Fallback::bzip2_one_thread},
#endif
#if defined(SATVET_WITH_ZSTD)
    {"zstd", "libzstd", zstd, Fallback::none},
#endif
};

std::string decoder_name(const Format& format) { return std::string(format.name) + " (" + format.decoder + ")"; }

#if defined(SATVET_WITH_ISAL)
TEST(CompressedInput, IsalIsThere) {
  // Debian's libisal2 is installed with the program's dependencies.
  ASSERT_EQ(prepare_library(Library::isal), nullptr);
  EXPECT_NE(libisal.isal_inflate, nullptr);
}
#endif

#if defined(SATVET_WITH_XZ)
TEST(CompressedInput, TheThreadedXzDecoderIsThere) {
  // Debian 12's liblzma (5.4.1) has it, and so has the one built for Windows.
  ASSERT_EQ(prepare_library(Library::liblzma), nullptr);
  EXPECT_NE(liblzma_threads.lzma_stream_decoder_mt, nullptr);
}
#endif

InputFile input;  // static: it holds a 1 MiB block

std::vector<std::string> pieces_of_file(const Bytes& content) {
  TempFile file(content);
  EXPECT_TRUE(open_input(input, file.path.c_str()));
  std::vector<std::string> pieces;
  const char* line = nullptr;
  while (read_line(input, line)) pieces.emplace_back(line);
  finish_input(input);
  close_input(input);
  return pieces;
}

// About 3 MB of clause-like lines, long lines and CR LF pairs, so that chunk
// and block ends fall everywhere: inside lines, between CR and LF, inside
// pieces of long lines.
Bytes mixed_text() {
  Bytes text;
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245 + 12345, (state >> 16) & 0x7fff; };
  while (text.size() < 3000000) {
    const unsigned kind = next() % 10;
    if (kind == 0) {
      text += Bytes(4990 + next() % 20000, static_cast<char>('a' + next() % 26));
    } else {
      for (unsigned n = next() % 30; n > 0; --n) text += std::to_string(static_cast<int>(next()) - 16384) + " ";
      text += "0";
    }
    text += kind < 3 ? "\r\n" : "\n";
  }
  return text;
}

TEST(CompressedInput, GivesThePiecesOfThePlainText) {
  const Bytes text = mixed_text();
  const std::vector<std::string> plain = pieces_of_file(text);
  ASSERT_GT(plain.size(), 1000u);
  for (const Format& format : FORMATS) {
    FallingBack decoder(format.fallback);
    EXPECT_TRUE(pieces_of_file(format.compress(text)) == plain) << decoder_name(format);
    // Concatenated streams, cut at an odd place: one text.
    const std::size_t cut = text.size() / 3 + 7;
    const Bytes two = format.compress(text.substr(0, cut)) + format.compress(text.substr(cut));
    EXPECT_TRUE(pieces_of_file(two) == plain) << decoder_name(format) << ", two streams";
  }
}

TEST(CompressedInput, AnEmptyStreamIsAnEmptyText) {
  for (const Format& format : FORMATS) {
    FallingBack decoder(format.fallback);
    EXPECT_TRUE(pieces_of_file(format.compress("")).empty()) << decoder_name(format);
  }
}

#if defined(SATVET_WITH_GZIP)
TEST(CompressedInput, GzipHeadersOfEveryFieldAcrossTheDecodersReads) {
  // Names of 100 KB: each header crosses the end of the decoder's reads of the
  // file (64 KiB at a time) somewhere, its CRC too.
  const Bytes text = mixed_text().substr(0, 400000);
  const std::vector<std::string> plain = pieces_of_file(text);
  // Every optional field: extra data, a name, a comment, the header's CRC.
  static unsigned char extra[] = "ab\4\0data";
  static unsigned char comment[] = "a comment";
  Bytes file;
  for (std::size_t part = 0; part < 4; ++part) {
    Bytes name(100000 + 9999 * part, 'n');
    gz_header header{};
    header.extra = extra;
    header.extra_len = sizeof extra - 1;
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = comment;
    header.hcrc = 1;
    file += gzip_member(text.substr(part * 100000, 100000), &header);
  }
  for (const Format& format : FORMATS) {
    if (format.compress != gzip) continue;
    FallingBack decoder(format.fallback);
    EXPECT_TRUE(pieces_of_file(file) == plain) << decoder_name(format);
  }
}
#endif

// A run whose compressed file is faulty ends with the format's message; the
// text before the fault is read first. (The death tests' files are made by
// the test itself, which removes them: the process that reads one ends
// without a word.)
void read_all(const std::string& path) {
  if (!open_input(input, path.c_str())) std::exit(3);
  input.name = "faulty";
  const char* line = nullptr;
  while (read_line(input, line)) {
  }
  finish_input(input);
  std::exit(0);
}

TEST(CompressedInput, ACutOrDamagedFileEndsTheRun) {
  // Several xz blocks of 256 KiB: the damage in the second.
  const Bytes text = mixed_text().substr(0, 600000);
  for (const Format& format : FORMATS) {
    FallingBack decoder(format.fallback);
    const Bytes whole = format.compress(text);
    const std::string name = format.name;
    const TempFile cut(whole.substr(0, whole.size() / 2));
    EXPECT_EXIT(read_all(cut.path), testing::ExitedWithCode(FATAL_STATUS),
                "^error reading 'faulty': the " + name + " data ends early\n$")
        << decoder_name(format);
    Bytes damaged = whole;
    for (std::size_t i = whole.size() / 3; i < whole.size() / 3 + 8; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    const TempFile damaged_file(damaged);
    EXPECT_EXIT(read_all(damaged_file.path), testing::ExitedWithCode(FATAL_STATUS),
                "^error reading 'faulty': the " + name + " data is corrupt\n$")
        << decoder_name(format);
    const TempFile trailing(whole + "trailing");
    EXPECT_EXIT(read_all(trailing.path), testing::ExitedWithCode(FATAL_STATUS),
                "^error reading 'faulty': the " + name + " data")
        << decoder_name(format);
  }
}

// Where a harness's fatal handler returns to it, the run that a fault ended
// leaves nothing behind: a fault found when the rest of the file is read after
// the reader is done (the solution reader stops at its last value line) is
// the message of that run only, and the next run's error is its own.
struct Refused {};

void fault_at_finish_then_later_error(const std::string& path) {
  if (!open_input(input, path.c_str())) std::exit(3);
  input.name = "faulty";
  const char* line = nullptr;
  if (!read_line(input, line)) std::exit(3);
  set_fatal_handler([](int) { throw Refused{}; });
  try {
    finish_input(input);
  } catch (const Refused&) {
  }
  set_fatal_handler(nullptr);
  close_input(input);
  fatal("a later run's error\n");
}

TEST(CompressedInput, AFaultFoundAfterTheReaderIsDoneEndsThatRunOnly) {
  // The damage lies in the last of the 3 MB, beyond the reader's first block.
  const Bytes text = mixed_text();
  for (const Format& format : FORMATS) {
    FallingBack decoder(format.fallback);
    Bytes damaged = format.compress(text);
    for (std::size_t i = damaged.size() * 9 / 10; i < damaged.size() * 9 / 10 + 8; ++i) {
      damaged[i] = static_cast<char>(~damaged[i]);
    }
    const TempFile file(damaged);
    EXPECT_EXIT(fault_at_finish_then_later_error(file.path), testing::ExitedWithCode(FATAL_STATUS),
                "^error reading 'faulty': the " + std::string(format.name) +
                    " data is corrupt\na later run's error\n$")
        << decoder_name(format);
  }
}

#if defined(SATVET_WITH_GZIP)
// A decoder's fault, reported as the program reports the formula's.
void report_at_once(void*, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  vfatal(format, arguments);
}

// Reads the gzip file `content` through the decoder, as far as it goes; exits
// with status 4 if any text read is not a beginning of `expected`.
void read_decoded_within(const std::string& path, const Bytes& expected) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) std::exit(3);
  unsigned char head[3];
  if (std::fread(head, 1, 3, stream) != 3) std::exit(3);
  Decoder* decoder = start_decoder(Compression::gzip, stream, "faulty", head, 3, report_at_once, nullptr);
  Bytes text;
  char buffer[4096];
  while (std::size_t got = read_decoded(decoder, buffer, sizeof buffer)) {
    text.append(buffer, got);
    if (expected.compare(0, text.size(), text) != 0) {
      std::fprintf(stderr, "read %zu bytes that are not the file's text\n", text.size());
      std::exit(4);
    }
  }
  finish_decoder(decoder);
  std::exit(0);
}

TEST(CompressedInput, AGzipFaultInTheDeflateDataReadsNothingElse) {
  // Fixed-Huffman blocks that zlib refuses at the fault, after the literals;
  // ISA-L's fast loop writes bytes of its own memory first and then fails in
  // the same call. Each: literals, the fault, "0\n" four times.
  struct Case {
    const char* fault;
    std::vector<unsigned char> deflate;
    Bytes literals;
  };
  const Case cases[] = {
      {"a copy of 40 bytes from 300 back, before the member's start (\"invalid distance too far back\")",
       {0x2b, 0x53, 0x20, 0x36, 0xac, 0x0c, 0xb8, 0x0c, 0xb8, 0x0c, 0xb8, 0x0c, 0xb8, 0x00},
       "v "},
      {"a copy of 3 bytes with distance code 30 (\"invalid distance code\")",
       {0x2b, 0x53, 0x30, 0x54, 0x00, 0x3e, 0x03, 0x2e, 0x03, 0x2e, 0x03, 0x2e, 0x03, 0x2e, 0x00},
       "v 1 "},
  };
  for (const Case& c : cases) {
    Bytes file("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    file.append(c.deflate.begin(), c.deflate.end());
    file.append(8, '\0');  // the trailer: never reached
    for (const Format& format : FORMATS) {
      if (format.compress != gzip) continue;
      FallingBack decoder(format.fallback);
      const TempFile gzip_file(file);
      EXPECT_EXIT(read_decoded_within(gzip_file.path, c.literals), testing::ExitedWithCode(FATAL_STATUS),
                  "^error reading 'faulty': the gzip data is corrupt\n$")
          << decoder_name(format) << ", " << c.fault;
    }
  }
}
#endif

#if defined(SATVET_WITH_BZIP2)
// bzip2's blocks side by side: whatever the file holds, the text and the
// faults are those of one libbz2 reading it in turn, as on one processor.

// What the decoder gives: the text, and each fault reported (a report that
// returns ends the text there).
struct Reading {
  Bytes text;
  std::vector<std::string> faults;
  bool operator==(const Reading& other) const { return text == other.text && faults == other.faults; }
};

void record_fault(void* reading, const char* format, ...) {
  char message[512];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  static_cast<Reading*>(reading)->faults.emplace_back(message);
}

Reading read_bzip2(const Bytes& file, int threads) {
  Bzip2Threads setting(threads);
  const TempFile temp(file);
  std::FILE* stream = std::fopen(temp.path.c_str(), "rb");
  EXPECT_NE(stream, nullptr);
  unsigned char head[MAGIC_LENGTH];
  const std::size_t length = std::fread(head, 1, sizeof head, stream);
  Reading reading;
  Decoder* decoder = start_decoder(Compression::bzip2, stream, "f", head, length, record_fault, &reading);
  char buffer[50000];
  while (std::size_t got = read_decoded(decoder, buffer, sizeof buffer)) reading.text.append(buffer, got);
  finish_decoder(decoder);
  std::fclose(stream);
  return reading;
}

std::string shown_reading(const Reading& r) {
  std::string faults;
  for (const std::string& fault : r.faults) faults += fault;
  return std::to_string(r.text.size()) + " bytes of text, then: " + (faults.empty() ? "no fault\n" : faults);
}

// Clause lines, some with CR LF: a block of 100 kB holds about 100 kB of them
// (mixed_text's long runs of one byte take little room in a block).
Bytes clause_text(std::size_t size) {
  Bytes text;
  std::uint32_t state = 777;
  auto next = [&] { return state = state * 1103515245 + 12345, (state >> 16) & 0x7fff; };
  while (text.size() < size) {
    for (unsigned n = 3 + next() % 28; n > 0; --n) text += std::to_string(static_cast<int>(next()) - 16384) + " ";
    text += next() % 5 == 0 ? "0\r\n" : "0\n";
  }
  return text;
}

// Where the blocks of a file begin, in bits from its start: where their
// magic stands (and, in these files, nowhere else).
std::vector<std::uint64_t> block_starts(const Bytes& file) {
  std::vector<std::uint64_t> starts;
  std::uint64_t window = 0;
  for (std::uint64_t bit = 0; bit < 8 * file.size(); ++bit) {
    window = (window << 1 | ((static_cast<unsigned char>(file[bit / 8]) >> (7 - bit % 8)) & 1)) & 0xffffffffffff;
    if (bit >= 47 && window == 0x314159265359) starts.push_back(bit - 47);
  }
  return starts;
}

// Files of several blocks, as bzip2 -1 and -9 write them, and of several
// streams, as a parallel writer (pbzip2) writes them: one for each block.
struct Layout {
  const char* name;
  Bytes file;
};

std::vector<Layout> bzip2_layouts(const Bytes& text) {
  Bytes streams;
  for (std::size_t at = 0; at < text.size(); at += 90000) streams += bzip2_level(text.substr(at, 90000), 1);
  const std::size_t third = text.size() / 3;
  return {
      {"one stream, blocks of 100 kB", bzip2_level(text, 1)},
      {"one stream, blocks of 900 kB", bzip2_level(text, 9)},
      {"a stream for each block", streams},
      {"streams of blocks of 200 kB, 100 kB, an empty one, and 500 kB",
       bzip2_level(text.substr(0, third), 2) + bzip2_level(text.substr(third, third), 1) + bzip2_level("", 9) +
           bzip2_level(text.substr(2 * third), 5)},
  };
}

TEST(Bzip2Blocks, ReadAsOneLibbz2ReadsThem) {
  const Bytes text = clause_text(1200000);
  for (const Layout& layout : bzip2_layouts(text)) {
    const std::vector<std::uint64_t> starts = block_starts(layout.file);
    ASSERT_GE(starts.size(), 2u) << layout.name;
    const std::uint64_t before = bzip2_blocks_side_by_side;
    const Reading whole = read_bzip2(layout.file, 3);
    EXPECT_TRUE(whole.text == text) << layout.name;
    EXPECT_TRUE(whole.faults.empty()) << layout.name << ": " << shown_reading(whole);
    EXPECT_EQ(bzip2_blocks_side_by_side - before, starts.size()) << layout.name;

    // A byte changed in the data of the first, a middle and the last block, in
    // a block's CRC and in the last stream's combined CRC; cuts inside a block,
    // at a block's start and inside the end marker; bytes after the end.
    auto changed = [&](std::size_t at) {
      Bytes file = layout.file;
      file[at] = static_cast<char>(~file[at]);
      return file;
    };
    auto middle_of_block = [&](std::size_t block) {
      const std::uint64_t end = block + 1 < starts.size() ? starts[block + 1] : 8 * layout.file.size() - 80;
      return static_cast<std::size_t>((starts[block] + end) / 16);
    };
    const struct {
      const char* name;
      Bytes file;
    } damaged[] = {
        {"the first block changed", changed(middle_of_block(0))},
        {"a middle block changed", changed(middle_of_block(starts.size() / 2))},
        {"the last block changed", changed(middle_of_block(starts.size() - 1))},
        {"the block CRC of a middle block changed", changed(static_cast<std::size_t>(starts[starts.size() / 2] / 8 + 7))},
        {"the combined CRC changed", changed(layout.file.size() - 2)},
        {"cut in a middle block", layout.file.substr(0, middle_of_block(starts.size() / 2))},
        {"cut at a block's start", layout.file.substr(0, static_cast<std::size_t>(starts[1] / 8))},
        {"cut in the end marker", layout.file.substr(0, layout.file.size() - 6)},
        {"text after the end", layout.file + "garbage"},
    };
    for (const auto& d : damaged) {
      const Reading side_by_side = read_bzip2(d.file, 3);
      const Reading one = read_bzip2(d.file, 1);
      EXPECT_TRUE(side_by_side == one) << layout.name << ", " << d.name << ": side by side "
                                       << shown_reading(side_by_side) << "one libbz2 " << shown_reading(one);
      EXPECT_FALSE(one.faults.empty()) << layout.name << ", " << d.name;
    }
  }
}

TEST(Bzip2Blocks, AMagicInsideABlockIsNoBoundary) {
  // The splitter finds a block's magic that is not there: in each block of a
  // file, at another bit of a byte each time, the two halves do not decode as
  // blocks, and the stream is taken up at the first by one libbz2.
  const Bytes text = clause_text(600000);
  for (const Layout& layout : bzip2_layouts(text)) {
    const std::vector<std::uint64_t> starts = block_starts(layout.file);
    for (std::size_t block = 0; block < starts.size(); ++block) {
      const std::uint64_t end = block + 1 < starts.size() ? starts[block + 1] : 8 * layout.file.size() - 80;
      bzip2_false_magic = (starts[block] + end) / 2 + block % 8;
      const std::uint64_t before = bzip2_blocks_side_by_side;
      const Reading reading = read_bzip2(layout.file, 3);
      bzip2_false_magic = 0;
      EXPECT_TRUE(reading.text == text && reading.faults.empty())
          << layout.name << ", block " << block << ": " << shown_reading(reading);
      // The blocks before it are handed out as they were decoded.
      EXPECT_GE(bzip2_blocks_side_by_side - before, block) << layout.name << ", block " << block;
    }
  }
}

TEST(Bzip2Blocks, ABlockThatOutgrowsTheBytesKeptIsTakenUpByOneLibbz2) {
  // Kept for each block in flight: 2 kB, which no block here fits in, and 30
  // kB, which some do (the blocks of 100 kB take 40 kB or so).
  const Bytes text = clause_text(600000);
  for (std::size_t kept : {2000, 30000}) {
    bzip2_window_per_block = kept;
    for (const Layout& layout : bzip2_layouts(text)) {
      Bytes damaged = layout.file;
      const std::vector<std::uint64_t> starts = block_starts(layout.file);
      const std::size_t at = static_cast<std::size_t>(starts[starts.size() / 2] / 8 + 2000);
      damaged[at] = static_cast<char>(~damaged[at]);
      const Reading reading = read_bzip2(layout.file, 3);
      EXPECT_TRUE(reading.text == text && reading.faults.empty()) << layout.name << ", " << kept << " bytes kept: "
                                                                  << shown_reading(reading);
      EXPECT_TRUE(read_bzip2(damaged, 3) == read_bzip2(damaged, 1)) << layout.name << ", " << kept << " bytes kept";
    }
    bzip2_window_per_block = 0;
  }
}

TEST(Bzip2Blocks, TextBeyondWhatAJobKeepsIsDecodedAgainInTurn) {
  // Lines of a thousand bytes of one value: bzip2 keeps a run of 255 in 5
  // bytes, so a block of 100 kB holds 5 MB of text, more than a job keeps.
  Bytes text;
  for (int line = 0; text.size() < 12000000; ++line) text += "c " + Bytes(1000, static_cast<char>('a' + line % 26)) + "\n";
  const Bytes file = bzip2_level(text, 1);
  const std::uint64_t before = bzip2_blocks_side_by_side;
  const Reading reading = read_bzip2(file, 3);
  EXPECT_TRUE(reading.text == text && reading.faults.empty()) << shown_reading(reading);
  EXPECT_EQ(bzip2_blocks_side_by_side - before, block_starts(file).size());
}

TEST(Bzip2Blocks, AResumePrefixGivesLibbz2TheCombinedCrc) {
  // The prefix, then a stream's end marker with `combined` as its CRC: libbz2
  // reads a whole stream, with RESUME_TEXT_LENGTH bytes of text, for every
  // alignment of the block that would follow. 0xa6a81466 is the CRC of 00 00
  // 00 00 07 and 0xe8edfce0 of 00 09 09 09 09, texts that begin and end with a
  // run of four: another first byte is taken.
  const std::uint32_t combined_crcs[] = {0, 1, 0xffffffff, 0x12345678, 0x80000000, 0xa6a81466, 0xe8edfce0};
  for (std::uint32_t combined : combined_crcs) {
    for (int alignment = 0; alignment < 8; ++alignment) {
      unsigned char stream[RESUME_PREFIX_MOST + 16] = {};
      const std::size_t bits = resume_prefix(stream, 9, combined, alignment);
      ASSERT_EQ(bits % 8, static_cast<std::size_t>(alignment));
      ASSERT_LE((bits + 7) / 8, RESUME_PREFIX_MOST);
      if (alignment != 0) {
        EXPECT_EQ(stream[bits / 8] & (0xff >> alignment), 0) << "bits after the prefix";
      }
      std::size_t bit = bits;
      for (const auto& [value, count] : {std::pair<std::uint64_t, int>{0x177245385090, 48}, {combined, 32}}) {
        for (int i = count - 1; i >= 0; --i, ++bit) {
          if ((value >> i) & 1) stream[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
        }
      }
      char text[64];
      unsigned length = sizeof text;
      EXPECT_EQ(BZ2_bzBuffToBuffDecompress(text, &length, reinterpret_cast<char*>(stream),
                                           static_cast<unsigned>((bits + 80 + 7) / 8), 0, 0),
                BZ_OK)
          << std::hex << combined << ", alignment " << alignment;
      EXPECT_EQ(length, RESUME_TEXT_LENGTH);
    }
  }
}
#endif

#if defined(SATVET_LOAD_LIBRARIES) && defined(SATVET_WITH_GZIP)
// Loading a library by name: all its functions or nothing.
TEST(LoadFunctions, TakesEveryFunctionOrNone) {
  const char* const names[] = {"inflate", "inflateEnd"};
  void* functions[2] = {nullptr, nullptr};
  ASSERT_TRUE(detail::load_functions("libz.so.1", names, functions, 2));
  EXPECT_NE(functions[0], nullptr);
  EXPECT_NE(functions[1], nullptr);
  EXPECT_NE(functions[0], functions[1]);

  const char* const missing[] = {"inflate", "satvet_no_such_function"};
  EXPECT_FALSE(detail::load_functions("libz.so.1", missing, functions, 2));
  EXPECT_FALSE(detail::load_functions("libsatvet-no-such-library.so.1", names, functions, 2));
}
#endif

}  // namespace
