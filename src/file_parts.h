// A plain file read in parts side by side: where it is split (at line ends),
// the threads that read the parts beside the file's reader, and the order in
// which the reader takes them. The machinery only: what reading a part is,
// and whether its lines can be taken, is the reader's.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "input_file.h"

// How a plain file is split: the program's setting, which tests change (as
// they set the clause kernel) to split small files at every kind of line.
struct SplitSetting {
  std::int64_t smallest_file;  // a file of fewer bytes is read in one pass
  std::int64_t part_bytes;     // a part's size, about (each ends at a line end)
  // Threads that read parts beside the reader. -1: one for each other
  // processor, none on one processor, where the file is read in one pass. 0:
  // none, and the reader reads each part as a part itself (for tests).
  int threads;
};
extern SplitSetting file_split;

// The parts whose lines a reader has taken as read beside it, since the
// program started: for tests, which make sure that their formulas were split.
long long parts_taken();

// The reader's reading of part k of the file from `part_file`, opened on the
// part's bytes: run by the threads beside the reader, and by the reader
// itself while it waits for a part. It must not end the process (see fatal):
// a fault ends the part, which the reader then reads again itself.
using ReadPart = void (*)(void* reader, InputFile& part_file, int k);

class FileParts {
 public:
  // Splits `whole`, opened and not yet read, where the setting says so (a
  // plain file of smallest_file bytes or more, and threads to read it): its
  // text then ends at its first part's end. Else the file is one part, read
  // as it always is.
  explicit FileParts(InputFile& whole);
  FileParts(const FileParts&) = delete;
  FileParts& operator=(const FileParts&) = delete;
  ~FileParts();  // the threads stopped

  int count() const { return count_; }

  // Starts the threads, which read the parts after the text read so far with
  // read_part, each taking the first that nobody has begun. Where none can be
  // had (nor memory for the reader's own reading of parts), the reader reads
  // the rest of the file itself (give_up).
  void start(ReadPart read_part, void* reader);

  // What follows the text read so far, which ends at a part's end: the next
  // part, or -1 at the file's end. Once the threads run, that part has been
  // read beside the reader (`read`): the reader, while it waits for it, reads
  // a later one nobody has begun. Before, the reader reads on into it.
  struct Next {
    int part;
    bool read;
  };
  Next next();

  // The next part's lines were taken: the text goes on after it.
  void take();
  // The reader reads on into the next part (before the threads run).
  void read_on();
  // The reader reads the rest of the file itself: the threads stop.
  void give_up();

 private:
  struct Thread {
    FileParts* parts;
    InputFile* file;
    pthread_t thread;
  };
  enum class State : unsigned char { waiting, reading, read };

  static void* run_thread(void* thread);
  static void stop_threads_here();
  int claim();
  void read(int k, InputFile& file);
  void stop_threads();

  InputFile& whole_;
  int count_ = 1;
  // Part k holds the bytes [bounds_[k], bounds_[k + 1]); the last goes on to
  // the file's end (INT64_MAX).
  std::int64_t* bounds_ = nullptr;
  int next_ = 1;  // the part after the text read so far
  int threads_wanted_ = 0;
  ReadPart read_part_ = nullptr;
  void* reader_ = nullptr;
  std::atomic<bool> given_up_{false};
  // Under lock_: each part's state, and the first part that nobody has begun.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t part_read_ = PTHREAD_COND_INITIALIZER;
  State* states_ = nullptr;
  int unclaimed_ = 1;
  bool running_ = false;
  Thread* threads_ = nullptr;
  int threads_started_ = 0;
  InputFile* own_file_ = nullptr;  // the reader's, for the parts it reads itself
};
