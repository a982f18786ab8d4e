// The faults that end a run: the fatal exit with its message, the fault of the
// answer that is held until the formula has been read, and the text of a file
// as a message shows it.
#pragma once

#include <cstdarg>
#include <cstddef>

// Flushes standard output, writes the formatted message on standard error and ends
// the process with exit status -1 (through the fatal handler, when one is set).
[[noreturn]] void fatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// fatal with its arguments in a va_list.
[[noreturn]] void vfatal(const char* format, std::va_list arguments);

// A fault whose report must wait (a fault of the answer's file, reported only
// once the formula has been read without one): its message is held, the first
// one only, for report_held_fault.
void hold_fault(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void hold_fault_v(const char* format, std::va_list arguments);

// A fault in reading the answer's file (a read error, a compressed file that is
// corrupt or cut short): held in place of a refusal of its text, which text the
// fault may have garbled (a compressed file's fault is often found only at the
// end of its stream, by its check value). The first such fault is kept.
void hold_input_fault_v(const char* format, std::va_list arguments);

// Whether a fault is held.
bool fault_is_held();

// Ends the process through fatal with the held fault's message, if one is held.
void report_held_fault();

// Drops the held fault: for a harness that runs the program several times in
// one process, where a run may end with a fault of its own before the held one
// is reported.
void forget_held_fault();

// The input layer sets a check here that fatal runs before it writes anything:
// a compressed file found corrupt there is the error reported instead (the check
// then ends the process itself, through fatal), and no decoder thread is left
// running when the check returns.
using FatalCheck = void (*)();
void set_fatal_check(FatalCheck check);

// A harness that runs the whole program inside its own process (a fuzzer) sets a
// handler here: fatal calls it with the exit status instead of ending the process.
// The handler must not return (it may throw: the pieces that harnesses link are
// built with exceptions); if it does, the process ends as usual. The program
// itself never sets one.
using FatalHandler = void (*)(int status);
void set_fatal_handler(FatalHandler handler);

// Text of a file shown in a message: its first 60 characters, with those that
// are not printable written as escapes (\t, \r, \n, \xHH; the backslash as
// \x5c, so that no escape is ambiguous), without the line's own newline, and
// "..." where more follows.
constexpr std::size_t SHOWN_MOST = 60;
struct Shown {
  char text[SHOWN_MOST * 4 + sizeof "..."];
};
Shown shown(const char* begin, std::size_t length);
