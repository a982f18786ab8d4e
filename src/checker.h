// The check of a formula's clauses against an answer, clause by clause as the
// formula reader hands them over, and the report of those left unsatisfied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "kernel.h"
#include "output.h"
#include "tables.h"

// What the formula reader hands its clauses to: the check of a formula
// against its answer (satvet, satvet-large) or its answers (satvet-many). The
// reader reads the file; the check only sees what it is handed.
class ClauseCheck {
 public:
  ClauseCheck(const char* formula_name, const Limits& check_limits) : name(formula_name), limits(check_limits) {}
  ClauseCheck(const ClauseCheck&) = delete;
  ClauseCheck& operator=(const ClauseCheck&) = delete;
  virtual ~ClauseCheck() = default;

  const char* name;  // the formula file
  const Limits& limits;
  int vars = 0;     // variable count declared in the header; at most the limit
  int clauses = 0;  // clause count declared in the header; at most the limit

  // The plain clause lines at the start of text[0, length) (a block of the
  // formula's text: KERNEL_PADDING bytes after it may be read), at most
  // `wanted`, each of at most max_line bytes: checked at once where the
  // check's kernel takes them, each satisfied (see kernel.h). Returns what it
  // checked.
  virtual Checked check_plain(const char* text, std::size_t length, std::int64_t wanted, std::size_t max_line) = 0;

  // A clause of the formula, numbered `number` in the report: checked, and
  // kept for the report where it is left unsatisfied.
  virtual void check_clause(const Clause& clause, int number) = 0;

  // A formula that declares more clauses than it has clause lines (`read`):
  // its last clause line stands in for each missing one, or the empty clause
  // where it has none.
  virtual void stand_in_for_missing_clauses(int read, int declared) = 0;

  // ---- A formula read in parts side by side ----

  // A fresh check of the same kind, against the same answers and with the
  // same header counts, for a part of the formula read beside this check's
  // reader: the part's clauses are numbered from 1. Running out of memory
  // ends no check there: it stops keeping clauses, and out_of_memory() says
  // so. nullptr where there is none (then the formula is read in one pass);
  // given back with release_part.
  virtual ClauseCheck* part_check() = 0;
  static void release_part(ClauseCheck* part) {
    part->~ClauseCheck();
    std::free(part);
  }
  virtual bool out_of_memory() const = 0;

  // Takes the results of a part's check whose `part_clauses` clause lines
  // follow the `before` clause lines checked so far: its kept clauses,
  // renumbered, its counts, and, where it has a clause line, the verdict of
  // its last one, for the stand-in rule.
  virtual void take_part(ClauseCheck& part, int before, int part_clauses) = 0;

 protected:
  // A check of type C for a part, made as the decoders are: not by new, which
  // would bring the C++ runtime's exceptions into the programs.
  template <typename C, typename... Arguments>
  static C* make_part(Arguments&&... arguments) {
    void* memory = std::malloc(sizeof(C));
    return memory != nullptr ? new (memory) C(static_cast<Arguments&&>(arguments)...) : nullptr;
  }
};

// For a harness that checks the checker: it sees each clause handed over,
// with its number, before it is checked (not the lines that a clause kernel
// checks on its own), and the header's counts once the formula is read.
class ClauseWatcher {
 public:
  virtual void clause(const Clause& clause, int number) = 0;
  virtual void formula_read(int vars, int clauses) = 0;

 protected:
  ~ClauseWatcher() = default;
};

// The check against one answer. A clause left unsatisfied is kept for the
// report, unless the answer has a fault (a check whose answer has one reports
// it instead of a verdict, and keeps none).
class AnswerCheck : public ClauseCheck {
 public:
  AnswerCheck(const char* formula_name, const Limits& check_limits, const Answer& answer);

  Checked check_plain(const char* text, std::size_t length, std::int64_t wanted, std::size_t max_line) override;
  void check_clause(const Clause& clause, int number) override;
  void stand_in_for_missing_clauses(int read, int declared) override;
  // (None where the check is watched: the watcher sees each clause in order.)
  ClauseCheck* part_check() override;
  bool out_of_memory() const override { return store_.full(); }
  void take_part(ClauseCheck& part, int before, int part_clauses) override;

  void watch(ClauseWatcher* watcher) { watcher_ = watcher; }

  // Writes one report line per clause left unsatisfied, in the order of their
  // numbers. Returns true when every clause is satisfied.
  bool write_report(Output& out) const;

 private:
  const Answer& answer_;
  bool keeping_;
  ClauseStore store_;
  bool last_satisfied_ = true;  // the clause last checked
  int repeat_first_ = 1, repeat_last_ = 0;  // numbers that the last clause stands in for
  ClauseWatcher* watcher_ = nullptr;
};

// One report line: the clause numbered `number` and its literals as the
// formula wrote them, in their order.
void write_unsatisfied(Output& out, const Clause& clause, int number);
