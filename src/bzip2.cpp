// The bzip2 decoder. A bzip2 stream is a header and blocks, each of at most
// 900 kB of text compressed on its own, which begin with a 48-bit magic at any
// bit (the blocks are not byte-aligned), and an end marker with the combined
// CRC of the blocks. Where there are several processors, the blocks are found
// by their magic and decoded side by side, each by a libbz2 of its own as a
// stream of its own, and their text is handed out in order; the combined CRC
// is checked here. A block that does not decode on its own, or does not end
// where the next begins (the magic may occur by chance inside a block), is no
// block: from its start the rest of the stream is decoded by one libbz2, as
// on one processor, which finds every fault where it always did.
#include "bzip2.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "compression_libraries.h"
#include "formats.h"
#include "processors.h"

#if defined(SATVET_WITH_BZIP2)

std::uint64_t bzip2_false_magic = 0;
std::size_t bzip2_window_per_block = 0;
std::atomic<std::uint64_t> bzip2_blocks_side_by_side{0};

namespace {

constexpr std::uint64_t BLOCK_MAGIC = 0x314159265359;
constexpr std::uint64_t END_MAGIC = 0x177245385090;
constexpr int MAGIC_BITS = 48;
// A stream's header: "BZh" and the block size, in 100 kB, as a digit.
constexpr int HEADER_BITS = 32;

// ---- Bits, most significant first ----

// The `count` bits (at most 57) at bit `at` of data.
std::uint64_t bits_at(const unsigned char* data, std::uint64_t at, int count) {
  const unsigned char* p = data + at / 8;
  const int skip = static_cast<int>(at % 8);
  std::uint64_t word = 0;
  for (int i = 0; i < (skip + count + 7) / 8; ++i) word |= std::uint64_t{p[i]} << (56 - 8 * i);
  return (word << skip) >> (64 - count);
}

// Writes bits one after the other into a buffer of zero bytes.
struct BitWriter {
  unsigned char* out;
  std::uint64_t bits = 0;  // written

  void put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i, ++bits) {
      if ((value >> i) & 1) out[bits / 8] |= static_cast<unsigned char>(0x80 >> (bits % 8));
    }
  }

  // The `count` bits at bit `from` of data, at a byte boundary of the output.
  void copy(const unsigned char* data, std::uint64_t from, std::uint64_t count) {
    unsigned char* dest = out + bits / 8;
    const unsigned char* p = data + from / 8;
    const unsigned shift = from % 8;
    const std::uint64_t whole = count / 8;
    if (shift == 0) {
      std::memcpy(dest, p, whole);
    } else {
      for (std::uint64_t i = 0; i < whole; ++i) {
        dest[i] = static_cast<unsigned char>(p[i] << shift | p[i + 1] >> (8 - shift));
      }
    }
    bits += 8 * whole;
    const int rest = static_cast<int>(count % 8);
    if (rest > 0) put(bits_at(data, from + 8 * whole, rest), rest);
  }
};

std::uint32_t rotate_left(std::uint32_t crc) { return crc << 1 | crc >> 31; }

// ---- Finding magics ----

// The 16 bits that follow the first byte that a magic begins in, for each bit
// of that byte that it may begin at, marked in a table: a byte pair that is
// not marked starts no magic in the byte before it.
struct MagicPairs {
  std::uint64_t marked[65536 / 64] = {};
  constexpr MagicPairs() {
    for (std::uint64_t magic : {BLOCK_MAGIC, END_MAGIC}) {
      for (int offset = 0; offset < 8; ++offset) {
        const auto pair = static_cast<unsigned>((magic >> (24 + offset)) & 0xffff);
        marked[pair / 64] |= std::uint64_t{1} << (pair % 64);
      }
    }
  }
  bool has(unsigned pair) const { return (marked[pair / 64] >> (pair % 64)) & 1; }
};
constexpr MagicPairs MAGIC_PAIRS;

constexpr std::uint64_t NOT_FOUND = UINT64_MAX;

// The first bit from `from` on where a block's magic or the end marker's
// begins in data[0, length) (bit 0 is data's first); NOT_FOUND, with `resume`
// where to go on once more bytes follow, when there is none that the bytes hold whole.
std::uint64_t find_magic(const unsigned char* data, std::size_t length, std::uint64_t from, std::uint64_t& resume) {
  for (std::size_t i = from / 8; i + 2 < length; ++i) {
    if (!MAGIC_PAIRS.has(unsigned{data[i + 1]} << 8 | data[i + 2])) continue;
    for (std::uint64_t at = 8 * i; at < 8 * i + 8; ++at) {
      if (at < from) continue;
      if (at + MAGIC_BITS > 8 * std::uint64_t{length}) {
        resume = at;
        return NOT_FOUND;
      }
      const std::uint64_t bits = bits_at(data, at, MAGIC_BITS);
      if (bits == BLOCK_MAGIC || bits == END_MAGIC) return at;
    }
  }
  resume = length >= 2 ? 8 * std::uint64_t{length - 2} : 0;
  if (resume < from) resume = from;
  return NOT_FOUND;
}

// ---- One libbz2 ----

// libbz2 asks for its state (some 64 kB) and, at each stream's header, a table
// of 4 bytes for each byte of a block (3.6 MB for blocks of 900 kB): a thread
// that decodes block after block, each a stream, keeps them from one to the next.
struct KeptMemory {
  struct Piece {
    void* memory;
    std::size_t size;
    bool in_use;
  };
  Piece pieces[2] = {};
};

void* keep_alloc(void* opaque, int items, int size) {
  auto& kept = *static_cast<KeptMemory*>(opaque);
  const std::size_t wanted = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
  for (KeptMemory::Piece& piece : kept.pieces) {
    if (!piece.in_use && piece.memory != nullptr && piece.size == wanted) {
      piece.in_use = true;
      return piece.memory;
    }
  }
  void* memory = std::malloc(wanted);
  for (KeptMemory::Piece& piece : kept.pieces) {
    if (memory != nullptr && !piece.in_use) {
      std::free(piece.memory);
      piece = {memory, wanted, true};
      break;
    }
  }
  return memory;
}

void keep_free(void* opaque, void* memory) {
  auto& kept = *static_cast<KeptMemory*>(opaque);
  for (KeptMemory::Piece& piece : kept.pieces) {
    if (piece.memory == memory) {
      piece.in_use = false;
      return;
    }
  }
  std::free(memory);
}

void free_kept(KeptMemory& kept) {
  for (KeptMemory::Piece& piece : kept.pieces) std::free(piece.memory);
  kept = {};
}

// Decodes one stream from where `in` is, after `prefix` (bytes that libbz2
// reads before in's), and hands its text out, less its first `hidden` bytes.
// At the stream's end, `in` is just after it.
Outcome decode_stream(CompressedInput& in, TextSink& d, const unsigned char* prefix, std::size_t prefix_length,
                      std::size_t hidden) {
  bz_stream b{};
  if (libbz2.BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return Outcome::memory;
  Outcome outcome = Outcome::end;
  for (;;) {
    std::size_t room;
    char* out = prefix_length > 0 ? output_space(d, room) : start_step(in, d, room, outcome);
    if (out == nullptr) {
      if (prefix_length > 0) outcome = Outcome::stopped;
      break;
    }
    const unsigned char* next = prefix_length > 0 ? prefix : in.next;
    const std::size_t before = prefix_length > 0 ? prefix_length : in.available;
    b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(next));
    b.avail_in = static_cast<unsigned>(before);
    b.next_out = out;
    b.avail_out = static_cast<unsigned>(room);
    const int status = libbz2.BZ2_bzDecompress(&b);
    if (prefix_length > 0) {
      prefix += before - b.avail_in;
      prefix_length = b.avail_in;
    } else {
      took_input(in, b.next_in);
    }
    const std::size_t written = room - b.avail_out;
    const std::size_t dropped = written < hidden ? written : hidden;
    std::memmove(out, out + dropped, written - dropped);
    hidden -= dropped;
    wrote_text(d, written - dropped);
    if (status == BZ_STREAM_END) break;
    if (status == BZ_OK) {
      // No progress, and no input left to make any: the stream is cut short.
      if (written == 0 && b.avail_in == before && in.available == 0 && in.ended) {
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

// One libbz2 on the decoder thread: each stream in turn, as the command-line
// tools read concatenated files.
Outcome decode_streams(CompressedInput& in, TextSink& d) {
  for (;;) {
    bool another;
    Outcome outcome = after_stream(in, BZIP2_MAGIC, sizeof BZIP2_MAGIC, false, another);
    if (outcome != Outcome::end || !another) return outcome;
    if (outcome = decode_stream(in, d, nullptr, 0, 0); outcome != Outcome::end) return outcome;
  }
}

// ---- Taking up a stream at a block ----

// bzip2's CRC-32 of a byte after those that gave `crc` (before its final
// inversion): the polynomial 0x04c11db7, most significant bit first.
constexpr std::uint32_t CRC_POLYNOMIAL = 0x04c11db7;
std::uint32_t crc_step(std::uint32_t crc, unsigned char byte) {
  crc ^= std::uint32_t{byte} << 24;
  for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ CRC_POLYNOMIAL : crc << 1;
  return crc;
}

// A text of RESUME_TEXT_LENGTH bytes whose CRC is `crc`: a first byte, and four
// that make the CRC, found by undoing the 32 steps that they go through. The
// first byte is chosen so that no four bytes in a row are the same: the text
// is then stored as it is (bzip2 writes runs of four and more as a count).
void text_of_crc(std::uint32_t crc, unsigned char text[RESUME_TEXT_LENGTH]) {
  for (unsigned first = 0;; ++first) {
    const std::uint32_t after_first = crc_step(0xffffffffu, static_cast<unsigned char>(first));
    std::uint32_t state = ~crc;
    for (int i = 0; i < 32; ++i) {
      state = (state & 1) != 0 ? ((state ^ CRC_POLYNOMIAL) >> 1) | 0x80000000u : state >> 1;
    }
    const std::uint32_t four = state ^ after_first;
    text[0] = static_cast<unsigned char>(first);
    for (int i = 0; i < 4; ++i) text[1 + i] = static_cast<unsigned char>(four >> (24 - 8 * i));
    const bool run_at_start = text[0] == text[1] && text[1] == text[2] && text[2] == text[3];
    const bool run_at_end = text[1] == text[2] && text[2] == text[3] && text[3] == text[4];
    if (!run_at_start && !run_at_end) return;
  }
}

}  // namespace

std::size_t resume_prefix(unsigned char* out, int level, std::uint32_t combined, int alignment) {
  constexpr int N = RESUME_TEXT_LENGTH;
  unsigned char text[N];
  text_of_crc(combined, text);
  // The Burrows-Wheeler transform: the rotations in order (no two are the
  // same: the text has no run of four and a prime length), their last bytes,
  // and where the text itself stands.
  int order[N] = {0, 1, 2, 3, 4};
  auto less = [&](int a, int b) {
    for (int i = 0; i < N; ++i) {
      if (text[(a + i) % N] != text[(b + i) % N]) return text[(a + i) % N] < text[(b + i) % N];
    }
    return false;
  };
  for (int i = 1; i < N; ++i) {
    for (int j = i; j > 0 && less(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  }
  int original = 0;
  unsigned char last[N];
  for (int i = 0; i < N; ++i) {
    if (order[i] == 0) original = i;
    last[i] = text[(order[i] + N - 1) % N];
  }
  // The bytes in use, in order; move-to-front over them, with runs of zeros
  // written in bzip2's base 2 of RUNA (0) and RUNB (1), other positions p as
  // p + 1, and the end of the block as the symbol after the last.
  bool used[256] = {};
  for (unsigned char byte : text) used[byte] = true;
  unsigned char list[N];
  int in_use = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (used[byte]) list[in_use++] = static_cast<unsigned char>(byte);
  }
  int symbols[2 * N + 1];
  int count = 0;
  int zeros = 0;
  auto end_zeros = [&] {
    if (zeros == 0) return;
    for (--zeros;; zeros = (zeros - 2) / 2) {
      symbols[count++] = zeros & 1;
      if (zeros < 2) break;
    }
    zeros = 0;
  };
  for (unsigned char byte : last) {
    int position = 0;
    while (list[position] != byte) ++position;
    std::memmove(list + 1, list, static_cast<std::size_t>(position));
    list[0] = byte;
    if (position == 0) {
      ++zeros;
    } else {
      end_zeros();
      symbols[count++] = position + 1;
    }
  }
  end_zeros();
  const int alphabet = in_use + 2;  // RUNA, RUNB, positions 1 to in_use - 1, the end
  symbols[count++] = alphabet - 1;
  // Two coding tables (the fewest that bzip2 takes), both of 3-bit codes, which
  // are then the symbols' own numbers; a selector of table 0 for every 50
  // symbols, one here, and as many more (unused) as bring the block's end to
  // the alignment asked for.
  int groups = 0;
  for (int group = 0; group < 16; ++group) {
    for (int byte = 16 * group; byte < 16 * group + 16; ++byte) {
      if (used[byte]) {
        ++groups;
        break;
      }
    }
  }
  const int bits_before_selectors = HEADER_BITS + MAGIC_BITS + 32 + 1 + 24 + 16 + 16 * groups + 3 + 15;
  const int bits_after_selectors = 2 * (5 + alphabet) + 3 * count;
  const int selectors = 1 + ((alignment - bits_before_selectors - 1 - bits_after_selectors) % 8 + 8) % 8;

  std::memset(out, 0, RESUME_PREFIX_MOST);
  BitWriter w{out};
  for (unsigned char byte : BZIP2_MAGIC) w.put(byte, 8);
  w.put('0' + level, 8);
  w.put(BLOCK_MAGIC, MAGIC_BITS);
  w.put(combined, 32);
  w.put(0, 1);  // not randomised
  w.put(static_cast<std::uint64_t>(original), 24);
  for (int group = 0; group < 16; ++group) {
    bool any = false;
    for (int byte = 16 * group; byte < 16 * group + 16; ++byte) any = any || used[byte];
    w.put(any, 1);
  }
  for (int group = 0; group < 16; ++group) {
    bool any = false;
    for (int byte = 16 * group; byte < 16 * group + 16; ++byte) any = any || used[byte];
    if (!any) continue;
    for (int byte = 16 * group; byte < 16 * group + 16; ++byte) w.put(used[byte], 1);
  }
  w.put(2, 3);
  w.put(static_cast<std::uint64_t>(selectors), 15);
  w.put(0, selectors);  // each selector table 0: a 0 bit
  for (int table = 0; table < 2; ++table) {
    w.put(3, 5);          // the first code length
    w.put(0, alphabet);   // and each the same as the one before
  }
  for (int i = 0; i < count; ++i) w.put(static_cast<std::uint64_t>(symbols[i]), 3);
  return w.bits;
}

namespace {

// ---- Blocks side by side ----

// A block to decode, as a stream of its own: a header, the block's bits, and
// the end marker with the block's CRC, which is then the stream's combined CRC.
struct Job {
  unsigned char* input = nullptr;
  std::size_t input_capacity = 0;
  std::size_t input_length = 0;
  std::uint32_t crc = 0;  // the block's, as it stores it
  // Its text, and whether it is all there: text beyond TEXT_MOST is decoded
  // but not kept, and decoded again when its turn comes.
  char* text = nullptr;
  std::size_t text_capacity = 0;
  std::size_t text_length = 0;
  bool text_whole = true;
  // Set by its worker: `decoded` under the pool's lock once it is done, after
  // `confirmed`: it decoded as a stream of its own to the end of its input,
  // the block's CRC and the end marker.
  bool decoded = false;
  bool confirmed = false;
};

constexpr std::size_t TEXT_FIRST = std::size_t{1} << 20;
constexpr std::size_t TEXT_MOST = std::size_t{4} << 20;
constexpr std::size_t DISCARD = std::size_t{1} << 16;
constexpr int THREADS_MOST = 64;
// The compressed bytes kept: from the oldest block not yet handed out to the
// splitter's place, a MiB for each block in flight (a block of 900 kB of text
// takes a little more where it does not compress) and one more.
constexpr std::size_t WINDOW_PER_BLOCK = std::size_t{1} << 20;

struct Pool;

struct Worker {
  Pool* pool;
  pthread_t thread;
  KeptMemory memory;
  char discard[DISCARD];  // text of a job beyond TEXT_MOST
};

// The workers and the jobs, in the order of the file: job n is jobs[n % count].
// The splitter submits them, a worker starts the oldest not started, and the
// decoder thread takes each in turn once it is decoded, and frees it.
struct Pool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;     // a job submitted, or quitting
  pthread_cond_t decoded = PTHREAD_COND_INITIALIZER;  // a job decoded
  Job* jobs = nullptr;
  std::size_t count = 0;
  std::size_t submitted = 0, started = 0, freed = 0;
  bool quitting = false;
  std::atomic<bool> abandon{false};  // leave the jobs being decoded
  Worker* workers = nullptr;
  int threads = 0;
};

// Grows a buffer of `capacity` bytes to at least `wanted`; false where memory runs out.
template <typename T>
bool grow(T*& buffer, std::size_t& capacity, std::size_t wanted) {
  if (capacity >= wanted) return true;
  void* bigger = std::realloc(buffer, wanted);
  if (bigger == nullptr) return false;
  buffer = static_cast<T*>(bigger);
  capacity = wanted;
  return true;
}

// Worker thread: decodes a job, keeping its text.
void decode_job(Worker& w, Job& job) {
  job.confirmed = false;
  job.text_length = 0;
  job.text_whole = true;
  if (job.input_length == 0) return;  // no memory for its input
  bz_stream b{};
  b.bzalloc = keep_alloc;
  b.bzfree = keep_free;
  b.opaque = &w.memory;
  if (libbz2.BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return;
  b.next_in = reinterpret_cast<char*>(job.input);
  b.avail_in = static_cast<unsigned>(job.input_length);
  for (;;) {
    if (w.pool->abandon.load(std::memory_order_relaxed)) break;
    if (job.text_whole && job.text_length == job.text_capacity) {
      const std::size_t wanted = job.text_capacity == 0 ? TEXT_FIRST : 2 * job.text_capacity;
      if (wanted > TEXT_MOST || !grow(job.text, job.text_capacity, wanted)) job.text_whole = false;
    }
    char* out = job.text_whole ? job.text + job.text_length : w.discard;
    const std::size_t room = job.text_whole ? job.text_capacity - job.text_length : DISCARD;
    b.next_out = out;
    b.avail_out = static_cast<unsigned>(room);
    const unsigned before = b.avail_in;
    const int status = libbz2.BZ2_bzDecompress(&b);
    const std::size_t written = room - b.avail_out;
    if (job.text_whole) job.text_length += written;
    if (status == BZ_STREAM_END) {
      job.confirmed = b.avail_in == 0;
      break;
    }
    if (status != BZ_OK || (written == 0 && b.avail_in == before)) break;
  }
  libbz2.BZ2_bzDecompressEnd(&b);
}

void* worker_thread(void* argument) {
  auto& w = *static_cast<Worker*>(argument);
  Pool& pool = *w.pool;
  pthread_mutex_lock(&pool.lock);
  for (;;) {
    while (!pool.quitting && pool.started == pool.submitted) pthread_cond_wait(&pool.work, &pool.lock);
    if (pool.quitting) break;
    Job& job = pool.jobs[pool.started++ % pool.count];
    pthread_mutex_unlock(&pool.lock);
    decode_job(w, job);
    pthread_mutex_lock(&pool.lock);
    job.decoded = true;
    pthread_cond_broadcast(&pool.decoded);
  }
  pthread_mutex_unlock(&pool.lock);
  free_kept(w.memory);
  return nullptr;
}

// Starts a worker for each thread asked for (or each processor); false, with
// nothing started, where fewer than two can be had.
bool start_pool(Pool& pool) {
  int wanted = decoder_threads > 0 ? decoder_threads : processors();
  if (wanted > THREADS_MOST) wanted = THREADS_MOST;
  if (wanted < 2) return false;
  pool.count = static_cast<std::size_t>(wanted) + 2;
  pool.jobs = static_cast<Job*>(std::calloc(pool.count, sizeof(Job)));
  pool.workers = static_cast<Worker*>(std::calloc(static_cast<std::size_t>(wanted), sizeof(Worker)));
  if (pool.jobs == nullptr || pool.workers == nullptr) return false;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // libbz2 needs little stack: no more than that is reserved for each worker.
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
  for (int i = 0; i < wanted; ++i) {
    pool.workers[i].pool = &pool;
    if (pthread_create(&pool.workers[i].thread, &attributes, worker_thread, &pool.workers[i]) != 0) break;
    ++pool.threads;
  }
  pthread_attr_destroy(&attributes);
  return pool.threads >= 2;
}

// Leaves every job not yet decoded and waits for those being decoded: the
// pool is then empty.
void drain(Pool& pool) {
  pthread_mutex_lock(&pool.lock);
  pool.abandon = true;
  pool.submitted = pool.started;
  for (std::size_t n = pool.freed; n < pool.started; ++n) {
    while (!pool.jobs[n % pool.count].decoded) pthread_cond_wait(&pool.decoded, &pool.lock);
  }
  pool.submitted = pool.started = pool.freed = 0;
  for (std::size_t i = 0; i < pool.count; ++i) pool.jobs[i].decoded = false;
  pool.abandon = false;
  pthread_mutex_unlock(&pool.lock);
}

void stop_pool(Pool& pool) {
  if (pool.threads > 0) drain(pool);
  pthread_mutex_lock(&pool.lock);
  pool.quitting = true;
  pthread_cond_broadcast(&pool.work);
  pthread_mutex_unlock(&pool.lock);
  for (int i = 0; i < pool.threads; ++i) pthread_join(pool.workers[i].thread, nullptr);
  for (std::size_t i = 0; pool.jobs != nullptr && i < pool.count; ++i) {
    std::free(pool.jobs[i].input);
    std::free(pool.jobs[i].text);
  }
  std::free(pool.jobs);
  std::free(pool.workers);
  pthread_cond_destroy(&pool.decoded);
  pthread_cond_destroy(&pool.work);
  pthread_mutex_destroy(&pool.lock);
}

// ---- The order of the file ----

// What the splitter found, in the order of the file. Bits and bytes are
// counted from the start of the file.
struct Piece {
  enum Kind {
    block,              // job `job`, the bits [at, end)
    stream_end,         // the end marker with the combined CRC `crc`; the next stream begins at byte `end`
    file_end,           // nothing after the last stream
    one_stream,         // from byte `at` (a stream's start, or what follows a stream), as on one processor
    rest_of_stream,     // from the block at bit `at` to its stream's end, as on one processor
  } kind;
  std::uint64_t at, end;
  std::uint32_t crc;
  int level;
  std::size_t job;
};

// Where a stream is taken up by one libbz2.
struct Resume {
  Piece::Kind from;  // one_stream or rest_of_stream; file_end when the file is done
  std::uint64_t at;
  std::uint32_t combined;
  int level;
};

struct Splitter {
  enum { at_stream, in_block, done } state = at_stream;
  std::uint64_t stream;  // byte: the stream's start
  std::uint64_t block;   // bit: the block's start
  std::uint64_t search;  // bit: where the search for the block's end goes on
  int level;
};

constexpr std::size_t PIECES_PER_JOB = 2;

struct Blocks {
  Pool pool;
  Splitter splitter;
  Piece* pieces = nullptr;  // a ring, pieces [first, first + queued)
  std::size_t piece_capacity, first = 0, queued = 0;
};

// The bytes that `in` holds, from byte `at` of the file on (at most `available`).
const unsigned char* bytes_from(const CompressedInput& in, std::uint64_t at) { return in.next + (at - in.taken); }
std::uint64_t read_end(const CompressedInput& in) { return in.taken + in.available; }

// Hands the bytes before byte `at` back to the input.
void release(CompressedInput& in, std::uint64_t at) {
  if (at > in.taken) took_input(in, bytes_from(in, at));
}

enum class Have { bytes, none, no_room };

// Reads until the input holds the bytes before byte `end`: none where the
// file ends (or cannot be read) first, no_room where the bytes kept fill it.
Have need(CompressedInput& in, std::uint64_t end) {
  while (read_end(in) < end) {
    if (in.ended) return Have::none;
    if (in.available == in.capacity) return Have::no_room;
    if (read_input(in) != Outcome::end) return Have::none;  // found again where it is read in turn
  }
  return Have::bytes;
}

void add(Blocks& b, const Piece& piece) {
  b.pieces[(b.first + b.queued++) % b.piece_capacity] = piece;
}

// Copies the block [start, end) into the next job, as a stream of its own,
// and submits it.
void submit(Blocks& b, const CompressedInput& in, std::uint64_t start, std::uint64_t end, int level) {
  Pool& pool = b.pool;
  const std::size_t n = pool.submitted;
  Job& job = pool.jobs[n % pool.count];
  const std::uint64_t first = start / 8 * 8;
  const unsigned char* data = bytes_from(in, start / 8);
  job.crc = static_cast<std::uint32_t>(bits_at(data, start - first + MAGIC_BITS, 32));
  const std::size_t length = static_cast<std::size_t>((HEADER_BITS + (end - start) + MAGIC_BITS + 32 + 7) / 8);
  job.input_length = 0;
  if (grow(job.input, job.input_capacity, length)) {
    std::memset(job.input, 0, length);
    BitWriter w{job.input};
    for (unsigned char byte : BZIP2_MAGIC) w.put(byte, 8);
    w.put('0' + level, 8);
    w.copy(data, start - first, end - start);
    w.put(END_MAGIC, MAGIC_BITS);
    w.put(job.crc, 32);
    job.input_length = length;
  }
  add(b, {Piece::block, start, end, 0, level, n});
  pthread_mutex_lock(&pool.lock);
  ++pool.submitted;
  pthread_cond_signal(&pool.work);
  pthread_mutex_unlock(&pool.lock);
}

// The splitter's last piece: what follows goes another way.
bool add_last(Blocks& b, const Piece& piece) {
  add(b, piece);
  b.splitter.state = Splitter::done;
  return true;
}

// Splitter: finds the next piece of the file, or returns false where it
// cannot go on yet (a job or a piece is to be freed first, or the bytes kept
// fill the input).
bool split(Blocks& b, CompressedInput& in) {
  Splitter& s = b.splitter;
  Pool& pool = b.pool;
  if (s.state == Splitter::done || b.queued + PIECES_PER_JOB > b.piece_capacity ||
      pool.submitted - pool.freed == pool.count) {
    return false;
  }
  if (s.state == Splitter::at_stream) {
    // A header, then a block's magic or the end marker, byte-aligned there.
    const std::uint64_t first = 8 * s.stream + HEADER_BITS;
    const Have have = need(in, s.stream + (HEADER_BITS + MAGIC_BITS + 32) / 8);
    if (have == Have::no_room) return false;
    if (have == Have::none && in.ended && read_end(in) == s.stream) {
      return add_last(b, {Piece::file_end, s.stream, s.stream, 0, 0, 0});
    }
    const unsigned char* head = bytes_from(in, s.stream);
    const std::uint64_t magic = have == Have::bytes ? bits_at(head, HEADER_BITS, MAGIC_BITS) : 0;
    if (have == Have::none || !starts_with(head, 4, BZIP2_MAGIC, sizeof BZIP2_MAGIC) || head[3] < '1' ||
        head[3] > '9' || (magic != BLOCK_MAGIC && magic != END_MAGIC)) {
      return add_last(b, {Piece::one_stream, s.stream, s.stream, 0, 0, 0});
    }
    s.level = head[3] - '0';
    if (magic == END_MAGIC) {
      const auto crc = static_cast<std::uint32_t>(bits_at(head, HEADER_BITS + MAGIC_BITS, 32));
      s.stream += (HEADER_BITS + MAGIC_BITS + 32) / 8;
      add(b, {Piece::stream_end, first, s.stream, crc, s.level, 0});
      return true;
    }
    s.block = first;
    s.search = first + MAGIC_BITS;
    s.state = Splitter::in_block;
  }
  // The block's end: the next magic (which may be there by chance).
  for (;;) {
    const std::uint64_t kept = in.taken;
    std::uint64_t resume = 0;
    std::uint64_t end = find_magic(bytes_from(in, kept), in.available, s.search - 8 * kept, resume);
    if (end != NOT_FOUND) end += 8 * kept;
    if (bzip2_false_magic >= s.search && (end == NOT_FOUND || bzip2_false_magic < end) &&
        bzip2_false_magic + MAGIC_BITS <= 8 * read_end(in)) {
      end = bzip2_false_magic;
    }
    if (end == NOT_FOUND) {
      s.search = resume + 8 * kept;
      const Have have = need(in, read_end(in) + 1);
      if (have == Have::no_room) return false;
      if (have == Have::bytes) continue;
      // The file ends (or cannot be read) before the block does.
      return add_last(b, {Piece::rest_of_stream, s.block, s.block, 0, s.level, 0});
    }
    const bool stream_ends = end != bzip2_false_magic && bits_at(bytes_from(in, end / 8), end % 8, MAGIC_BITS) == END_MAGIC;
    if (stream_ends) {
      const std::uint64_t after = (end + MAGIC_BITS + 32 + 7) / 8;
      const Have have = need(in, after);
      if (have == Have::no_room) return false;
      if (have == Have::none) {
        return add_last(b, {Piece::rest_of_stream, s.block, s.block, 0, s.level, 0});
      }
    }
    submit(b, in, s.block, end, s.level);
    if (stream_ends) {
      const auto crc = static_cast<std::uint32_t>(bits_at(bytes_from(in, end / 8), end % 8 + MAGIC_BITS, 32));
      s.stream = (end + MAGIC_BITS + 32 + 7) / 8;
      add(b, {Piece::stream_end, end, s.stream, crc, s.level, 0});
      s.state = Splitter::at_stream;
    } else {
      s.block = end;
      s.search = end + MAGIC_BITS;
    }
    return true;
  }
}

// Decoder thread: waits for job n to be decoded.
Job& decoded_job(Pool& pool, std::size_t n) {
  Job& job = pool.jobs[n % pool.count];
  pthread_mutex_lock(&pool.lock);
  while (!job.decoded) pthread_cond_wait(&pool.decoded, &pool.lock);
  pthread_mutex_unlock(&pool.lock);
  return job;
}

void free_job(Pool& pool, Job& job) {
  pthread_mutex_lock(&pool.lock);
  job.decoded = false;
  ++pool.freed;
  pthread_mutex_unlock(&pool.lock);
}

// Hands a confirmed job's text out: the text kept, or where it was not all
// kept, the block decoded again straight into the ring.
Outcome hand_out(Job& job, TextSink& d) {
  if (job.text_whole) {
    for (std::size_t given = 0; given < job.text_length;) {
      std::size_t room;
      char* out = output_space(d, room);
      if (out == nullptr) return Outcome::stopped;
      const std::size_t n = job.text_length - given < room ? job.text_length - given : room;
      std::memcpy(out, job.text + given, n);
      wrote_text(d, n);
      given += n;
    }
    return Outcome::end;
  }
  bz_stream b{};
  if (libbz2.BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return Outcome::memory;
  b.next_in = reinterpret_cast<char*>(job.input);
  b.avail_in = static_cast<unsigned>(job.input_length);
  Outcome outcome = Outcome::end;
  for (int status = BZ_OK; status == BZ_OK;) {
    std::size_t room;
    char* out = output_space(d, room);
    if (out == nullptr) {
      outcome = Outcome::stopped;
      break;
    }
    b.next_out = out;
    b.avail_out = static_cast<unsigned>(room);
    const unsigned before = b.avail_in;
    status = libbz2.BZ2_bzDecompress(&b);
    wrote_text(d, room - b.avail_out);
    // (It decoded as it is before: only memory can fail it now.)
    if (status == BZ_OK && b.avail_out == room && b.avail_in == before) status = BZ_DATA_ERROR;
    if (status != BZ_OK && status != BZ_STREAM_END) outcome = status == BZ_MEM_ERROR ? Outcome::memory : Outcome::corrupt;
  }
  libbz2.BZ2_bzDecompressEnd(&b);
  return outcome;
}

// Decodes the streams from the one at `in`'s place side by side, block by
// block, until the file ends, a fault ends it, or a stream is to be taken up
// by one libbz2 (`resume`).
Outcome decode_blocks(Blocks& b, CompressedInput& in, TextSink& d, Resume& resume) {
  b.splitter = {};
  b.splitter.stream = in.taken;
  b.first = b.queued = 0;
  std::uint32_t combined = 0;
  resume.from = Piece::file_end;
  for (;;) {
    while (split(b, in)) {
    }
    if (b.queued == 0) {
      // A block larger than the input holds.
      add_last(b, {Piece::rest_of_stream, b.splitter.block, b.splitter.block, 0, b.splitter.level, 0});
    }
    const Piece piece = b.pieces[b.first];
    b.first = (b.first + 1) % b.piece_capacity;
    --b.queued;
    switch (piece.kind) {
      case Piece::block: {
        Job& job = decoded_job(b.pool, piece.job);
        if (!job.confirmed) {
          resume = {Piece::rest_of_stream, piece.at, combined, piece.level};
          return Outcome::end;
        }
        if (Outcome outcome = hand_out(job, d); outcome != Outcome::end) return outcome;
        combined = rotate_left(combined) ^ job.crc;
        bzip2_blocks_side_by_side.fetch_add(1, std::memory_order_relaxed);
        free_job(b.pool, job);
        release(in, piece.end / 8);
        break;
      }
      case Piece::stream_end:
        if (combined != piece.crc) return Outcome::corrupt;
        combined = 0;
        release(in, piece.end);
        break;
      case Piece::file_end: return Outcome::end;
      case Piece::one_stream:
        release(in, piece.at);
        resume = {Piece::one_stream, piece.at, 0, 0};
        return Outcome::end;
      case Piece::rest_of_stream:
        resume = {Piece::rest_of_stream, piece.at, combined, piece.level};
        return Outcome::end;
    }
  }
}

// Takes a stream up at its block at bit resume.at with one libbz2, to the
// stream's end.
Outcome decode_rest_of_stream(CompressedInput& in, TextSink& d, const Resume& resume) {
  release(in, resume.at / 8);
  unsigned char prefix[RESUME_PREFIX_MOST];
  const int alignment = static_cast<int>(resume.at % 8);
  const std::size_t bits = resume_prefix(prefix, resume.level, resume.combined, alignment);
  std::size_t length = bits / 8;
  if (alignment != 0) {
    // The prefix's last byte is completed by the block's first bits.
    prefix[length++] |= static_cast<unsigned char>(*in.next & (0xff >> alignment));
    took_input(in, in.next + 1);
  }
  return decode_stream(in, d, prefix, length, RESUME_TEXT_LENGTH);
}

// Side by side as long as it goes, one libbz2 where it does not, stream by stream.
Outcome decode_in_parallel(Blocks& b, CompressedInput& in, TextSink& d) {
  for (;;) {
    Resume resume;
    Outcome outcome = decode_blocks(b, in, d, resume);
    drain(b.pool);
    if (outcome != Outcome::end || resume.from == Piece::file_end) return outcome;
    if (resume.from == Piece::rest_of_stream) {
      outcome = decode_rest_of_stream(in, d, resume);
    } else {
      bool another;
      outcome = after_stream(in, BZIP2_MAGIC, sizeof BZIP2_MAGIC, false, another);
      if (outcome != Outcome::end || !another) return outcome;
      outcome = decode_stream(in, d, nullptr, 0, 0);
    }
    if (outcome != Outcome::end) return outcome;
    bool another;
    outcome = after_stream(in, BZIP2_MAGIC, sizeof BZIP2_MAGIC, false, another);
    if (outcome != Outcome::end || !another) return outcome;
  }
}

}  // namespace

Outcome decode_bzip2(CompressedInput& in, TextSink& d) {
  Blocks b;
  if (!start_pool(b.pool)) {
    stop_pool(b.pool);
    return decode_streams(in, d);
  }
  // The input's bytes move to a window that holds the blocks in flight.
  const std::size_t per_block = bzip2_window_per_block > 0 ? bzip2_window_per_block : WINDOW_PER_BLOCK;
  const std::size_t window = (b.pool.count + 1) * per_block;
  auto* bytes = static_cast<unsigned char*>(std::malloc(window));
  b.piece_capacity = PIECES_PER_JOB * b.pool.count + 2;
  b.pieces = static_cast<Piece*>(std::malloc(b.piece_capacity * sizeof(Piece)));
  Outcome outcome;
  if (bytes == nullptr || b.pieces == nullptr) {
    stop_pool(b.pool);
    outcome = decode_streams(in, d);
  } else {
    std::memcpy(bytes, in.next, in.available);
    unsigned char* const buffer = in.buffer;
    const std::size_t capacity = in.capacity;
    in.buffer = bytes;
    in.capacity = window;
    in.next = bytes;
    outcome = decode_in_parallel(b, in, d);
    stop_pool(b.pool);
    // Back to the input's own buffer, with what it can hold of the bytes not decoded.
    const std::size_t left = in.available < capacity ? in.available : capacity;
    std::memmove(buffer, in.next, left);
    in.buffer = buffer;
    in.capacity = capacity;
    in.next = buffer;
    in.available = left;
  }
  std::free(b.pieces);
  std::free(bytes);
  return outcome;
}

#endif
