// A file with given content in the system's temporary folder, removed again at
// the end of its scope, or at exit by the process that made it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

// A death test's child on Windows is a new process that runs its test again
// from the start, making files of its own, and ends by exit() inside the
// statement, past every destructor: it removes them at exit, once the streams
// that the statement left open are closed (Windows removes no open file). A
// child forked on POSIX holds its parent's list, made under another process ID,
// and leaves those files to the parent.
struct MadeFiles {
  int owner = getpid();
  std::set<std::string> paths;
};

inline MadeFiles& made_files() {
  static MadeFiles made;
  return made;
}

inline void remove_made_files() {
  const MadeFiles& made = made_files();
  if (getpid() != made.owner) return;
#if defined(_WIN32)
  _fcloseall();
#endif
  for (const std::string& path : made.paths) std::remove(path.c_str());
}

struct TempFile {
  std::string path;

  explicit TempFile(const std::string& content) {
    const char* folder = std::getenv("TMPDIR");
    path = std::string(folder != nullptr ? folder : "/tmp") + "/satvet-unit-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::abort();
    std::fclose(f);
    // The list is made before the handler is registered, so it outlives it.
    MadeFiles& made = made_files();
    static const bool registered = std::atexit(remove_made_files) == 0;
    (void)registered;
    made.paths.insert(path);
  }
  ~TempFile() {
    std::remove(path.c_str());
    made_files().paths.erase(path);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};
