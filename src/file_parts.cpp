// A plain file read in parts side by side: its split at line ends, the threads
// (POSIX threads, as the decoders'; the Windows build's runtime has them too)
// and the order in which the reader takes the parts.
#include "file_parts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "faults.h"
#include "processors.h"

namespace {

// Below this a split does not pay: starting a thread and reading a second
// block cost more than the part saves (measured: docs/benchmarks.md).
constexpr std::int64_t SPLIT_FROM = std::int64_t{8} << 20;
// Parts of this size, about, are taken by the threads as each comes free: a
// thread slowed by other work takes fewer, and the last one read alone is
// short. A smaller file has parts as small as a read block, at least
// PARTS_EACH for each thread.
constexpr std::int64_t PART_BYTES = std::int64_t{8} << 20;
constexpr std::int64_t PARTS_EACH = 4;
constexpr int MOST_PARTS = 1024;
constexpr int MOST_THREADS = 64;
// A line end is looked for this far past the place where a part would end.
constexpr std::int64_t LINE_END_SEARCH = std::int64_t{1} << 20;

// The FileParts whose threads the calling thread started, to be stopped
// before a fatal error ends the process.
thread_local FileParts* started_here;

std::atomic<long long> taken;

// The first line start at or after `from` and before `limit`, or -1.
std::int64_t line_start(const InputFile& file, std::int64_t from, std::int64_t limit) {
  char bytes[4096];
  for (std::int64_t at = from - 1; at < limit;) {
    const long long got = read_at(file, at, bytes, sizeof bytes);
    if (got <= 0) return -1;
    const void* newline = std::memchr(bytes, '\n', static_cast<std::size_t>(got));
    if (newline != nullptr) return at + (static_cast<const char*>(newline) - bytes) + 1;
    at += got;
  }
  return -1;
}

}  // namespace

SplitSetting file_split{SPLIT_FROM, PART_BYTES, -1};

long long parts_taken() { return taken.load(); }

FileParts::FileParts(InputFile& whole) : whole_(whole) {
  const std::int64_t size = plain_file_size(whole);
  if (size < file_split.smallest_file || size < 2) return;
  const int threads = file_split.threads < 0 ? processors() - 1 : file_split.threads;
  if (file_split.threads < 0 && threads < 1) return;
  // The file's first bytes, read to tell a compressed file, stay in the first part.
  const std::int64_t from = std::max<std::int64_t>(whole.offset, 1);
  if (from >= size) return;
  // As many parts as their size gives, a multiple of the threads that read
  // them, the reader's included.
  const int readers = std::min(threads, MOST_THREADS) + 1;
  const std::int64_t smaller = std::max<std::int64_t>((size - from) / (PARTS_EACH * readers), INPUT_BLOCK);
  const std::int64_t part_bytes = std::max<std::int64_t>(std::min(file_split.part_bytes, smaller), 1);
  const std::int64_t sized = std::max<std::int64_t>((size - from) / part_bytes, 1);
  const std::int64_t wanted = std::min<std::int64_t>((sized + readers - 1) / readers * readers, MOST_PARTS);
  bounds_ = static_cast<std::int64_t*>(std::malloc((static_cast<std::size_t>(wanted) + 1) * sizeof(std::int64_t)));
  states_ = static_cast<State*>(std::calloc(static_cast<std::size_t>(wanted), sizeof(State)));
  if (bounds_ == nullptr || states_ == nullptr) return;
  bounds_[0] = 0;
  int parts = 1;
  for (std::int64_t k = 1; k < wanted; ++k) {
    const std::int64_t target = from + (size - from) / wanted * k;
    const std::int64_t next_target = target + (size - from) / wanted;
    if (target <= bounds_[parts - 1]) continue;
    const std::int64_t start = line_start(whole, target, std::min(next_target, target + LINE_END_SEARCH));
    if (start < 0) continue;
    if (start >= size) break;
    bounds_[parts++] = start;
  }
  bounds_[parts] = INT64_MAX;
  if (parts < 2) return;
  count_ = parts;
  threads_wanted_ = std::min({threads, MOST_THREADS, count_ - 1});
  stop_text_at(whole, bounds_[1]);
}

FileParts::~FileParts() {
  stop_threads();
  std::free(bounds_);
  std::free(states_);
  pthread_cond_destroy(&part_read_);
  pthread_mutex_destroy(&lock_);
}

void FileParts::start(ReadPart read_part, void* reader) {
  if (count_ < 2 || next_ >= count_) return;
  read_part_ = read_part;
  reader_ = reader;
  unclaimed_ = next_;
  own_file_ = static_cast<InputFile*>(std::calloc(1, sizeof(InputFile)));
  threads_ = static_cast<Thread*>(std::calloc(static_cast<std::size_t>(std::max(threads_wanted_, 1)), sizeof(Thread)));
  if (threads_ == nullptr) return give_up();
  started_here = this;
  add_fatal_check(stop_threads_here);
  running_ = true;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The readers need little stack: no more is reserved for each.
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
  for (int i = 0; i < threads_wanted_; ++i) {
    Thread& thread = threads_[threads_started_];
    thread.parts = this;
    thread.file = static_cast<InputFile*>(std::calloc(1, sizeof(InputFile)));
    if (thread.file == nullptr) break;
    if (pthread_create(&thread.thread, &attributes, run_thread, &thread) != 0) {
      std::free(thread.file);
      break;
    }
    ++threads_started_;
  }
  pthread_attr_destroy(&attributes);
  // With no thread beside it, the reader reads each part as a part only where
  // the setting asks for that.
  if (own_file_ == nullptr || (threads_started_ == 0 && threads_wanted_ > 0)) give_up();
}

FileParts::Next FileParts::next() {
  if (next_ >= count_) return Next{-1, false};
  if (!running_) return Next{next_, false};
  pthread_mutex_lock(&lock_);
  while (states_[next_] != State::read) {
    const int k = claim();
    if (k < 0) {
      pthread_cond_wait(&part_read_, &lock_);
      continue;
    }
    pthread_mutex_unlock(&lock_);
    read(k, *own_file_);
    pthread_mutex_lock(&lock_);
    states_[k] = State::read;
  }
  pthread_mutex_unlock(&lock_);
  return Next{next_, true};
}

void FileParts::take() {
  ++next_;
  taken.fetch_add(1, std::memory_order_relaxed);
  // Nothing more is read until the reader has seen what follows.
  const std::int64_t after = next_ < count_ ? bounds_[next_] : INT64_MAX;
  skip_text_to(whole_, after, after);
}

void FileParts::read_on() {
  ++next_;
  stop_text_at(whole_, bounds_[next_]);
}

void FileParts::give_up() {
  stop_threads();
  if (count_ > 1) stop_text_at(whole_, INT64_MAX);
  next_ = count_;
}

void* FileParts::run_thread(void* argument) {
  Thread& thread = *static_cast<Thread*>(argument);
  FileParts& parts = *thread.parts;
  pthread_mutex_lock(&parts.lock_);
  for (int k; (k = parts.claim()) >= 0;) {
    pthread_mutex_unlock(&parts.lock_);
    parts.read(k, *thread.file);
    pthread_mutex_lock(&parts.lock_);
    parts.states_[k] = State::read;
    pthread_cond_broadcast(&parts.part_read_);
  }
  pthread_mutex_unlock(&parts.lock_);
  return nullptr;
}

// Under lock_: the first part that nobody has begun, now begun; -1 where there is none.
int FileParts::claim() {
  if (given_up_.load() || unclaimed_ >= count_) return -1;
  states_[unclaimed_] = State::reading;
  return unclaimed_++;
}

void FileParts::read(int k, InputFile& file) {
  open_part(file, whole_, bounds_[k], bounds_[k + 1], &given_up_);
  read_part_(reader_, file, k);
  close_part(file);
}

void FileParts::stop_threads() {
  running_ = false;
  // Each part being read ends at its next read.
  given_up_.store(true);
  for (int i = 0; i < threads_started_; ++i) {
    pthread_join(threads_[i].thread, nullptr);
    std::free(threads_[i].file);
  }
  threads_started_ = 0;
  std::free(threads_);
  threads_ = nullptr;
  std::free(own_file_);
  own_file_ = nullptr;
  if (started_here == this) started_here = nullptr;
}

// Run by fatal before it writes its message: no thread reads a part when the
// process ends.
void FileParts::stop_threads_here() {
  if (started_here != nullptr) started_here->stop_threads();
}
