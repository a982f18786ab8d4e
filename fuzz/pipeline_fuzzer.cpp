// libFuzzer target over the whole program, built once with satvet's limits
// (pipeline_fuzzer) and once with satvet-large's (pipeline_fuzzer_large). One
// input holds a formula file and a solution file; satvet runs on them as its
// command line would, inside this process, and its outcome must keep the
// program's rule for every input:
//
//   exit status 0:  nothing on standard error, and on standard output a complete
//                   report: the value listing, an empty line, a line for each
//                   clause left unsatisfied (or the verdict that the assignment is
//                   satisfying), an empty line;
//   exit status -1: one message line on standard error, nothing on standard output.
//
// Anything else aborts, and libFuzzer keeps the input as a crash.
//
// Each input runs twice: as the program runs (with the processor's clause and
// value kernels), and with the byte-wise readers alone and a watcher that
// records every clause that the reader hands over, with its number. Both runs must write the
// same bytes and end with the same status. A third run reads the formula in
// parts side by side (see file_parts.h), in parts of a few bytes on, as the
// input's size picks them, read by the reader itself or by a thread beside
// it, and must write exactly what one pass wrote. The report of a completed run must
// be the harness's own plain check: the recorded clauses (and, in a file with
// fewer clause lines than declared, its last clause line under each missing
// number; with no clause line at all, the empty clause) against the listing on
// standard output, where variable 0 is never true.
//
// The program's reading is held against the reading rules, written out plainly
// in as_written.cpp: a formula that the rules refuse must be refused with their
// message, one that they accept must be read without a fault and hand over
// exactly the clauses its lines hold; an answer that the rules refuse (a word
// that is no number, a variable given both values, a status without an
// assignment, no values) must be refused with their message where the formula
// is read, and an answer without lines that pieces cut must give the listing
// that its lines give.
//
// Input layout: the formula's bytes, the separator "%%\n", the solution's bytes.
// An input without the separator is given as both files (the same path twice).
//
// Compressed input: an input that begins with "%z" and six bytes F S f f s s
// holds, after them, a formula and a solution as above, and says how the harness
// compresses each of them (F and S) and where it damages one (the 16-bit numbers
// ff and ss, little-endian). Bits of F and S:
//
//   0-2  the format: 1 gzip, 2 xz, 3 bzip2, 4 zstd; any other value: plain
//   3-4  the text is cut into 1 to 4 parts, each compressed as a stream of its own
//        and the streams concatenated
//   5-6  damage: 1 appends 1 to 16 bytes of one value after the last stream, 2
//        cuts the file short inside its last stream, 3 changes one bit of a byte
//        after the file's magic; 0 none. Only the formula is damaged when both
//        ask.
//   7    extras: gzip headers with a name, a comment, extra data and a header CRC;
//        xz streams in blocks of a few dozen bytes with their sizes in their
//        headers, as xz -T writes them (which the threaded decoder decodes side
//        by side), and stream padding between streams; zstd skippable frames
//        before the first frame and between frames; bzip2: the parts as the
//        blocks of one stream (as bzip2 writes a text of several blocks), and
//        the block splitter told of a block's magic where there is none, at a
//        bit that ff or ss give, which must change nothing
//
// gzip is read through ISA-L, as the program reads it where ISA-L can be loaded.
// bzip2's blocks, of a stream or of several (each part's stream is one block),
// are decoded side by side on two threads, whatever the processors, with 1 kB
// of compressed bytes kept for each block in flight: a larger block is taken
// up by one libbz2, as a block too large for the program's MiB would be.
//
// satvet runs first on the plain files, under the rules above, then on the
// compressed ones (a text that satvet itself takes for compressed data stays
// plain), and must then write exactly what it wrote for the plain files. A
// damaged file must make it fail with "error reading 'PATH': the FORMAT data is
// corrupt" or "... ends early", and nothing on standard output:
//
//   appended bytes: corrupt (either, for a single byte that begins a magic);
//                   zero bytes after gzip and xz's stream padding change nothing
//   a cut:          ends early
//   a changed byte: either, or nothing at all when the byte was harmless (gzip's
//                   time, a skippable frame's content)
//
// The answer is read first, but its fault waits for the formula: where the plain
// formula is refused, a damaged solution changes nothing; else the damaged
// solution's fault is reported, in place of any refusal of its text. Every
// check value is on, so no changed byte can pass for other text.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "as_written.h"
#include "bzip2.h"
#include "decoder.h"
#include "checker.h"
#include "file_parts.h"
#include "kernel.h"
#include "run_in_process.h"
#include "tables.h"
#include "value_kernel.h"

extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

constexpr std::string_view SEPARATOR = "%%\n";

// The limits of the program fuzzed: satvet's, or satvet-large's.
#if defined(SATVET_LARGE)
constexpr const Limits& LIMITS = LARGE_LIMITS;
#else
constexpr const Limits& LIMITS = SATVET_LIMITS;
#endif
constexpr int MAX_VARS = LIMITS.max_vars;
constexpr int MAX_CLAUSES = LIMITS.max_clauses;
constexpr int MAX_LITERALS = LIMITS.max_literals;

// The clause and value kernels that the program chose for this processor at start.
ClauseKernel program_kernel;
const ValueKernel* program_value_kernel;

// In-memory files: the two inputs.
int formula_fd, solution_fd;
char formula_path[64], solution_path[64];

// Standard error as it was at start: for the harness's own complaints, which must
// not vanish into the captured stream.
int complaint_fd = 2;

int memory_file(const char* name) {
  int fd = memfd_create(name, 0);
  if (fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return fd;
}

void fill(int fd, std::string_view text) {
  if (ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

void show(const char* name, std::string_view text) {
  dprintf(complaint_fd, "  %s (%zu bytes): \"", name, text.size());
  std::size_t shown = text.size() < 600 ? text.size() : 600;
  for (std::size_t i = 0; i < shown; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') dprintf(complaint_fd, "\\n");
    else if (c == '\\' || c == '"') dprintf(complaint_fd, "\\%c", c);
    else if (c < 32 || c >= 127) dprintf(complaint_fd, "\\x%02x", c);
    else dprintf(complaint_fd, "%c", c);
  }
  dprintf(complaint_fd, "\"%s\n", shown < text.size() ? "..." : "");
}

// What one run wrote, and how it ended.
using Outcome = InProcessRun;

[[noreturn]] void broken_rule(const char* what, const Outcome& run) {
  dprintf(complaint_fd, "\nsatvet broke its output rule: %s\n  exit status %d\n", what, run.status);
  show("stdout", run.out);
  show("stderr", run.err);
  std::abort();
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// ---- Runs ----

// The clauses that the reader handed over in a watched run, each with its
// number, and the counts that the header declared.
struct Handed {
  std::vector<WrittenClause> clauses;
  std::vector<int> numbers;
  int vars = 0;
  int declared = 0;
};
Handed handed;

// Records the clauses handed over and the header's counts.
struct Recorder : ClauseWatcher {
  void clause(const Clause& clause, int number) override {
    WrittenClause written;
    if (clause.count > 0) {
      written.variables.assign(clause.variables, clause.variables + clause.count);
      written.polarities.assign(clause.polarities, clause.polarities + clause.count);
    }
    handed.clauses.push_back(std::move(written));
    handed.numbers.push_back(number);
  }
  void formula_read(int vars, int clauses) override {
    handed.vars = vars;
    handed.declared = clauses;
  }
};
Recorder recorder;

// Runs satvet on the files in the two in-memory files, as they are, with the
// given clause kernel; `watch`: records the clauses handed over (in `handed`).
// Checks the outcome against the rule for every input (see the top of this file).
Outcome run_once(bool same_file, ClauseKernel kernel, bool watch) {
  clause_kernel = kernel;
  // The byte-wise run reads the answer with the exact reader alone too.
  value_kernel = kernel == nullptr ? nullptr : program_value_kernel;
  if (watch) handed = Handed{};
  // Whatever the run takes is given back within it, so that libFuzzer's check
  // for leaks (more allocations than frees in a run) stays on.
  const Outcome run = run_in_process(formula_path, same_file ? formula_path : solution_path, LIMITS,
                                     watch ? &recorder : nullptr);
  clause_kernel = program_kernel;
  value_kernel = program_value_kernel;
  if (run.status == 0) {
    if (!run.err.empty()) broken_rule("exit status 0 with a message on stderr", run);
  } else if (run.status == -1) {
    if (run.err.empty() || run.err.find('\n') != run.err.size() - 1) {
      broken_rule("exit status -1 without one message line on stderr", run);
    }
    if (!run.out.empty()) broken_rule("exit status -1 with output on stdout", run);
  } else {
    broken_rule("exit status other than 0 and -1", run);
  }
  return run;
}

// The formula read in parts side by side: what one pass wrote (`one_pass`,
// with the program's kernel), whatever part size and thread count `size`
// picks.
void check_split(bool same_file, const Outcome& one_pass, std::size_t size) {
  const SplitSetting program = file_split;
  file_split = SplitSetting{0, static_cast<std::int64_t>(1 + size % 61), static_cast<int>(size / 61 % 2)};
  const Outcome split = run_once(same_file, program_kernel, false);
  file_split = program;
  if (!(split == one_pass)) {
    show("one pass's stdout", one_pass.out);
    show("one pass's stderr", one_pass.err);
    broken_rule("the formula read in parts differs from one pass", split);
  }
}

// ---- The harness's own check of a completed run ----

// Reads an unsigned decimal without leading zeros at text[pos]; false if none.
bool read_number(std::string_view text, std::size_t& pos, long long& value) {
  std::size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 12) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return false;
  return !(text[start] == '0' && pos - start > 1);
}

bool take(std::string_view text, std::size_t& pos, std::string_view expected) {
  if (text.substr(pos, expected.size()) != expected) return false;
  pos += expected.size();
  return true;
}

// The assignment that a listing gives: the value that it gave each variable last.
using Assignment = std::unordered_map<long long, int>;

// Reads the value listing at the start of out into the assignment and sets pos
// past it; returns what is wrong, or nullptr.
const char* read_listing(std::string_view out, std::size_t& pos, Assignment& assignment) {
  // Listing header: an empty line, then the label token and "  value".
  if (out.size() >= 2 && out[0] == '\n' && out[1] == 'v') {
    std::size_t at = out.find("  value\n", 1);
    if (at == std::string_view::npos) return "listing header without its end";
    std::string_view label = out.substr(1, at - 1);
    for (std::size_t i = 0; i < label.size(); ++i) {
      char c = label[i];
      if (c == ' ' || c == '\0' || (c == '\n' && i + 1 != label.size())) return "bad listing label";
    }
    pos = at + 8;
  }
  // Listing lines: "variable  value".
  while (pos < out.size() && out[pos] != '\n') {
    long long variable;
    if (!read_number(out, pos, variable) || variable > MAX_VARS) return "bad variable in the listing";
    if (!take(out, pos, "  ")) return "bad listing line";
    if (pos >= out.size() || (out[pos] != '0' && out[pos] != '1')) return "bad value in the listing";
    assignment[variable] = out[pos] - '0';
    ++pos;
    if (!take(out, pos, "\n")) return "listing line not ended";
  }
  return nullptr;
}

// Whether some literal of the clause is true: its variable's value equals its
// polarity. Variable 0 is never true, and a variable that the listing does not
// name is false.
bool satisfied(const WrittenClause& clause, const Assignment& assignment) {
  for (std::size_t j = 0; j < clause.variables.size(); ++j) {
    const int variable = clause.variables[j];
    const auto value = assignment.find(variable);
    const int truth = variable != 0 && value != assignment.end() ? value->second : 0;
    if (truth == clause.polarities[j]) return true;
  }
  return false;
}

void append_report_line(std::string& report, int number, const WrittenClause& clause) {
  report += "Clause " + std::to_string(number) + "  (";
  for (std::size_t j = 0; j < clause.variables.size(); ++j) {
    if (j > 0) report += ' ';
    report += std::to_string(clause.polarities[j] == 0 ? -clause.variables[j] : clause.variables[j]);
  }
  report += ")  is not satisfied!\n";
}

// The report of a completed run, checked plainly against the clauses handed
// over; returns what is wrong, or nullptr. listing_end: where the listing ends.
const char* check_report(std::string_view out, const Handed& h, std::size_t& listing_end, std::string& expected) {
  Assignment assignment;
  std::size_t pos = 0;
  if (const char* wrong = read_listing(out, pos, assignment)) return wrong;
  listing_end = pos;
  if (!take(out, pos, "\n")) return "no empty line after the listing";
  if (h.vars < 0 || h.vars > MAX_VARS || h.declared < 0 || h.declared > MAX_CLAUSES) return "counts beyond the limits";
  const auto count = static_cast<int>(h.clauses.size());
  if (count > h.declared) return "more clauses handed over than the header declares";
  for (int k = 0; k < count; ++k) {
    if (h.numbers[k] != k + 1) return "a clause handed over under another number than its place";
    const WrittenClause& clause = h.clauses[k];
    if (clause.variables.empty() || clause.variables.size() > static_cast<std::size_t>(MAX_LITERALS)) {
      return "a clause handed over with a bad literal count";
    }
    for (std::size_t j = 0; j < clause.variables.size(); ++j) {
      if (clause.variables[j] < 0 || clause.variables[j] > MAX_VARS ||
          (clause.polarities[j] != 0 && clause.polarities[j] != 1)) {
        return "a clause handed over with a bad literal";
      }
    }
    if (!satisfied(clause, assignment)) append_report_line(expected, k + 1, clause);
  }
  // The last clause line stands in for each missing one; with none, the empty clause.
  const WrittenClause empty{{0}, {1}};
  const WrittenClause& stand_in = count > 0 ? h.clauses[count - 1] : empty;
  if (count < h.declared && !satisfied(stand_in, assignment)) {
    for (int number = count + 1; number <= h.declared; ++number) append_report_line(expected, number, stand_in);
  }
  if (expected.empty()) expected = "Assignment is satisfying!\n";
  expected += '\n';
  if (out.substr(pos) != expected) return "a report other than the plain check's";
  return nullptr;
}

// Checks a completed run against the clauses handed over in it; returns where
// its listing ends.
std::size_t check_completed(const Outcome& run, const Handed& h) {
  std::size_t listing_end = 0;
  std::string expected;
  if (const char* wrong = check_report(run.out, h, listing_end, expected)) {
    if (!expected.empty()) show("the plain check's report", expected);
    broken_rule(wrong, run);
  }
  return listing_end;
}

// Whether satvet takes the text for compressed data: then it reads the plain
// file decompressed, and the compressed file only once decompressed.
bool looks_compressed(std::string_view text) {
  unsigned char head[MAGIC_LENGTH];
  std::size_t length = text.size() < MAGIC_LENGTH ? text.size() : MAGIC_LENGTH;
  std::memcpy(head, text.data(), length);
  return detect_compression(head, length) != Compression::none;
}

// ---- The reading rules ----

// The answer of a run whose formula the rules accept, against the rules: a
// refusal must be theirs, and a completed run's listing the one its lines give.
void check_answer_as_written(const Outcome& run, std::size_t listing_end, std::string_view solution, bool same_file) {
  const ListingAsWritten answer = read_answer_as_written(solution, same_file ? formula_path : solution_path, LIMITS);
  if (answer.refused != (run.status != 0) || (answer.refused && run.err != answer.message)) {
    show("the rules' reading of the answer", answer.refused ? answer.message : answer.listing);
    broken_rule(answer.refused ? "not refused as the reading rules refuse the answer"
                               : "refused an answer that the reading rules accept",
                run);
  }
  if (!answer.refused && answer.applies && std::string_view(run.out).substr(0, listing_end) != answer.listing) {
    show("the answer's listing as written", answer.listing);
    broken_rule("a value listing other than the answer's lines give", run);
  }
}

// The watched run of the plain files against the reading rules. `formula`: the
// formula read as written, where the harness has it (nullptr for a text that
// satvet takes for compressed data); listing_end: where a completed run's
// listing ends.
void check_as_written(const Outcome& run, std::size_t listing_end, const FormulaAsWritten* formula,
                      std::string_view solution, bool same_file) {
  if (formula != nullptr) {
    if (formula->refused) {
      if (run.err != formula->message) {
        show("the rules' message", formula->message);
        broken_rule("not refused as the reading rules refuse the formula", run);
      }
      return;
    }
    // Only the answer may fail then: when satvet takes it for compressed data
    // (checked below), or as the rules refuse it.
    if (run.status != 0 && looks_compressed(solution)) {
      const std::string answer_error =
          std::string("error reading '") + (same_file ? formula_path : solution_path) + "'";
      if (!starts_with(run.err, answer_error)) broken_rule("refused a formula that the reading rules accept", run);
      return;
    }
    if (run.status != 0) return check_answer_as_written(run, listing_end, solution, same_file);
    if (handed.declared != formula->clauses || handed.vars != formula->vars) {
      dprintf(complaint_fd, "\nread as written: %d variables, %d clauses; satvet read %d, %d\n", formula->vars,
              formula->clauses, handed.vars, handed.declared);
      broken_rule("header counts other than the reading rules read", run);
    }
    if (handed.clauses != formula->handed) {
      dprintf(complaint_fd, "\nread as written: %zu clauses handed over; satvet handed over %zu\n",
              formula->handed.size(), handed.clauses.size());
      for (std::size_t k = 0; k < formula->handed.size() && k < handed.clauses.size(); ++k) {
        if (!(formula->handed[k] == handed.clauses[k])) {
          std::string written, read;
          append_report_line(written, static_cast<int>(k + 1), formula->handed[k]);
          append_report_line(read, static_cast<int>(k + 1), handed.clauses[k]);
          show("as written", written);
          show("as read", read);
          break;
        }
      }
      broken_rule("clauses other than the formula's lines hold", run);
    }
  }
  if (looks_compressed(solution) || (formula == nullptr && run.status != 0)) return;
  check_answer_as_written(run, listing_end, solution, same_file);
}

// ---- Compressed files ----

// Compressing, as the harness's input asks (see the top of this file).
enum Format { PLAIN, GZIP, XZ, BZIP2, ZSTD };
constexpr const char* FORMAT_NAMES[] = {"plain", "gzip", "xz", "bzip2", "zstd"};
// Bytes at the start of a file that tell its format: a changed byte is looked
// for after them.
constexpr std::size_t MAGIC_BYTES[] = {0, 3, 6, 4, 4};

enum Damage { NONE, APPEND, CUT, CHANGE };

struct Mode {
  Format format;
  int parts;
  Damage damage;
  bool extras;
  unsigned place;  // where the damage goes, and what it is
};

Mode mode_of(unsigned char bits, unsigned place) {
  Mode m;
  unsigned format = bits & 7;
  m.format = format >= 1 && format <= 4 ? static_cast<Format>(format) : PLAIN;
  m.parts = 1 + ((bits >> 3) & 3);
  m.damage = static_cast<Damage>((bits >> 5) & 3);
  m.extras = (bits & 0x80) != 0;
  m.place = place;
  return m;
}

std::string gzip_stream(std::string_view text, bool extras) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  static unsigned char extra[] = "ab\4\0data";
  static unsigned char file_name[] = "part.cnf";
  static unsigned char comment[] = "made by the fuzz harness";
  gz_header header{};
  if (extras) {
    header.extra = extra;
    header.extra_len = sizeof extra - 1;
    header.name = file_name;
    header.comment = comment;
    header.hcrc = 1;
    if (deflateSetHeader(&z, &header) != Z_OK) std::abort();
  }
  std::string out(deflateBound(&z, text.size()) + 256, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xz_stream(std::string_view text, int part, bool blocks) {
  // Each part with another check: CRC-32, CRC-64 or SHA-256 (never none: a
  // changed byte must not pass for other text).
  constexpr lzma_check CHECKS[] = {LZMA_CHECK_CRC64, LZMA_CHECK_CRC32, LZMA_CHECK_SHA256};
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  if (!blocks) {
    std::size_t size = 0;
    if (lzma_easy_buffer_encode(0, CHECKS[part % 3], nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                                text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &size,
                                out.size()) != LZMA_OK) {
      std::abort();
    }
    out.resize(size);
    return out;
  }
  // The multi-threaded encoder, one thread: blocks with their sizes in their
  // headers, each with some 70 bytes of header, check and index around it.
  out.resize(3 * text.size() + 4096);
  lzma_mt options{};
  options.threads = 1;
  options.block_size = 40 + 16 * static_cast<std::uint64_t>(part);
  options.preset = 0;
  options.check = CHECKS[part % 3];
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&s, &options) != LZMA_OK) std::abort();
  s.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
  s.avail_in = text.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret status;
  do {
    status = lzma_code(&s, LZMA_FINISH);
  } while (status == LZMA_OK);
  if (status != LZMA_STREAM_END) std::abort();
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}

std::string bzip2_stream(std::string_view text) {
  unsigned size = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()),
                               1, 0, 0) != BZ_OK) {
    std::abort();
  }
  out.resize(size);
  return out;
}

// The bits of bytes, most significant first, as '0' and '1', and back.
std::string bits_of(std::string_view bytes) {
  std::string bits;
  for (unsigned char byte : bytes) {
    for (int i = 7; i >= 0; --i) bits += static_cast<char>('0' + ((byte >> i) & 1));
  }
  return bits;
}

std::string bytes_of(std::string bits) {
  bits.append((8 - bits.size() % 8) % 8, '0');
  std::string bytes;
  for (std::size_t at = 0; at < bits.size(); at += 8) {
    bytes += static_cast<char>(std::stoi(bits.substr(at, 8), nullptr, 2));
  }
  return bytes;
}

// bzip2 streams of one block each (or none) made one stream of their blocks:
// each stream's block lies between its 32-bit header and its end marker, the
// 48-bit magic and 32-bit CRC before the padding, and the one stream's CRC
// combines the blocks' CRCs.
std::string bzip2_blocks_as_one_stream(const std::vector<std::string>& streams) {
  const std::string end_magic = bits_of("\x17\x72\x45\x38\x50\x90");
  std::string blocks;
  std::uint32_t combined = 0;
  for (const std::string& stream : streams) {
    const std::string bits = bits_of(stream);
    std::size_t end = bits.size() - 80;
    while (bits.compare(end, 48, end_magic) != 0) --end;
    if (end == 32) continue;  // an empty stream
    blocks += bits.substr(32, end - 32);
    combined = (combined << 1 | combined >> 31) ^ static_cast<std::uint32_t>(std::stoul(bits.substr(end + 48, 32), nullptr, 2));
  }
  std::string crc;
  for (int i = 31; i >= 0; --i) crc += static_cast<char>('0' + ((combined >> i) & 1));
  return bytes_of(bits_of("BZh1") + blocks + end_magic + crc);
}

std::string zstd_frame(std::string_view text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr || ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1))) std::abort();
  std::string out(ZSTD_compressBound(text.size()), '\0');
  std::size_t size = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  if (ZSTD_isError(size)) std::abort();
  ZSTD_freeCCtx(context);
  out.resize(size);
  return out;
}

std::string skippable_frame(int part) {
  std::string payload(static_cast<std::size_t>(part * 3), 's');
  std::string frame = {static_cast<char>(0x50 + part), 0x2a, 0x4d, 0x18};
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((payload.size() >> (8 * i)) & 0xff);
  return frame + payload;
}

// The text compressed as the mode says; last_stream: where the last stream
// (member, frame) begins.
std::string compress(std::string_view text, const Mode& m, std::size_t& last_stream) {
  std::string file;
  if (m.format == BZIP2 && m.extras) {
    std::vector<std::string> streams;
    for (int part = 0; part < m.parts; ++part) {
      streams.push_back(bzip2_stream(text.substr(text.size() * part / m.parts,
                                                 text.size() * (part + 1) / m.parts - text.size() * part / m.parts)));
    }
    last_stream = 0;
    return bzip2_blocks_as_one_stream(streams);
  }
  for (int part = 0; part < m.parts; ++part) {
    std::string_view piece = text.substr(text.size() * part / m.parts,
                                         text.size() * (part + 1) / m.parts - text.size() * part / m.parts);
    if (part > 0 && m.extras && m.format == XZ) file.append(4 * part, '\0');  // stream padding
    if (m.extras && m.format == ZSTD) file += skippable_frame(part);
    last_stream = file.size();
    switch (m.format) {
      case GZIP: file += gzip_stream(piece, m.extras); break;
      case XZ: file += xz_stream(piece, part, m.extras); break;
      case BZIP2: file += bzip2_stream(piece); break;
      case ZSTD: file += zstd_frame(piece); break;
      case PLAIN: std::abort();
    }
  }
  return file;
}

// What APPEND appends: bytes of one value, which are no magic of any format.
struct Appended {
  std::size_t count;
  unsigned char value;
  // A single byte that begins the format's magic (or a zstd skippable frame's):
  // it may be taken for another stream that ends early.
  bool begins_magic(Format format) const {
    constexpr unsigned char FIRST[] = {0, 0x1f, 0xfd, 'B', 0x28};
    return count == 1 && (value == FIRST[format] || (format == ZSTD && (value & 0xf0) == 0x50));
  }
};

Appended appended(const Mode& m) { return {1 + m.place % 16, static_cast<unsigned char>(m.place >> 8)}; }

// Damages the file as the mode says. Returns false for bytes appended that the
// format passes over: zero bytes after gzip, and xz's stream padding.
bool damage(std::string& file, const Mode& m, std::size_t last_stream) {
  const std::size_t magic = MAGIC_BYTES[m.format];
  if (m.damage == APPEND) {
    const Appended tail = appended(m);
    file.append(tail.count, static_cast<char>(tail.value));
    return !(tail.value == 0 && (m.format == GZIP || (m.format == XZ && tail.count % 4 == 0)));
  }
  if (m.damage == CUT) {
    // Inside the last stream, past its magic: the file ends in a stream.
    const std::size_t first = last_stream + magic;
    file.resize(first + m.place % (file.size() - first));
  } else if (m.damage == CHANGE) {
    const std::size_t at = magic + m.place % (file.size() - magic);
    file[at] = static_cast<char>(file[at] ^ (1 << (m.place >> 13)));
  }
  return true;
}

std::string message(const char* path, const Mode& m, const char* what) {
  return std::string("error reading '") + path + "': the " + FORMAT_NAMES[m.format] + " data " + what + "\n";
}

// Whether the plain formula is refused: yes, no, or not known (a formula that
// satvet takes for compressed data, which the harness does not read).
enum class Refused { yes, no, unknown };

// The compressed run against the plain one.
// damaged: the mode of the file that was damaged, or nullptr.
void compare(const Outcome& plain, const Outcome& packed, const Mode* damaged, const char* damaged_path,
             bool damaged_formula, Refused formula_refused) {
  if (damaged == nullptr) {
    if (!(packed == plain)) broken_rule("compressed files read otherwise than the plain ones", packed);
    return;
  }
  // The plain formula's error comes first; the damaged answer's fault is never
  // reported. (Its fault is reported in place of a refusal of its text.)
  if (!damaged_formula && formula_refused != Refused::no && plain.status == -1 && packed == plain) return;
  if (!damaged_formula && formula_refused == Refused::yes) {
    broken_rule("the formula's error not alone, with a damaged solution", packed);
  }
  if (damaged->damage == CHANGE && packed == plain) return;  // a harmless byte (gzip's time, a skippable frame)
  if (packed.status != -1) broken_rule("a damaged file not refused", packed);
  const std::string early = message(damaged_path, *damaged, "ends early");
  const std::string corrupt = message(damaged_path, *damaged, "is corrupt");
  const bool either = damaged->damage == CHANGE ||
                      (damaged->damage == APPEND && appended(*damaged).begins_magic(damaged->format));
  const bool expected = either ? packed.err == early || packed.err == corrupt
                               : packed.err == (damaged->damage == CUT ? early : corrupt);
  if (!expected) {
    dprintf(complaint_fd, "\nexpected \"%s\"\n", (damaged->damage == APPEND ? corrupt : early).c_str());
    broken_rule("a damaged file without its message", packed);
  }
}

// ---- Caps ----

// satvet-large takes any clause count that an int holds, and a formula with
// fewer clause lines than it declares reports its last clause line under each
// missing number: up to 2^31 report lines, each as long as the line. That is
// beyond libFuzzer's memory and time limits, so where the program's clause
// limit is that large the harness passes over a formula whose missing clause
// lines could report more than REPORT_CAP bytes. (The program's own memory
// grows only with the answer and the clauses reported.)
constexpr long long CLAUSE_CAP = 5000;
constexpr long long REPORT_CAP = 8 << 20;

bool beyond_fuzzing_caps(const FormulaAsWritten& formula) {
  if (MAX_CLAUSES <= CLAUSE_CAP || formula.refused) return false;
  const auto written = static_cast<long long>(formula.handed.size());
  if (formula.clauses <= written) return false;
  // A report line of the clause that stands in: its number, its literals of at
  // most 11 characters and a space each, and the words around them.
  const long long line = 48 + 12 * static_cast<long long>(formula.handed.back().variables.size());
  return (formula.clauses - written) * line > REPORT_CAP;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  program_kernel = clause_kernel;
  program_value_kernel = value_kernel;
  decoder_threads = 2;
  bzip2_window_per_block = 1024;
  formula_fd = memory_file("formula");
  solution_fd = memory_file("solution");
  std::snprintf(formula_path, sizeof formula_path, "/proc/self/fd/%d", formula_fd);
  std::snprintf(solution_path, sizeof solution_path, "/proc/self/fd/%d", solution_fd);
  complaint_fd = dup(2);
  if (complaint_fd < 0) std::abort();
  if (__sanitizer_set_report_fd != nullptr) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(complaint_fd)));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Mode formula_mode{}, solution_mode{};
  const bool compressed = input.size() >= 8 && starts_with(input, "%z");
  if (compressed) {
    formula_mode = mode_of(data[2], data[4] | data[5] << 8);
    solution_mode = mode_of(data[3], data[6] | data[7] << 8);
    input.remove_prefix(8);
  }
  std::size_t split = input.find(SEPARATOR);
  const bool same_file = split == std::string_view::npos;
  std::string_view formula = same_file ? input : input.substr(0, split);
  std::string_view solution = same_file ? input : input.substr(split + SEPARATOR.size());
  // The formula as written, where satvet reads the plain file as it is.
  const bool plain_formula = !looks_compressed(formula);
  FormulaAsWritten as_written;
  if (plain_formula) {
    as_written = read_formula_as_written(formula, formula_path, LIMITS);
    if (beyond_fuzzing_caps(as_written)) return 0;
  }
  fill(formula_fd, formula);
  if (!same_file) fill(solution_fd, solution);

  // The byte-wise reader, watched; and the program's kernel, where it has one.
  const Outcome watched = run_once(same_file, nullptr, true);
  const std::size_t listing_end = watched.status == 0 ? check_completed(watched, handed) : 0;
  check_as_written(watched, listing_end, plain_formula ? &as_written : nullptr, solution, same_file);
  handed = Handed{};
  Outcome plain = watched;
  if (program_kernel != nullptr) {
    plain = run_once(same_file, program_kernel, false);
    if (!(plain == watched)) {
      show("byte-wise reader's stdout", watched.out);
      show("byte-wise reader's stderr", watched.err);
      broken_rule("the clause kernel's run differs from the byte-wise reader's", plain);
    }
  }
  check_split(same_file, plain, size);
  if (!compressed) return 0;

  // The same texts compressed: a text that satvet takes for compressed data
  // stays plain, and one file is damaged at most.
  if (!plain_formula) formula_mode.format = PLAIN;
  if (looks_compressed(solution) || same_file) solution_mode.format = PLAIN;
  const Mode* damaged = nullptr;
  const char* damaged_path = nullptr;
  bool damage_done = false;
  for (auto [text, mode, fd, path] : {std::tuple{formula, &formula_mode, formula_fd, formula_path},
                                      std::tuple{solution, &solution_mode, solution_fd, solution_path}}) {
    if (mode->format == PLAIN) continue;
    std::size_t last_stream = 0;
    std::string file = compress(text, *mode, last_stream);
    if (!damage_done && mode->damage != NONE) {
      damage_done = true;
      if (damage(file, *mode, last_stream)) {
        damaged = mode;
        damaged_path = path;
      }
    }
    if (mode->format == BZIP2 && mode->extras && bzip2_false_magic == 0) {
      bzip2_false_magic = 1 + std::uint64_t{mode->place} * 40503 % (8 * file.size());
    }
    fill(fd, file);
  }
  if (formula_mode.format == PLAIN && solution_mode.format == PLAIN) return 0;
  const Refused formula_refused = !plain_formula ? Refused::unknown : as_written.refused ? Refused::yes : Refused::no;
  const Outcome packed = run_once(same_file, program_kernel, false);
  bzip2_false_magic = 0;
  compare(plain, packed, damaged, damaged_path, damaged == &formula_mode, formula_refused);
  return 0;
}
