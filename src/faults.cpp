// The fatal exit, the held fault, and the text of a file in a message.
#include "faults.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"

namespace {
FatalHandler fatal_handler;
FatalCheck fatal_check;
}  // namespace

void vfatal(const char* format, std::va_list arguments) {
  if (fatal_check != nullptr) fatal_check();
  out_flush();
  std::vfprintf(stderr, format, arguments);
  if (fatal_handler != nullptr) fatal_handler(-1);
  std::exit(-1);
}

void fatal(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  vfatal(format, arguments);
}

namespace {
char* held_message;  // the held fault's message, or nullptr
}  // namespace

namespace {
bool held_is_input_fault;  // the held fault is the file's own: it cannot be read whole

// Holds the message, in place of the one held where `over` (which is freed).
void hold_message(const char* format, std::va_list arguments, bool over) {
  std::va_list counting;
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  // Where even the message cannot be held, the fault is reported at once.
  char* message = length >= 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1)) : nullptr;
  if (message == nullptr) vfatal(format, arguments);
  std::vsnprintf(message, static_cast<std::size_t>(length) + 1, format, arguments);
  if (over) std::free(held_message);
  held_message = message;
}
}  // namespace

void hold_fault_v(const char* format, std::va_list arguments) {
  if (held_message != nullptr) return;
  held_is_input_fault = false;
  hold_message(format, arguments, false);
}

void hold_input_fault_v(const char* format, std::va_list arguments) {
  if (held_message != nullptr && held_is_input_fault) return;
  hold_message(format, arguments, true);
  held_is_input_fault = true;
}

void hold_fault(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  hold_fault_v(format, arguments);
  va_end(arguments);
}

bool fault_is_held() { return held_message != nullptr; }

void forget_held_fault() {
  std::free(held_message);
  held_message = nullptr;
}

void report_held_fault() {
  if (held_message == nullptr) return;
  // Kept until the next report, since fatal does not return (a harness's next
  // run starts with no fault held).
  static char* reported = nullptr;
  std::free(reported);
  reported = held_message;
  held_message = nullptr;
  fatal("%s", reported);
}

void set_fatal_handler(FatalHandler handler) { fatal_handler = handler; }

void set_fatal_check(FatalCheck check) { fatal_check = check; }

Shown shown(const char* begin, std::size_t length) {
  Shown s{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < length && i < SHOWN_MOST; ++i) {
    const auto c = static_cast<unsigned char>(begin[i]);
    if (c == '\n' && i + 1 == length) break;  // the line's own end
    const char* escape = c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : nullptr;
    if (escape != nullptr) {
      std::memcpy(s.text + at, escape, 2);
      at += 2;
    } else if (c < 0x20 || c >= 0x7f || c == '\\') {
      at += static_cast<std::size_t>(std::snprintf(s.text + at, 5, "\\x%02x", c));
    } else {
      s.text[at++] = static_cast<char>(c);
    }
  }
  if (length > SHOWN_MOST && !(length == SHOWN_MOST + 1 && begin[SHOWN_MOST] == '\n')) {
    std::memcpy(s.text + at, "...", 3);
    at += 3;
  }
  s.text[at] = '\0';
  return s;
}
