#!/usr/bin/env python3
"""End-to-end test of satvet against real SAT solvers.

For each solver named (default: all five), the test generates the same small
set of satisfiable formulas, seeded, so every run sees the same files:

  3sat-v20, 3sat-v250     random 3-SAT close to the threshold
  3sat-v3000, 3sat-v40000 random 3-SAT well below it; minisat writes all 40000
                          values on one line, far longer than satvet's 4999
                          character pieces
  long-clauses            clauses of 4 to 100 literals, among them 100-literal
                          clauses that unit clauses leave with one true literal
  sparse-v59999           declares 59999 variables and uses 8000 of them,
                          59999 included

Each solver runs on each formula, and its own output, untouched, goes to satvet
(minisat's result file; the standard output of the others): the verdict must
be "Assignment is satisfying!". Then one or a few values are flipped in that
output, in the solver's own layout, so that clauses become unsatisfied, and
satvet must report exactly those clauses, numbers and literals, as computed
here with plain DIMACS semantics. Every run also checks the rest of stdout:
the value listing must hold the solver's value for every variable that the
formula uses, and the empty lines must stand where they belong.

Last, each solver runs on an unsatisfiable formula (every clause of three
variables): its answer, which holds no assignment, must be refused with the
message that names the status it gives (exit status 255, nothing on stdout).

Run by hand:  tests/solvers/run_solvers.py --satvet build/satvet [--solver minisat]
With --keep DIR the formulas and solution files stay in DIR for a closer look.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

VERDICT = "Assignment is satisfying!"
PIECE = 4999  # satvet reads a line in pieces of at most this many characters
SOLVER_TIMEOUT = 300


# ---------------------------------------------------------------------------
# Formulas


class Formula:
    def __init__(self, name, declared, clauses, note):
        self.name = name
        self.declared = declared
        self.clauses = clauses
        self.note = note
        self.used = {abs(literal) for clause in clauses for literal in clause}

    def text(self):
        lines = [f"c {self.name}: {self.note}", f"p cnf {self.declared} {len(self.clauses)}"]
        lines += [" ".join(map(str, clause)) + " 0" for clause in self.clauses]
        return "\n".join(lines) + "\n"


def random_clause(rng, variables, length):
    return [v if rng.random() < 0.5 else -v for v in rng.sample(variables, length)]


def random_3sat(name, seed, n, ratio):
    rng = random.Random(seed)
    variables = range(1, n + 1)
    clauses = [random_clause(rng, variables, 3) for _ in range(int(n * ratio))]
    return Formula(name, n, clauses, f"random 3-SAT, {n} variables, ratio {ratio}")


def long_clauses(name, seed):
    """Random 3-SAT on variables 1..1000, random clauses of 4 to 100 literals on
    all 1500 variables, and five 100-literal clauses on 1001..1500 (one block of
    100 each) whose other 99 literals unit clauses make false."""
    rng = random.Random(seed)
    clauses = [random_clause(rng, range(1, 1001), 3) for _ in range(3000)]
    clauses += [random_clause(rng, range(1, 1501), rng.randint(4, 100)) for _ in range(200)]
    clauses += [random_clause(rng, range(1, 1501), 100) for _ in range(20)]
    for block in range(5):
        tight = random_clause(rng, range(1001 + 100 * block, 1101 + 100 * block), 100)
        clauses.append(tight)
        clauses += [[-literal] for literal in tight[:-1]]
    rng.shuffle(clauses)
    return Formula(name, 1500, clauses, "clauses of up to 100 literals")


def sparse(name, seed):
    rng = random.Random(seed)
    used = sorted(rng.sample(range(1, 59999), 7999)) + [59999]
    clauses = [random_clause(rng, used, 3) for _ in range(24000)]
    return Formula(name, 59999, clauses, "8000 of 59999 declared variables used")


def formulas():
    return [
        random_3sat("3sat-v20", 1, 20, 4.0),
        random_3sat("3sat-v250", 2, 250, 4.0),
        random_3sat("3sat-v3000", 3, 3000, 3.0),
        random_3sat("3sat-v40000", 4, 40000, 3.0),
        long_clauses("long-clauses", 5),
        sparse("sparse-v59999", 6),
    ]


# ---------------------------------------------------------------------------
# Solvers and their layouts


class SolverError(Exception):
    pass


def value_line_numbers(solver, lines):
    """Indexes of the lines that hold values in the solver's layout."""
    if solver == "minisat":
        if len(lines) < 2 or lines[0] != "SAT":
            raise SolverError(f"result file does not start with a line 'SAT': {lines[:1]!r}")
        return [1]
    status = [line for line in lines if line.startswith("s ")]
    if status != ["s SATISFIABLE"]:
        raise SolverError(f"status lines {status!r}, expected ['s SATISFIABLE']")
    numbers = [i for i, line in enumerate(lines) if line == "v" or line.startswith("v ")]
    if not numbers:
        raise SolverError("no 'v' lines in the output")
    return numbers


def value_tokens(solver, line):
    """(position, token) for each value in a value line split at single spaces."""
    words = line.split(" ")
    start = 0 if solver == "minisat" else 1  # competition lines start with "v"
    return [(i, w) for i, w in enumerate(words) if i >= start and w != ""]


def assignment_of(solver, text):
    """The solver's values, variable -> bool, read by plain DIMACS rules."""
    lines = text.split("\n")
    values = {}
    ended = False
    for number in value_line_numbers(solver, lines):
        for _, token in value_tokens(solver, lines[number]):
            if ended:
                raise SolverError(f"value {token!r} after the ending 0")
            if not re.fullmatch(r"-?[0-9]+", token):
                raise SolverError(f"token {token!r} is not a number")
            literal = int(token)
            if literal == 0:
                ended = True
                continue
            if abs(literal) in values:
                raise SolverError(f"variable {abs(literal)} given twice")
            values[abs(literal)] = literal > 0
    if not ended:
        raise SolverError("the values do not end with 0")
    return values


def flip_values(solver, text, variables):
    """The solver's output with the values of the variables negated in place."""
    lines = text.split("\n")
    flipped = set()
    for number in value_line_numbers(solver, lines):
        words = lines[number].split(" ")
        for i, token in value_tokens(solver, lines[number]):
            if int(token) != 0 and abs(int(token)) in variables:
                words[i] = str(-int(token))
                flipped.add(abs(int(token)))
        lines[number] = " ".join(words)
    assert flipped == set(variables), "a variable to flip is not in the output"
    return "\n".join(lines)


def run_solver(solver, formula_path, workdir, expected_status=10):
    """Runs the solver and returns its solution file's text: its exit status
    must be expected_status (10 satisfiable, 20 unsatisfiable)."""
    if shutil.which(solver) is None:
        raise SolverError(f"{solver} is not installed (scripts/setup-tests installs it)")
    result_path = os.path.join(workdir, "minisat.result")
    command = [solver, formula_path, result_path] if solver == "minisat" else [solver, formula_path]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=SOLVER_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise SolverError(f"no answer within {SOLVER_TIMEOUT} s")
    if done.returncode != expected_status:
        tail = done.stderr.decode("latin-1")[-500:]
        raise SolverError(f"exit status {done.returncode}, expected {expected_status}; stderr: {tail!r}")
    if solver == "minisat":
        with open(result_path, "rb") as f:
            return f.read().decode("ascii")
    return done.stdout.decode("ascii")


# ---------------------------------------------------------------------------
# What satvet must print


def unsatisfied(formula, values):
    """Report lines for the clauses that no literal satisfies."""
    lines = []
    for number, clause in enumerate(formula.clauses, 1):
        if not any(values[abs(literal)] == (literal > 0) for literal in clause):
            lines.append(f"Clause {number}  ({' '.join(map(str, clause))})  is not satisfied!")
    return lines


LISTING_LINE = re.compile(r"(-?[0-9]+)  ([01])")
LISTING_HEADER = "\nv  value\n"


def check_output(solver, stdout, formula, values, expected):
    """Problems found in satvet's stdout, given the report lines that it must
    write; empty when it is as expected."""
    problems = []
    text = stdout
    if solver != "minisat":
        # The first value line starts with "v": the listing opens with its header.
        if not text.startswith(LISTING_HEADER):
            return [f"stdout does not start with the listing header: {text[:40]!r}"]
        text = text[len(LISTING_HEADER):]
    lines = text.split("\n")
    listed = {}
    at = 0
    while at < len(lines) and LISTING_LINE.fullmatch(lines[at]):
        listed[int(lines[at].split()[0])] = lines[at].endswith("1")
        at += 1

    # After the listing: an empty line, the report lines or the verdict, an
    # empty line, and nothing else.
    rest = lines[at:]
    if rest != [""] + expected + ([] if expected else [VERDICT]) + ["", ""]:
        reports = [line for line in rest if line.startswith("Clause ")]
        missing = [line for line in expected if line not in reports]
        extra = [line for line in reports if line not in expected]
        if missing or extra:
            problems.append(f"report lines differ: {len(expected)} expected, {len(reports)} written")
            problems += [f"  missing:    {line}" for line in missing[:5]]
            problems += [f"  unexpected: {line}" for line in extra[:5]]
        if (VERDICT in rest) != (not expected):
            problems.append("verdict line " + ("missing" if not expected else "written although clauses are unsatisfied"))
        if not problems:
            problems.append(f"stdout after the value listing is out of shape: {chr(10).join(rest)[:300]!r}")

    wrong = [v for v in sorted(formula.used) if listed.get(v, False) != values[v]]
    if wrong:
        problems.append(f"value listing disagrees with the solution for {len(wrong)} variables:")
        problems += [
            f"  variable {v}: solution {int(values[v])}, listed {int(listed[v]) if v in listed else 'nothing'}"
            for v in wrong[:5]
        ]
    return problems


def run_satvet(satvet, workdir, formula_path, solution_text):
    solution_path = os.path.join(workdir, "solution")
    with open(solution_path, "w", encoding="ascii", newline="") as f:
        f.write(solution_text)
    try:
        done = subprocess.run(
            [satvet, formula_path, solution_path], stdin=subprocess.DEVNULL, capture_output=True, timeout=300
        )
    except subprocess.TimeoutExpired:
        return ["satvet gave no answer within 300 s"], ""
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}, expected 0")
    if done.stderr:
        problems.append(f"stderr: {done.stderr[:300]!r}")
    return problems, done.stdout.decode("latin-1")


# ---------------------------------------------------------------------------
# Flips


def flip_sets(formula, values, rng):
    """Two sets of variables whose flip leaves clauses unsatisfied: one variable
    that is the only true literal of some clause; and the only true literal of
    the longest such clause with the lowest and the highest such variable."""
    sole = {}  # variable -> length of the longest clause it alone satisfies
    for clause in formula.clauses:
        true = [literal for literal in clause if values[abs(literal)] == (literal > 0)]
        if len(true) == 1:
            v = abs(true[0])
            sole[v] = max(sole.get(v, 0), len(clause))
    if not sole:
        raise SolverError("no clause has a single true literal: nothing to flip")
    candidates = sorted(sole)
    longest = max(candidates, key=lambda v: (sole[v], -v))
    return [[rng.choice(candidates)], sorted({longest, candidates[0], candidates[-1]})]


def cut_kinds(text):
    """How the pieces of satvet's line reads cut the solution's values: within a
    number, before a continuation that starts with 0, or after a lone '-'."""
    kinds = {"within": 0, "zero": 0, "minus": 0}
    for line in text.split("\n"):
        for cut in range(PIECE, len(line), PIECE):
            before, after = line[cut - 1], line[cut]
            if before != " " and after != " ":
                kinds["within"] += 1
                kinds["zero"] += after == "0"
                kinds["minus"] += before == "-"
    return kinds


# ---------------------------------------------------------------------------


def test_solver(solver, satvet, instances, keep):
    failures = 0
    cuts = {"within": 0, "zero": 0, "minus": 0}
    longest_line = 0
    for formula in instances:
        workdir = os.path.join(keep, solver, formula.name) if keep else tempfile.mkdtemp(prefix="satvet-solvers-")
        os.makedirs(workdir, exist_ok=True)
        try:
            formula_path = os.path.join(workdir, "formula.cnf")
            with open(formula_path, "w", encoding="ascii") as f:
                f.write(formula.text())
            started = time.monotonic()
            try:
                solution = run_solver(solver, formula_path, workdir)
                values = assignment_of(solver, solution)
                absent = sorted(formula.used - values.keys())
                if absent:
                    raise SolverError(f"no value for the variables {absent[:5]} that the formula uses")
                rng = random.Random(f"{solver}/{formula.name}")
                flips = flip_sets(formula, values, rng)
            except SolverError as error:
                print(f"FAIL {solver} / {formula.name}: solver run: {error}")
                failures += 1
                continue
            solved = time.monotonic() - started

            variants = [("as written", solution, values)]
            for flip in flips:
                flipped_values = dict(values)
                for v in flip:
                    flipped_values[v] = not values[v]
                now = ", ".join(str(v if flipped_values[v] else -v) for v in flip)
                variants.append((f"flip to {now}", flip_values(solver, solution, set(flip)), flipped_values))

            checked = []
            for name, text, expected_values in variants:
                expected = unsatisfied(formula, expected_values)
                problems, stdout = run_satvet(satvet, workdir, formula_path, text)
                if not problems:
                    problems = check_output(solver, stdout, formula, expected_values, expected)
                if name != "as written" and not expected:
                    problems.append("the flip leaves every clause satisfied: it tests nothing")
                if keep:
                    kept = re.sub(r"[^a-z0-9-]+", "_", name) + ".sol"
                    os.rename(os.path.join(workdir, "solution"), os.path.join(workdir, kept))
                if problems:
                    failures += 1
                    print(f"FAIL {solver} / {formula.name} / {name}:")
                    for problem in problems:
                        print(f"    {problem}")
                else:
                    checked.append(len(expected))
                for key, count in cut_kinds(text).items():
                    cuts[key] += count
                longest_line = max(longest_line, max(map(len, text.split("\n"))))
            print(
                f"{solver:15} {formula.name:14} solved in {solved:5.2f} s; "
                f"{len(checked)}/{len(variants)} checks passed (unsatisfied clauses: {checked})"
            )
        finally:
            if not keep:
                shutil.rmtree(workdir, ignore_errors=True)
    print(
        f"{solver}: longest solution line {longest_line} characters; values cut between pieces: "
        f"{cuts['within']}, of them {cuts['zero']} before a 0 and {cuts['minus']} after a lone '-'"
    )
    if solver == "minisat" and not (longest_line > PIECE and cuts["zero"] and cuts["minus"]):
        # minisat's one-line layout is what makes satvet glue values across
        # pieces; without such cuts this run would not test that.
        print("FAIL minisat: the solutions no longer cut a value before a 0 and after a lone '-'")
        failures += 1
    return failures


UNSATISFIABLE = Formula("unsat-v3", 3, [[a, b, c] for a in (1, -1) for b in (2, -2) for c in (3, -3)],
                        "every clause of three variables: unsatisfiable")


def test_unsatisfiable(solver, satvet):
    """The solver's answer on an unsatisfiable formula is refused: it holds no
    assignment. Returns the number of failures."""
    workdir = tempfile.mkdtemp(prefix="satvet-solvers-")
    try:
        formula_path = os.path.join(workdir, "formula.cnf")
        with open(formula_path, "w", encoding="ascii") as f:
            f.write(UNSATISFIABLE.text())
        try:
            answer = run_solver(solver, formula_path, workdir, expected_status=20)
        except SolverError as error:
            print(f"FAIL {solver} / {UNSATISFIABLE.name}: solver run: {error}")
            return 1
        solution_path = os.path.join(workdir, "solution")
        with open(solution_path, "w", encoding="ascii", newline="") as f:
            f.write(answer)
        done = subprocess.run([satvet, formula_path, solution_path], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=300)
        status = "UNSAT" if solver == "minisat" else "s UNSATISFIABLE"
        line = 1 + next(i for i, text in enumerate(answer.split("\n")) if text == status)
        expected = (f"'{solution_path}' says '{status}' (line {line}): it gives no assignment, and only an answer "
                    "that gives one can be checked.\n").encode()
        if (done.returncode, done.stdout, done.stderr) != (255, b"", expected):
            print(f"FAIL {solver} / {UNSATISFIABLE.name}: its answer is not refused as one without an assignment:")
            print(f"    exit status {done.returncode}, stdout {done.stdout[:100]!r}, stderr {done.stderr[:300]!r}")
            return 1
        print(f"{solver:15} {UNSATISFIABLE.name:14} refused: '{status}' on line {line}")
        return 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--satvet", required=True, help="path of the satvet binary")
    parser.add_argument("--solver", action="append", choices=["minisat", "picosat", "cadical", "cryptominisat5", "clasp"],
                        help="run only this solver (may be given more than once)")
    parser.add_argument("--keep", help="write the formulas and solution files into this folder and keep them")
    options = parser.parse_args()
    satvet = os.path.abspath(options.satvet)
    solvers = options.solver or ["minisat", "picosat", "cadical", "cryptominisat5", "clasp"]
    instances = formulas()
    failures = sum(test_solver(solver, satvet, instances, options.keep) for solver in solvers)
    failures += sum(test_unsatisfiable(solver, satvet) for solver in solvers)
    print(f"{failures} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
