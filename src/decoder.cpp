// The ring through which a compressed file's decoder thread hands its text to
// the input layer in chunks, the thread itself, stopping and finishing it, and
// the reports of its faults. The formats' decoders are in formats.cpp; they
// write into the ring through a TextSink.
#include "decoder.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "faults.h"
#include "formats.h"

namespace {

// Decoded text is handed to the reader in chunks, through a ring of RING of
// them: the decoder fills one while the reader empties another. Small enough
// that the whole decoder stays within a few MB, large enough that the handing
// over costs nothing next to the decoding.
constexpr std::size_t CHUNK = std::size_t{1} << 17;
constexpr std::size_t RING = 4;
constexpr std::size_t COMPRESSED_BLOCK = std::size_t{1} << 16;

}  // namespace

struct Decoder {
  struct Chunk {
    std::size_t size;
    char data[CHUNK];
  };

  Compression format;
  const char* path;
  FaultReport report;  // where its faults go, with `file`
  void* file;
  Decoder* next_running;  // the list of decoders not yet stopped

  // Decoder thread only: the compressed bytes, and how far the chunk being
  // filled (chunk number `produced`) is.
  CompressedInput input;
  unsigned char input_block[COMPRESSED_BLOCK];
  std::size_t filling = 0;

  // Chunk n is ring[n % RING]. Chunks before `produced` are decoded, chunks
  // before `consumed` are read; the decoder writes `produced`, the reader
  // `consumed`, both under `lock`.
  Chunk ring[RING];
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;  // signalled after each change
  std::size_t produced = 0;
  std::size_t consumed = 0;
  bool finished = false;  // the decoder has ended; `outcome` says how
  Outcome outcome = Outcome::end;
  bool stopping = false;  // the reader wants no more

  // Reader thread only: bytes of chunk `consumed` already read.
  std::size_t taken = 0;

  // The decoder thread, a POSIX thread (the Windows build's runtime has them
  // too): C++'s std::thread would bring the C++ runtime's exception machinery
  // into the program, and its pages into every run, compressed or not.
  pthread_t thread;
  bool joinable = false;
};

namespace {

// Holds a decoder's lock from its construction to its end or unlock().
class Hold {
 public:
  explicit Hold(Decoder& d) : d_(d) { pthread_mutex_lock(&d_.lock); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { unlock(); }

  // Waits until ready() holds, the lock released while it waits.
  template <typename Ready>
  void wait_until(Ready ready) {
    while (!ready()) pthread_cond_wait(&d_.changed, &d_.lock);
  }

  void unlock() {
    if (held_) pthread_mutex_unlock(&d_.lock);
    held_ = false;
  }

 private:
  Decoder& d_;
  bool held_ = true;
};

// Wakes every thread that waits on the decoder: after a change, made under its lock.
void signal_change(Decoder& d) { pthread_cond_broadcast(&d.changed); }

void publish(Decoder& d) {
  d.ring[d.produced % RING].size = d.filling;
  {
    Hold hold(d);
    ++d.produced;
  }
  signal_change(d);
  d.filling = 0;
}

// The ring's side of a format's TextSink, on the decoder thread: room in the
// chunk being filled, or in the next once the reader has freed one.
char* ring_space(void* ring, std::size_t& room) {
  Decoder& d = *static_cast<Decoder*>(ring);
  if (d.filling == CHUNK) publish(d);
  if (d.filling == 0) {
    Hold hold(d);
    hold.wait_until([&] { return d.stopping || d.produced - d.consumed < RING; });
    if (d.stopping) return nullptr;
  }
  room = CHUNK - d.filling;
  return d.ring[d.produced % RING].data + d.filling;
}

// The ring's side of a format's TextSink, on the decoder thread.
void ring_wrote(void* ring, std::size_t length) { static_cast<Decoder*>(ring)->filling += length; }

void run_decoder(Decoder* d) {
  TextSink out{d, ring_space, ring_wrote};
  const Outcome outcome = decode_file(d->format, d->input, out);
  if (d->filling > 0) publish(*d);
  {
    Hold hold(*d);
    d->finished = true;
    d->outcome = outcome;
  }
  signal_change(*d);
}

void* decoder_thread(void* d) {
  run_decoder(static_cast<Decoder*>(d));
  return nullptr;
}
// Reports how the decoder ended, to `report`: a fault's message, or the plain
// "error reading" where it was stopped.
template <typename Report>
void report_outcome(const Decoder& d, Outcome outcome, Report report) {
  const char* name = compression_name(d.format);
  const char* path = d.path;
  switch (outcome) {
    case Outcome::corrupt: report("error reading '%s': the %s data is corrupt\n", path, name); break;
    case Outcome::ends_early: report("error reading '%s': the %s data ends early\n", path, name); break;
    case Outcome::memory: report("error reading '%s': not enough memory to decompress the %s data\n", path, name); break;
    default: report("error reading '%s'\n", path);
  }
}

// A fault found while the file is read: to the file's own report.
void report(const Decoder& d, Outcome outcome) {
  report_outcome(d, outcome, [&d](const char* format, auto... arguments) { d.report(d.file, format, arguments...); });
}

// Reader thread: releases chunk `consumed` to the decoder.
void release_chunk(Decoder& d) {
  {
    Hold hold(d);
    ++d.consumed;
  }
  signal_change(d);
  d.taken = 0;
}

// Reader thread: waits for the decoder to end, releasing every chunk it hands
// out unread, and returns how it ended.
Outcome read_to_end(Decoder& d) {
  for (;;) {
    Hold hold(d);
    hold.wait_until([&] { return d.produced != d.consumed || d.finished; });
    if (d.produced == d.consumed) return d.outcome;
    hold.unlock();
    release_chunk(d);
  }
}

// Decoders started by this thread and not yet stopped (each check's reading
// thread has its own: satvet-many runs checks side by side).
thread_local Decoder* running;

// Run by fatal before it writes its message (see read_decoded).
// Reader thread: stops the decoder's thread and waits for it to end; the
// decoder itself stays, to be freed by stop_decoder.
void halt(Decoder& d) {
  {
    Hold hold(d);
    d.stopping = true;
  }
  signal_change(d);
  if (d.joinable) pthread_join(d.thread, nullptr);
  d.joinable = false;
}

// Run by fatal before it writes its message (see read_decoded). Every decoder's
// thread has ended when it returns: the process is about to end, and no thread
// of ours may be left reading then (Windows kills a process that ends while one
// is).
void check_running_decoders() {
  static thread_local bool checking = false;
  if (!checking) {
    struct Checking {
      Checking() { checking = true; }
      ~Checking() { checking = false; }
    } guard;
    for (Decoder* d = running; d != nullptr; d = d->next_running) {
      const Outcome outcome = read_to_end(*d);
      // Reported through fatal again, which halts every decoder then.
      if (outcome != Outcome::end && outcome != Outcome::stopped) {
        report_outcome(*d, outcome, [](const char* format, auto... arguments) { fatal(format, arguments...); });
      }
    }
  }
  for (Decoder* d = running; d != nullptr; d = d->next_running) halt(*d);
}

// Frees a decoder whose thread has ended or never started.
void destroy(Decoder* d) {
  pthread_cond_destroy(&d->changed);
  pthread_mutex_destroy(&d->lock);
  d->~Decoder();
  std::free(d);
}

}  // namespace

Decoder* start_decoder(Compression format, std::FILE* stream, const char* path, const unsigned char* head,
                       std::size_t head_length, FaultReport report, void* file) {
  if (!can_decompress(format)) {
    report(file, "error reading '%s': this satvet cannot decompress %s files; decompress the file first\n", path,
           compression_name(format));
    return nullptr;
  }
  if (const char* library = prepare_decoding(format)) {
    report(file,
           "error reading '%s': decompressing %s files needs the library %s, which cannot be loaded; install it or "
           "decompress the file first\n",
           path, compression_name(format), library);
    return nullptr;
  }
  // Not by new, which would bring the C++ runtime's exceptions in (see Decoder::thread).
  void* memory = std::malloc(sizeof(Decoder));
  if (memory == nullptr) {
    report(file, "error reading '%s': not enough memory to decompress the %s data\n", path, compression_name(format));
    return nullptr;
  }
  auto* d = new (memory) Decoder;
  d->format = format;
  d->path = path;
  d->report = report;
  d->file = file;
  std::memcpy(d->input_block, head, head_length);
  d->input = {stream, d->input_block, COMPRESSED_BLOCK, d->input_block, head_length, false, 0};
  if (pthread_create(&d->thread, nullptr, decoder_thread, d) != 0) {
    // (Before it is listed as running: a fatal error reads every running
    // decoder to its end, and this one would never end.)
    destroy(d);
    report(file, "error reading '%s': cannot start a thread to decompress the %s data\n", path,
           compression_name(format));
    return nullptr;
  }
  d->joinable = true;
  d->next_running = running;
  running = d;
  add_fatal_check(check_running_decoders);
  return d;
}

std::size_t read_decoded(Decoder* d, char* dest, std::size_t capacity) {
  std::size_t copied = 0;
  while (copied < capacity) {
    {
      Hold hold(*d);
      // Wait only while nothing has been copied: the reader goes on with what it has.
      if (copied == 0) hold.wait_until([&] { return d->produced != d->consumed || d->finished; });
      if (d->produced == d->consumed) {
        if (copied > 0 || d->outcome == Outcome::end) break;
        const Outcome outcome = d->outcome;
        hold.unlock();
        report(*d, outcome);
        return 0;
      }
    }
    const Decoder::Chunk& chunk = d->ring[d->consumed % RING];
    std::size_t n = chunk.size - d->taken;
    if (n > capacity - copied) n = capacity - copied;
    std::memcpy(dest + copied, chunk.data + d->taken, n);
    copied += n;
    d->taken += n;
    if (d->taken == chunk.size) release_chunk(*d);
  }
  return copied;
}

void finish_decoder(Decoder* d) {
  const Outcome outcome = read_to_end(*d);
  if (outcome != Outcome::end) report(*d, outcome);
  stop_decoder(d);
}

void stop_decoder(Decoder* d) {
  halt(*d);
  Decoder** link = &running;
  while (*link != d) link = &(*link)->next_running;
  *link = d->next_running;
  destroy(d);
}
