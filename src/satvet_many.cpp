// satvet-many LIST: checks every pair of a list (a formula's path, a TAB, an
// answer's path: the recipes' list) and writes the summary, one line per pair
// in the order of the list, each the line that the recipes' step writes for
// it. Each formula is read once for all its answers, which are checked side by
// side (see many_check.h); several formulas are checked at once, one a core.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "faults.h"
#include "file_parts.h"
#include "formula_reader.h"
#include "input_file.h"
#include "many_check.h"
#include "output.h"
#include "pair_list.h"
#include "processors.h"
#include "program_limits.h"
#include "solution_reader.h"
#include "tables.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* USAGE = "satvet-many [--large] [--jobs N] [--reports DIR] [--output FILE] LIST\n";
// The exit status where satvet-many could not run, or could not check every
// pair or write what it was asked to (satvet's own, for its faults).
constexpr int FAILED = 255;

struct Settings {
  const Limits* limits = &SATVET_LIMITS;
  unsigned jobs = 0;    // 0: one a core
  std::string reports;  // the folder of the reports; empty: none
  std::string output;   // the summary's file; empty: standard output
  std::string list;     // the list's path; "-": standard input
};

bool parse_settings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option's value: the next argument, or the text after '='.
    auto value = [&](const char* option, std::string& into) {
      const std::size_t length = std::strlen(option);
      if (argument == option && i + 1 < argc) {
        into = argv[++i];
        return true;
      }
      if (argument.compare(0, length, option) == 0 && argument.size() > length && argument[length] == '=') {
        into = argument.substr(length + 1);
        return true;
      }
      return false;
    };
    std::string jobs;
    if (argument == "--large") {
      settings.limits = &LARGE_LIMITS;
    } else if (value("--jobs", jobs)) {
      char* end = nullptr;
      const unsigned long count = std::strtoul(jobs.c_str(), &end, 10);
      const bool digits = !jobs.empty() && std::isdigit(static_cast<unsigned char>(jobs[0])) != 0 && *end == '\0';
      if (!digits || count == 0 || count > 1024) return false;
      settings.jobs = static_cast<unsigned>(count);
    } else if (value("--reports", settings.reports) || value("--output", settings.output)) {
      if (settings.reports.empty() && settings.output.empty()) return false;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return false;
    } else if (settings.list.empty() && !argument.empty()) {
      settings.list = argument;
    } else {
      return false;
    }
  }
  return !settings.list.empty();
}

// ---- One pair's outcome ----

// What satvet would have ended with for a pair: its report's count of the
// clauses left unsatisfied, or its error message.
struct PairResult {
  bool checked = false;  // ended with a report (exit status 0)
  long long unsatisfied = 0;
  std::string message;  // the error message, where it ended with one
};

// The summary's text after the pair: the verdict, or the last line of the
// error message (the recipes' step keeps the line written before the exit
// status).
std::string outcome_of(const PairResult& result) {
  if (result.checked) {
    if (result.unsatisfied == 0) return "satisfying";
    if (result.unsatisfied == 1) return "1 clause unsatisfied";
    return std::to_string(result.unsatisfied) + " clauses unsatisfied";
  }
  std::string message = result.message;
  if (!message.empty() && message.back() == '\n') message.pop_back();
  const std::size_t last_line = message.rfind('\n');
  return last_line == std::string::npos ? message : message.substr(last_line + 1);
}

// ---- The check of one formula's answers ----

// A fatal fault ends the step that met it (reading an answer, reading the
// formula), not the process: its message is the outcome of the pairs it ends.
struct FatalEnd {};
thread_local std::string caught;

// A formula and up to ManyCheck::MOST_ANSWERS of its pairs: what one pass over
// the formula checks.
struct Chunk {
  std::string formula;
  std::vector<std::size_t> pairs;  // places in the list
  std::uintmax_t bytes = 0;        // the files' sizes
  std::size_t formula_number = 0;  // the formulas numbered in the order of the list
};

// What a worker thread reads and writes with: the two files' read buffers,
// and the output buffer of the reports.
struct Worker {
  InputFile formula_file;
  InputFile answer_file;
  char report_buffer[Output::BLOCK];
};

// Reads the answer at `path` as satvet reads it, its faults held in it.
// Returns false where the reading ended in a fatal fault (running out of
// memory for a line), whose message is then `caught`.
bool read_answer(Worker& worker, const std::string& path, Answer& answer) {
  caught.clear();
  bool read = true;
  try {
    if (open_input(worker.answer_file, path.c_str())) {
      hold_faults(worker.answer_file, answer.fault);
      read_solution(worker.answer_file, answer);
      finish_input(worker.answer_file);
    } else {
      answer.fault.hold("error opening '%s'\n", path.c_str());
    }
    answer.make_table();
  } catch (const FatalEnd&) {
    read = false;
  }
  close_input(worker.answer_file);
  return read;
}

// Reads the formula, opened in the worker's formula file, through `check`.
// Returns false, with its fault `caught`, where the formula has one.
bool read_formula_through(Worker& worker, ManyCheck& check) {
  caught.clear();
  bool read = true;
  try {
    read_formula(worker.formula_file, check);
    finish_input(worker.formula_file);
  } catch (const FatalEnd&) {
    read = false;
  }
  close_input(worker.formula_file);
  return read;
}

// Whether `path` names a regular file, which can be read again (not a pipe).
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

// Writes the report of the pair at `place` into the reports' folder: satvet's
// standard output (the answer's listing, then the clauses that `check` kept
// for answer a), or its error message. False where it cannot be written.
bool write_report(Worker& worker, const Settings& settings, std::size_t place, const PairResult& result,
                  const Answer* answer, const ManyCheck* check, int a, const std::string& answer_path) {
  const std::string path = (std::filesystem::path(settings.reports) / std::to_string(place + 1)).string();
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  bool written;
  {
    Output out(file, worker.report_buffer);
    if (result.checked) {
      // An answer read with its listing dropped is read again for it.
      std::unique_ptr<Answer> listed;
      if (answer == nullptr) {
        listed = std::make_unique<Answer>(answer_path.c_str(), *settings.limits);
        read_answer(worker, answer_path, *listed);
        answer = listed.get();
      }
      write_listing(out, *answer);
      out.character('\n');
      if (check->write_report(out, a)) out.text("Assignment is satisfying!\n");
      out.character('\n');
    } else {
      out.text(result.message.c_str());
    }
    written = out.flush();
  }
  return std::fclose(file) == 0 && written;
}

// Checks the pairs of `chunk`, in the order of satvet's steps: the formula is
// opened, each answer read, then the formula read (its fault, where it has
// one, is the outcome of each pair), then each answer's own fault or its
// verdict. Each answer is read with its listing dropped (a table is all the
// check needs); one whose table needs the listing (its variables grow sparse,
// or it gives one both values) is read again with it kept, and an answer that
// cannot be read again (a pipe) keeps it from the start. The formula is opened
// and read once, so that it may be a pipe too. Returns the results by place
// in the chunk; `reports_failed` is set where a report cannot be written.
std::vector<PairResult> check_chunk(Worker& worker, const Chunk& chunk, const std::vector<Pair>& pairs,
                                    const Settings& settings, bool& reports_failed) {
  const std::size_t count = chunk.pairs.size();
  std::vector<PairResult> results(count);
  const bool keep_reports = !settings.reports.empty();
  auto report = [&](std::size_t i, const Answer* answer, const ManyCheck* check, int a) {
    const std::size_t place = chunk.pairs[i];
    if (keep_reports && !write_report(worker, settings, place, results[i], answer, check, a, pairs[place].answer)) {
      reports_failed = true;
    }
  };
  if (!open_input(worker.formula_file, chunk.formula.c_str())) {
    for (std::size_t i = 0; i < count; ++i) {
      results[i].message = "error opening '" + chunk.formula + "'\n";
      report(i, nullptr, nullptr, 0);
    }
    return results;
  }
  std::vector<std::unique_ptr<Answer>> answers;
  std::vector<Answer*> taking;
  std::vector<std::size_t> at;  // places in the chunk
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& path = pairs[chunk.pairs[i]].answer;
    const bool again = is_regular_file(path);
    auto answer = std::make_unique<Answer>(path.c_str(), *settings.limits,
                                           again ? Answer::Listing::dropped : Answer::Listing::kept);
    bool read = read_answer(worker, path, *answer);
    if (read && !answer->fault.held() && answer->needs_listing()) {
      answer = std::make_unique<Answer>(path.c_str(), *settings.limits, Answer::Listing::kept);
      read = read_answer(worker, path, *answer);
    }
    if (!read) {
      results[i].message = caught;
      report(i, nullptr, nullptr, 0);
      continue;
    }
    taking.push_back(answer.get());
    at.push_back(i);
    answers.push_back(std::move(answer));
  }
  ManyCheck check(chunk.formula.c_str(), *settings.limits, taking, keep_reports);
  if (!check.ready()) {
    close_input(worker.formula_file);
    throw std::bad_alloc();
  }
  const bool formula_read = read_formula_through(worker, check);
  for (std::size_t a = 0; a < taking.size(); ++a) {
    PairResult& result = results[at[a]];
    if (!formula_read) {
      result.message = caught;
    } else if (taking[a]->fault.held()) {
      result.message = taking[a]->fault.message();
    } else {
      result.checked = true;
      result.unsatisfied = check.unsatisfied(static_cast<int>(a));
    }
    // A listing dropped is read again for the report.
    report(at[a], taking[a]->keeps_listing() ? taking[a] : nullptr, &check, static_cast<int>(a));
    answers[a].reset();
  }
  return results;
}

// ---- The summary ----

// Where the summary goes: standard output, in the order of the list as the
// pairs finish; or a file, each pair's line appended as it finishes (a run cut
// short leaves whole lines, from which a run of the same list goes on), and
// the file rewritten in the order of the list at the end.
class Summary {
 public:
  Summary(const Settings& settings, const std::vector<Pair>& pairs) : settings_(settings), pairs_(pairs) {
    lines_.resize(pairs.size());
    done_.assign(pairs.size(), false);
  }
  ~Summary() {
    if (appending_ != nullptr) std::fclose(appending_);
  }

  // Takes up the summary file that an earlier run of the list left: the pairs
  // it holds are done. Then the file holds them in the order of the list, and
  // the lines of the pairs checked now are appended to it. False, with the
  // message written, where it cannot be read or written, or is another list's.
  bool take_up() {
    if (settings_.output.empty()) return true;
    std::FILE* file = std::fopen(settings_.output.c_str(), "r");
    if (file != nullptr) {
      std::string text;
      char buffer[1 << 16];
      std::size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
      const bool failed = std::ferror(file) != 0;
      std::fclose(file);
      if (failed) return fail("error reading '%s'\n");
      std::vector<std::string> outcomes;
      std::vector<bool> found;
      std::string why;
      if (!outcomes_in_summary(text, pairs_, outcomes, found, why)) {
        std::fprintf(stderr,
                     "'%s' is not a summary of this list (%s): it is left as it is. Give another --output file, "
                     "or remove it to check the whole list again.\n",
                     settings_.output.c_str(), why.c_str());
        return false;
      }
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (found[i]) set(i, outcomes[i]);
      }
    }
    // (A line cut short by the end of an earlier run is dropped here.)
    if (!rewrite()) return false;
    appending_ = std::fopen(settings_.output.c_str(), "a");
    if (appending_ == nullptr) return fail("error opening '%s'\n");
    return true;
  }

  bool done(std::size_t place) const { return done_[place]; }

  // The outcomes of finished pairs (places in the list).
  bool add(const std::vector<std::size_t>& places, const std::vector<std::string>& outcomes) {
    std::string text;
    for (std::size_t k = 0; k < places.size(); ++k) {
      set(places[k], outcomes[k]);
      if (appending_ != nullptr) text += lines_[places[k]];
    }
    if (appending_ != nullptr) {
      // The lines in one write, as the file stands whole after each.
      if (std::fwrite(text.data(), 1, text.size(), appending_) != text.size() || std::fflush(appending_) != 0) {
        failed_ = true;
      }
      return !failed_;
    }
    // Standard output: the lines from the first not yet written, while done.
    text.clear();
    while (next_ < pairs_.size() && done_[next_]) text += lines_[next_++];
    if (!text.empty() && (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)) {
      failed_ = true;
    }
    return !failed_;
  }

  // Ends the summary: the file in the order of the list. False, with the
  // message written, where some line could not be written.
  bool finish() {
    if (appending_ != nullptr) {
      failed_ |= std::fclose(appending_) != 0;
      appending_ = nullptr;
      if (!failed_ && !rewrite()) return false;
    }
    if (failed_) {
      if (settings_.output.empty()) {
        std::fputs("error writing the summary to standard output\n", stderr);
      } else {
        fail("error writing '%s'\n");
      }
    }
    return !failed_;
  }

 private:
  void set(std::size_t place, const std::string& outcome) {
    lines_[place] = pairs_[place].tag() + '\t' + outcome + '\n';
    done_[place] = true;
  }

  bool fail(const char* format) {
    std::fprintf(stderr, format, settings_.output.c_str());
    return false;
  }

  // Writes the lines of the pairs done, in the order of the list, to a file
  // beside the summary's, which then takes its place.
  bool rewrite() {
    const std::string temporary = settings_.output + ".partial";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) return fail("error writing '%s'\n");
    bool written = true;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (done_[i]) written &= std::fputs(lines_[i].c_str(), file) >= 0;
    }
    written &= std::fclose(file) == 0;
    if (!written || !replace_file(temporary, settings_.output)) {
      std::remove(temporary.c_str());
      return fail("error writing '%s'\n");
    }
    return true;
  }

  static bool replace_file(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
  }

  const Settings& settings_;
  const std::vector<Pair>& pairs_;
  std::vector<std::string> lines_;
  std::vector<bool> done_;
  std::size_t next_ = 0;  // standard output: the first line not yet written
  std::FILE* appending_ = nullptr;
  bool failed_ = false;
};

// ---- Progress ----

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// The progress line on standard error, where it is a terminal: the pairs and
// formulas done, the pace of reading and the time left.
class Progress {
 public:
  Progress(std::size_t pairs, std::size_t formulas, std::uintmax_t bytes)
      : shown_(is_terminal(stderr)), pairs_(pairs), formulas_(formulas), bytes_(bytes),
        start_(std::chrono::steady_clock::now()) {}

  void update(std::size_t pairs_done, std::size_t formulas_done, std::uintmax_t bytes_done, bool last) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - shown_at_ < std::chrono::milliseconds(250)) return;
    shown_at_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double pace = seconds > 0 ? static_cast<double>(bytes_done) / seconds : 0;
    char left[32] = "";
    if (!last && pace > 0 && bytes_done > 0) {
      const auto remaining = static_cast<long long>(static_cast<double>(bytes_ - std::min(bytes_, bytes_done)) / pace);
      std::snprintf(left, sizeof left, ", %lld:%02lld left", remaining / 60, remaining % 60);
    }
    std::fprintf(stderr, "\r%zu of %zu pairs, %zu of %zu formulas, %.0f MB/s%s\033[K%s", pairs_done, pairs_,
                 formulas_done, formulas_, pace / 1e6, left, last ? "\n" : "");
    std::fflush(stderr);
  }

 private:
  bool shown_;
  std::size_t pairs_, formulas_;
  std::uintmax_t bytes_;
  std::chrono::steady_clock::time_point start_, shown_at_{};
};

// ---- The run ----

std::uintmax_t size_of(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
  return error ? 0 : size;
}

// The pairs still to check, in chunks: each formula's pairs in groups of up to
// ManyCheck::MOST_ANSWERS, the largest work first, so that no large formula
// starts last.
std::vector<Chunk> chunks_of(const std::vector<Pair>& pairs, const Summary& summary, std::size_t& formulas) {
  std::vector<bool> wanted(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) wanted[i] = pairs[i].has_answer && !summary.done(i);
  const std::vector<FormulaGroup> groups = group_by_formula(pairs, wanted);
  formulas = groups.size();
  std::vector<Chunk> chunks;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const FormulaGroup& group = groups[g];
    const std::uintmax_t formula_bytes = size_of(group.formula);
    for (std::size_t first = 0; first < group.pairs.size(); first += ManyCheck::MOST_ANSWERS) {
      Chunk chunk{group.formula, {}, formula_bytes, g};
      const std::size_t last = std::min(group.pairs.size(), first + ManyCheck::MOST_ANSWERS);
      for (std::size_t k = first; k < last; ++k) {
        chunk.pairs.push_back(group.pairs[k]);
        chunk.bytes += size_of(pairs[group.pairs[k]].answer);
      }
      chunks.push_back(std::move(chunk));
    }
  }
  std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.bytes > b.bytes; });
  return chunks;
}

bool read_list(const std::string& path, std::vector<Pair>& pairs) {
  std::FILE* list = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (list == nullptr) {
    std::fprintf(stderr, "error opening '%s'\n", path.c_str());
    return false;
  }
  const bool read = read_pairs(list, pairs);
  if (list != stdin) std::fclose(list);
  if (!read) std::fprintf(stderr, "error reading '%s'\n", path.c_str());
  return read;
}

int run(const Settings& settings) {
  std::vector<Pair> pairs;
  if (!read_list(settings.list, pairs)) return FAILED;
  Summary summary(settings, pairs);
  if (!summary.take_up()) return FAILED;
  if (!settings.reports.empty()) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(settings.reports), error);
    if (!std::filesystem::is_directory(std::filesystem::path(settings.reports), error)) {
      std::fprintf(stderr, "error creating the folder '%s'\n", settings.reports.c_str());
      return FAILED;
    }
  }
  std::size_t formulas = 0;
  const std::vector<Chunk> chunks = chunks_of(pairs, summary, formulas);

  // The lines of a program's usage: a pair without its answer's column is
  // run with one path, or none.
  std::vector<std::size_t> usage_places;
  std::vector<std::string> usage_outcomes;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].has_answer || summary.done(i)) continue;
    PairResult usage;
    usage.message = std::string(settings.limits->program) + " SATfile SOLUTIONfile\n";
    usage_places.push_back(i);
    usage_outcomes.push_back(outcome_of(usage));
    if (!settings.reports.empty()) {
      const std::string path = (std::filesystem::path(settings.reports) / std::to_string(i + 1)).string();
      std::FILE* file = std::fopen(path.c_str(), "w");
      const bool written = file != nullptr && std::fputs(usage.message.c_str(), file) >= 0;
      if (file == nullptr || (std::fclose(file) != 0 || !written)) {
        std::fprintf(stderr, "error writing the report '%s'\n", path.c_str());
        return FAILED;
      }
    }
  }
  bool written = summary.add(usage_places, usage_outcomes);

  // The chunks, taken in turn by the workers; their outcomes handed to this
  // thread, which writes them.
  struct Finished {
    const Chunk* chunk;
    std::vector<std::string> outcomes;
    bool failed;  // out of memory: its pairs were not checked
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<Finished> finished;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> reports_failed{false};
  unsigned jobs = settings.jobs != 0 ? settings.jobs : static_cast<unsigned>(processors());
  // Where there are fewer chunks than jobs, the cores that no chunk would
  // have read parts of the chunks' large plain formulas beside them; else
  // each formula is read in one pass, one a core.
  const std::size_t spare = chunks.empty() ? 0 : jobs / chunks.size();
  if (spare >= 2) {
    file_split.threads = static_cast<int>(std::min<std::size_t>(spare - 1, 64));
  } else {
    file_split.smallest_file = INT64_MAX;
  }
  const unsigned processors_given = jobs;
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, chunks.size()));
  // The decoders of the formulas in flight share the processors too: with as
  // many formulas as processors, each is decoded on one thread (xz's
  // multi-threaded decoder would also hold a block's buffers for each).
  decoder_threads = static_cast<int>(std::max(1u, processors_given / std::max(jobs, 1u)));
  auto work = [&] {
    // (Zeroed, as the programs' static read buffers are: no file open yet.)
    std::unique_ptr<Worker> worker(new (std::nothrow) Worker());
    set_fatal_handler([](int) { throw FatalEnd{}; }, [](const char* message) { caught += message; });
    for (std::size_t c; (c = next++) < chunks.size();) {
      Finished done{&chunks[c], {}, worker == nullptr};
      if (worker != nullptr) {
        try {
          bool failed_report = false;
          for (const PairResult& result : check_chunk(*worker, chunks[c], pairs, settings, failed_report)) {
            done.outcomes.push_back(outcome_of(result));
          }
          if (failed_report) reports_failed = true;
        } catch (const std::bad_alloc&) {
          done.failed = true;
          done.outcomes.clear();
        }
      }
      const std::lock_guard<std::mutex> lock(mutex);
      finished.push_back(std::move(done));
      ready.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work);

  Progress progress(pairs.size(), formulas, [&] {
    std::uintmax_t bytes = 0;
    for (const Chunk& chunk : chunks) bytes += chunk.bytes;
    return bytes;
  }());
  std::size_t pairs_done = pairs.size(), formulas_done = 0, chunks_done = 0, failed_chunks = 0;
  std::uintmax_t bytes_done = 0;
  for (const Chunk& chunk : chunks) pairs_done -= chunk.pairs.size();
  std::vector<std::size_t> chunks_left_of(formulas);  // by formula: the chunks not yet finished
  for (const Chunk& chunk : chunks) ++chunks_left_of[chunk.formula_number];
  while (chunks_done < chunks.size()) {
    std::vector<Finished> taken;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait_for(lock, std::chrono::milliseconds(250), [&] { return !finished.empty(); });
      taken.swap(finished);
    }
    for (const Finished& done : taken) {
      ++chunks_done;
      bytes_done += done.chunk->bytes;
      formulas_done += --chunks_left_of[done.chunk->formula_number] == 0;
      if (done.failed) {
        ++failed_chunks;
        continue;
      }
      pairs_done += done.chunk->pairs.size();
      written &= summary.add(done.chunk->pairs, done.outcomes);
    }
    progress.update(pairs_done, formulas_done, bytes_done, false);
  }
  for (std::thread& thread : threads) thread.join();
  progress.update(pairs_done, formulas_done, bytes_done, true);

  written &= summary.finish();
  int status = written ? 0 : FAILED;
  if (failed_chunks != 0) {
    std::fprintf(stderr,
                 "Out of memory: %zu pairs were not checked, and have no line in the summary; run the list again "
                 "with fewer --jobs\n",
                 pairs.size() - pairs_done);
    status = FAILED;
  }
  if (reports_failed) {
    std::fprintf(stderr, "error writing the reports to '%s'\n", settings.reports.c_str());
    status = FAILED;
  }
  return status;
}

}  // namespace

#if defined(_WIN32)
// The paths reach main as given: no wildcard expansion by the runtime.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char** argv) {
  Settings settings;
  if (!parse_settings(argc, argv, settings)) {
    std::fputs(USAGE, stderr);
    return FAILED;
  }
  try {
    return run(settings);
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory reading the list\n", stderr);
    return FAILED;
  }
}
