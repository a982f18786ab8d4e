// The fatal exit, the held fault, and the text of a file in a message.
#include "faults.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The checks added, in their order; added by any thread.
std::atomic<FatalCheck> fatal_checks[4];
OutputFlush output_flush;
// Each thread's own: checks run side by side in satvet-many.
thread_local FatalHandler fatal_handler;
thread_local FatalCatcher fatal_catcher;
}  // namespace

// Runs every added check first, since a check may itself end the check through fatal with a fault
// it finds. It then gives the message to the thread's catcher, or flushes standard output and
// writes to standard error. Last it calls the handler with -1, and exits if the handler returns.
void vfatal(const char* format, std::va_list arguments) {
  for (const auto& check : fatal_checks) {
    const FatalCheck run = check.load();
    if (run != nullptr) run();
  }
  if (fatal_catcher != nullptr) {
    std::va_list counting;
    va_copy(counting, arguments);
    // A va_list can be used only once, so the length is counted on a copy and the original is kept
    // for the formatting below.
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    char message[512];
    // A message of 700 characters gets 701 bytes from malloc. One of 100 characters, or one whose
    // length cannot be counted, uses the 512-byte array.
    char* text = length >= 0 && static_cast<std::size_t>(length) >= sizeof message
                     ? static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1))
                     : message;
    // Where malloc fails, room below is 512 and vsnprintf cuts the text to 511 characters.
    if (text == nullptr) text = message;  // the message cut short rather than lost
    const std::size_t room = text == message ? sizeof message : static_cast<std::size_t>(length) + 1;
    std::vsnprintf(text, room, format, arguments);
    fatal_catcher(text);
    if (text != message) std::free(text);
  } else {
    if (output_flush != nullptr) output_flush();
    std::vfprintf(stderr, format, arguments);
  }
  if (fatal_handler != nullptr) fatal_handler(-1);
  std::exit(-1);
}

void fatal(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  vfatal(format, arguments);
}

void add_fatal_check(FatalCheck check) {
  for (auto& slot : fatal_checks) {
    FatalCheck found = nullptr;
    // The compare-exchange fills the first empty slot. A slot already holding this check also ends
    // the scan, so a check added twice takes one slot.
    if (slot.compare_exchange_strong(found, check) || found == check) return;
  }
  // Every slot taken: the input layer adds fewer checks than there are.
  std::abort();
}

void set_fatal_handler(FatalHandler handler, FatalCatcher catcher) {
  fatal_handler = handler;
  fatal_catcher = catcher;
}

void set_output_flush(OutputFlush flush) { output_flush = flush; }

HeldFault::~HeldFault() { std::free(message_); }

void HeldFault::hold_message(const char* format, std::va_list arguments, bool input) {
  std::va_list counting;
  va_copy(counting, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  // Where even the message cannot be held, the fault is reported at once.
  char* message = length >= 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1)) : nullptr;
  // The arguments are still unused here, so vfatal can format them itself.
  if (message == nullptr) vfatal(format, arguments);
  std::vsnprintf(message, static_cast<std::size_t>(length) + 1, format, arguments);
  // Any earlier message is freed and replaced: hold_v and hold_input_v decide whether to call.
  std::free(message_);
  message_ = message;
  input_ = input;
}

void HeldFault::hold_v(const char* format, std::va_list arguments) {
  // Only the first fault is kept; later ones are dropped.
  if (message_ == nullptr) hold_message(format, arguments, false);
}

void HeldFault::hold(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  hold_v(format, arguments);
  va_end(arguments);
}

void HeldFault::hold_input_v(const char* format, std::va_list arguments) {
  // An input fault replaces a held refusal of the text, but never an earlier input fault.
  if (message_ == nullptr || !input_) hold_message(format, arguments, true);
}

void HeldFault::report() {
  if (message_ != nullptr) fatal("%s", message_);
}

Shown shown(const char* begin, std::size_t length) {
  Shown s{};
  std::size_t at = 0;
  // Each byte writes at most 4 characters (\xHH). 60 bytes take at most 240, leaving room in text
  // for "..." and the terminator.
  for (std::size_t i = 0; i < length && i < SHOWN_MOST; ++i) {
    const auto c = static_cast<unsigned char>(begin[i]);
    if (c == '\n' && i + 1 == length) break;  // the line's own end
    const char* escape = c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : nullptr;
    if (escape != nullptr) {
      std::memcpy(s.text + at, escape, 2);
      at += 2;
    } else if (c < 0x20 || c >= 0x7f || c == '\\') {
      // A size of 5 fits the 4 characters and vsnprintf's terminator, which the next write or the
      // final '\0' overwrites.
      at += static_cast<std::size_t>(std::snprintf(s.text + at, 5, "\\x%02x", c));
    } else {
      s.text[at++] = static_cast<char>(c);
    }
  }
  // A 61-byte text whose last byte is '\n' gets no "...", because only its line end lies past the
  // shown 60.
  if (length > SHOWN_MOST && !(length == SHOWN_MOST + 1 && begin[SHOWN_MOST] == '\n')) {
    std::memcpy(s.text + at, "...", 3);
    at += 3;
  }
  s.text[at] = '\0';
  return s;
}
