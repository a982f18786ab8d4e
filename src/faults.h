// The faults that end a check: the fatal exit with its message, the fault of
// an answer that is held until its formula has been read, and the text of a
// file as a message shows it.
#pragma once

#include <cstdarg>
#include <cstddef>

// Writes the formatted message on standard error and ends the process with
// exit status -1: standard output (where the program writes its report) is
// flushed first. Where the thread has a fatal handler (a check that runs
// beside others, a harness), the message goes to its catcher instead, if it
// has one, and the handler ends the check.
[[noreturn]] void fatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// fatal with its arguments in a va_list.
[[noreturn]] void vfatal(const char* format, std::va_list arguments);

// The input layer adds checks here that fatal runs before it writes anything,
// in the order added: a compressed file found corrupt there is the error
// reported instead (the check then ends the check itself, through fatal), and
// no thread that reads for the calling thread (a decoder, a part of a file
// read side by side) is left running when the checks return. Adding a check
// again changes nothing.
using FatalCheck = void (*)();
void add_fatal_check(FatalCheck check);

// A handler of the calling thread that fatal calls with the exit status
// instead of ending the process, and a catcher that it gives the message to
// instead of standard error. The handler must not return (it may throw: the
// pieces that satvet-many and the harnesses link are built with exceptions);
// if it does, the process ends as usual. satvet and satvet-large set none.
using FatalHandler = void (*)(int status);
using FatalCatcher = void (*)(const char* message);
void set_fatal_handler(FatalHandler handler, FatalCatcher catcher = nullptr);

// What fatal flushes before its message: standard output's own flush (set by
// the output layer).
using OutputFlush = void (*)();
void set_output_flush(OutputFlush flush);

// A fault whose report must wait: a fault of an answer, reported only once the
// formula has been read without one of its own.
class HeldFault {
 public:
  HeldFault() = default;
  HeldFault(const HeldFault&) = delete;
  HeldFault& operator=(const HeldFault&) = delete;
  ~HeldFault();

  // Holds the message, the first one only: a refusal of the answer's text, or
  // its running out of memory.
  void hold(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  void hold_v(const char* format, std::va_list arguments);

  // A fault in reading the answer's file (a read error, a compressed file that
  // is corrupt or cut short): held in place of a refusal of its text, which
  // text the fault may have garbled (a compressed file's fault is often found
  // only at the end of its stream, by its check value). The first such fault
  // is kept.
  void hold_input_v(const char* format, std::va_list arguments);

  bool held() const { return message_ != nullptr; }
  // The held message, or nullptr.
  const char* message() const { return message_; }

  // Ends the check through fatal with the held message, if one is held.
  void report();

 private:
  void hold_message(const char* format, std::va_list arguments, bool input);

  char* message_ = nullptr;
  bool input_ = false;  // the held fault is the file's own: it cannot be read whole
};

// Text of a file shown in a message: its first 60 characters, with those that
// are not printable written as escapes (\t, \r, \n, \xHH; the backslash as
// \x5c, so that no escape is ambiguous), without the line's own newline, and
// "..." where more follows.
constexpr std::size_t SHOWN_MOST = 60;
struct Shown {
  char text[SHOWN_MOST * 4 + sizeof "..."];
};
Shown shown(const char* begin, std::size_t length);
