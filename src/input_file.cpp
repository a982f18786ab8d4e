// The file layer: opening, reading in blocks, text mode, pieces and lines, and
// the faults of a file whose faults are held.
#include "faults.h"
#include "input_file.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>


#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A fault in reading the file: reported at once, or, where the file's faults
// are held, held and taken as the end of its text.
void fail(void* file, const char* format, ...) {
  auto& in = *static_cast<InputFile*>(file);
  if (in.given_up != nullptr) {
    // A part: its reader reads it again, and meets the fault there.
    in.failed = true;
    in.at_eof = true;
    in.start = in.end;
    in.held_cr = false;
    return;
  }
  std::va_list arguments;
  va_start(arguments, format);
  if (in.held_faults == nullptr) vfatal(format, arguments);
  in.held_faults->hold_input_v(format, arguments);
  va_end(arguments);
  in.at_eof = true;
  in.start = in.end;
  in.held_cr = false;
}

// Back to the block that the file starts with, freeing a grown one.
void release_block(InputFile& in) {
  if (in.block != in.first_block) std::free(in.block);
  in.block = in.first_block;
  in.capacity = INPUT_BLOCK;
}

// The file's text not yet begun: nothing read, nothing delivered, no fault.
void start_text(InputFile& in, std::FILE* stream, const char* name, std::size_t piece_limit) {
  in.stream = stream;
  in.name = name;
  in.piece_limit = piece_limit;
  in.head_length = in.head_given = 0;
  in.decoder = nullptr;
  in.held_faults = nullptr;
  in.offset = 0;
  in.given_up = nullptr;
  in.failed = false;
  release_block(in);
  in.start = in.end = 0;
  in.last_length = 0;
  in.covered = 0;
  in.is_covered = false;
  in.held_cr = false;
  in.at_eof = false;
}

}  // namespace

bool open_input(InputFile& in, const char* path) {
  // Binary mode everywhere: the CR-before-LF translation below is the same on
  // every platform, so a file gives the same pieces wherever it is read.
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
#if defined(__unix__) || defined(__APPLE__)
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    return false;
  }
#endif
  if (in.decoder != nullptr) stop_decoder(in.decoder);
  start_text(in, stream, path, MAX_PIECE);
  in.looked_for_magic = false;
  in.stop = INT64_MAX;
  in.positioned = false;
  in.handle = -1;
  return true;
}

std::size_t drop_cr_before_lf(char* data, std::size_t length) {
  char* cr = static_cast<char*>(std::memchr(data, '\r', length));
  if (cr == nullptr) return length;
  char* out = cr;
  const char* end = data + length;
  for (const char* p = cr; p < end; ++p) {
    if (*p == '\r' && p + 1 < end && p[1] == '\n') continue;
    *out++ = *p;
  }
  return static_cast<std::size_t>(out - data);
}

void finish_input(InputFile& in) {
  if (in.decoder == nullptr) return;
  // Forgotten only once finished: a fault found on the way ends the run with the
  // decoder still here, for close_input to stop and free (a harness whose fatal
  // handler returns to it goes on with the next run).
  finish_decoder(in.decoder);
  in.decoder = nullptr;
}

void read_whole_lines(InputFile& in) { in.piece_limit = SIZE_MAX; }

void read_pieces_of(InputFile& in, std::size_t length) { in.piece_limit = length; }

void hold_faults(InputFile& in, HeldFault& fault) { in.held_faults = &fault; }

void close_input(InputFile& in) {
  if (in.decoder != nullptr) stop_decoder(in.decoder);
  in.decoder = nullptr;
  release_block(in);
  if (in.stream != nullptr) std::fclose(in.stream);
  in.stream = nullptr;
}

namespace {

// Reads the file's first bytes and starts a decoder when they are a compression
// format's magic; a plain file's first bytes are kept to be delivered first.
void look_for_magic(InputFile& in) {
  in.looked_for_magic = true;
  in.head_given = 0;
  in.head_length = std::fread(in.head, 1, MAGIC_LENGTH, in.stream);
  in.offset = static_cast<std::int64_t>(in.head_length);
  if (in.head_length == 0 && std::ferror(in.stream)) return fail(&in, "error reading '%s'\n", in.name);
  const Compression format = detect_compression(in.head, in.head_length);
  if (format == Compression::none) return;
  in.decoder = start_decoder(format, in.stream, in.name, in.head, in.head_length, fail, &in);
  // A decoder that could not start leaves the file with no text: nothing of
  // its compressed bytes is taken for text.
  if (in.decoder == nullptr) in.head_length = 0;
}

// Reads up to `capacity` bytes of a file read by positioned reads, up to its
// stop. Returns 0 at the stop or the file's end.
std::size_t read_positioned(InputFile& in, char* dest, std::size_t capacity) {
  if (in.given_up != nullptr && in.given_up->load(std::memory_order_relaxed)) {
    fail(&in, nullptr);
    return 0;
  }
  if (in.offset >= in.stop) return 0;
  const std::int64_t left = in.stop - in.offset;
  if (static_cast<std::uint64_t>(left) < capacity) capacity = static_cast<std::size_t>(left);
  const long long got = read_at(in, in.offset, dest, capacity);
  if (got < 0) {
    fail(&in, "error reading '%s'\n", in.name);
    return 0;
  }
  in.offset += got;
  return static_cast<std::size_t>(got);
}

// Reads up to `capacity` bytes of the file's text, the file's own bytes or what
// they decompress to. Returns 0 at the end of the text; a failed read ends the
// process with a message naming the file.
std::size_t read_text(InputFile& in, char* dest, std::size_t capacity) {
  if (!in.looked_for_magic) look_for_magic(in);
  if (in.at_eof) return 0;  // a fault held ended the text
  if (in.decoder != nullptr) return read_decoded(in.decoder, dest, capacity);
  std::size_t got = in.head_length - in.head_given;
  if (got > capacity) got = capacity;
  std::memcpy(dest, in.head + in.head_given, got);
  in.head_given += got;
  if (in.positioned) return got + read_positioned(in, dest + got, capacity - got);
  const std::size_t read = std::fread(dest + got, 1, capacity - got, in.stream);
  in.offset += static_cast<std::int64_t>(read);
  got += read;
  if (got == 0 && std::ferror(in.stream)) fail(&in, "error reading '%s'\n", in.name);
  return got;
}

// Doubles the block, which the part of a line read whole fills: the line goes on
// in the stream. False where a part cannot have it (its text ends).
bool grow_block(InputFile& in) {
  const std::size_t capacity = in.capacity <= (SIZE_MAX - 1 - BLOCK_PADDING) / 2 ? 2 * in.capacity : 0;
  // Zeroed: the scans read the padding past a piece's end.
  char* grown = capacity != 0 ? static_cast<char*>(std::calloc(capacity + 1 + BLOCK_PADDING, 1)) : nullptr;
  if (grown == nullptr) {
    if (in.given_up != nullptr) {
      fail(&in, nullptr);
      return false;
    }
    fatal("Out of memory reading '%s': a line of more than %llu bytes\n", in.name,
          static_cast<unsigned long long>(in.end));
  }
  std::memcpy(grown, in.block, in.end);
  if (in.block != in.first_block) std::free(in.block);
  in.block = grown;
  in.capacity = capacity;
  return true;
}

// Moves the bytes not yet delivered to the front of the block and reads more
// after them. Sets at_eof when the stream gives nothing more. When nothing was
// left undelivered and the stream is at its end, the block is not touched, so
// the last piece delivered stays as it was.
void refill(InputFile& in) {
  uncover(in);
  std::size_t kept = in.end - in.start;
  if (kept > 0 && in.start > 0) std::memmove(in.block, in.block + in.start, kept);
  in.start = 0;
  in.end = kept;
  if (kept + 1 >= in.capacity && !grow_block(in)) return;  // room for a held CR and more
  std::size_t fresh = kept;  // where translation must start
  if (in.held_cr) {
    in.block[in.end++] = '\r';
    in.held_cr = false;
  }
  std::size_t got = read_text(in, in.block + in.end, in.capacity - in.end);
  if (got == 0) {
    in.at_eof = true;
    return;  // a held CR stays in the data: nothing follows it
  }
  in.end += got;
  in.end = fresh + drop_cr_before_lf(in.block + fresh, in.end - fresh);
  // A CR at the end of the block may precede an LF still in the stream.
  if (in.end > fresh && in.block[in.end - 1] == '\r') {
    in.held_cr = true;
    --in.end;
  }
}

}  // namespace

bool read_line_beyond(InputFile& in, const char*& line) {
  for (;;) {
    uncover(in);
    std::size_t available = in.end - in.start;
    char* piece = in.block + in.start;
    std::size_t limit = available < in.piece_limit ? available : in.piece_limit;
    const char* newline = static_cast<const char*>(std::memchr(piece, '\n', limit));
    std::size_t length;
    if (newline != nullptr) {
      length = static_cast<std::size_t>(newline - piece) + 1;
    } else if (available >= in.piece_limit) {
      length = in.piece_limit;
    } else if (!in.at_eof) {
      refill(in);
      continue;
    } else if (available > 0) {
      length = available;
    } else {
      return false;
    }
    line = detail::cut_piece(in, length);
    return true;
  }
}

Unread unread_bytes(InputFile& in) {
  uncover(in);
  return Unread{in.block + in.start, in.end - in.start};
}

bool read_more(InputFile& in) {
  if (in.at_eof) return false;
  uncover(in);
  const std::size_t unread = in.end - in.start;
  refill(in);
  return in.end - in.start > unread;
}

// ---- A plain file read in parts ----

std::int64_t plain_file_size(InputFile& in) {
  if (!in.looked_for_magic) look_for_magic(in);
  if (in.decoder != nullptr || in.at_eof) return -1;
#if defined(_WIN32)
  struct _stat64 info;
  if (_fstat64(_fileno(in.stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return -1;
  in.handle = _get_osfhandle(_fileno(in.stream));
#else
  struct stat info;
  if (fstat(fileno(in.stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  in.handle = fileno(in.stream);
#endif
  return info.st_size;
}

long long read_at(const InputFile& in, std::int64_t offset, char* dest, std::size_t length) {
#if defined(_WIN32)
  // (A handle opened for synchronous reads moves its position even so.)
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto asked = static_cast<DWORD>(length < (DWORD{1} << 30) ? length : DWORD{1} << 30);
  if (ReadFile(reinterpret_cast<HANDLE>(in.handle), dest, asked, &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
#else
  for (;;) {
    const ssize_t got = pread(static_cast<int>(in.handle), dest, length, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
#endif
}

void stop_text_at(InputFile& in, std::int64_t stop) {
  in.positioned = true;
  in.stop = stop;
  in.at_eof = false;
}

void skip_text_to(InputFile& in, std::int64_t offset, std::int64_t stop) {
  uncover(in);
  in.start = in.end = 0;
  in.held_cr = false;
  in.offset = offset;
  stop_text_at(in, stop);
}

void open_part(InputFile& part, const InputFile& whole, std::int64_t begin, std::int64_t end,
               const std::atomic<bool>* given_up) {
  start_text(part, whole.stream, whole.name, whole.piece_limit);
  part.looked_for_magic = true;
  part.offset = begin;
  part.stop = end;
  part.positioned = true;
  part.handle = whole.handle;
  part.given_up = given_up;
}

void close_part(InputFile& part) { release_block(part); }
