#!/usr/bin/env python3
"""satvet-many against satvet run once per pair: the summary line of every
pair must be the line that the recipes' step makes of satvet's run, and with
--reports, each pair's report must be satvet's standard output and its error
message, byte for byte. With --output, the file must end with the same
summary, also where an earlier run left part of it (in another order, its
last line cut short).

The pairs: the fixtures of every case of the black-box case tables that runs
satvet on a formula and an answer (a case of its own command line, of a
standard output that fails, of a named pipe or of an address-space limit is
left out), the fuzz corpus's plain seeds, and pairs across them drawn at
random: answers of other formulas, pairs listed twice, one formula with more
answers than one pass takes, a line without an answer, an empty line. The
list is shuffled, so that a formula's pairs stand apart. Then the formulas
large enough to be read in parts, with more jobs than formulas, so that the
spare jobs read their parts. All of it once with
satvet's limits (satvet against satvet-many) and once with satvet-large's
(satvet-large against satvet-many --large).

With --small, only the bundled examples' pairs and a few faults (for the
Windows program under Wine, whose runs are slow).

Run by hand:  tests/many/run_many.py --satvet build/satvet --satvet-large build/satvet-large \\
                --many build/satvet-many --cases tests/blackbox --corpus fuzz/corpus --examples examples
"""

import argparse
import glob
import os
import random
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
import run_cases  # noqa: E402  (the case tables' reader)

SEED = 20261213


def outcome(status, out, err):
    """The summary's text that the recipes' step makes of a run: the awk
    program of docs/recipes.md, over standard output then standard error."""
    text = out + err
    lines = text.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if status == 0:
        n = sum(1 for line in lines if line.startswith(b"Clause "))
        return b"satisfying" if n == 0 else b"1 clause unsatisfied" if n == 1 else b"%d clauses unsatisfied" % n
    if status == 255:
        return lines[-1] if lines else b""
    return b"satvet ended with status %d" % status


def case_pairs(cases_folder, workdir):
    """Lays out the fixtures of each case that runs on a formula and an
    answer; returns their pairs (paths relative to workdir)."""
    pairs = []
    for path in sorted(glob.glob(os.path.join(cases_folder, "*.cases"))):
        for number, case in enumerate(run_cases.parse(path)):
            s = case.sections
            if any(k in s for k in ("stdout-to", "ulimit-v")) or "args" in s and "".join(s["args"][1]).strip() != "{formula} {solution}":
                continue
            if any("pipe" in s[kind][0] for kind in run_cases.FILES if kind in s):
                continue
            folder = f"{os.path.basename(path)[:-6]}-{number}"
            os.mkdir(os.path.join(workdir, folder))
            names = {"here": case.folder}
            if "define" in s:
                exec("\n".join(s["define"][1]), names)
            paths = {"formula": "formula.cnf", "solution": "solution.txt"}
            for kind in run_cases.FILES:
                if kind in s:
                    paths[kind] = next((m[5:] for m in s[kind][0] if m.startswith("name=")), paths[kind])
                    with open(os.path.join(workdir, folder, paths[kind]), "wb") as f:
                        f.write(run_cases.content(s[kind], names, case.folder))
            pairs.append((f"{folder}/{paths['formula']}", f"{folder}/{paths['solution']}"))
    return pairs


def corpus_pairs(corpus, workdir):
    """The fuzz corpus's seeds that hold plain files: the formula, "%%\\n", the
    answer (or one file given as both)."""
    pairs = []
    for number, path in enumerate(sorted(glob.glob(os.path.join(corpus, "*")))):
        with open(path, "rb") as f:
            data = f.read()
        if data.startswith(b"%z"):
            continue
        folder = f"seed-{number}"
        os.mkdir(os.path.join(workdir, folder))
        formula, separator, answer = data.partition(b"%%\n")
        with open(os.path.join(workdir, folder, "formula.cnf"), "wb") as f:
            f.write(formula)
        if separator:
            with open(os.path.join(workdir, folder, "answer.sol"), "wb") as f:
                f.write(answer)
            pairs.append((f"{folder}/formula.cnf", f"{folder}/answer.sol"))
        else:
            pairs.append((f"{folder}/formula.cnf", f"{folder}/formula.cnf"))
    return pairs


def example_pairs(examples, workdir):
    for name in os.listdir(examples):
        if name.endswith((".cnf", ".sol")):
            with open(os.path.join(examples, name), "rb") as f, open(os.path.join(workdir, name), "wb") as g:
                g.write(f.read())
    formulas = sorted(n for n in os.listdir(workdir) if n.endswith(".cnf"))
    answers = sorted(n for n in os.listdir(workdir) if n.endswith(".sol"))
    pairs = [(f, a) for f in formulas for a in answers]
    pairs += [("missing.cnf", answers[0]), (formulas[0], "missing.sol"), (answers[0], formulas[0])]
    return pairs


def mixed_list(pairs, rng):
    """The pairs, pairs across them, duplicates, one formula with more answers
    than a pass takes, a line without an answer and an empty line: shuffled."""
    formulas = sorted({f for f, _ in pairs})
    answers = sorted({a for _, a in pairs})
    mixed = list(pairs)
    mixed += [(rng.choice(formulas), rng.choice(answers)) for _ in range(len(pairs) // 2)]
    mixed += rng.sample(pairs, min(len(pairs), 10))
    for crowded in (rng.choice([f for f in formulas if "/" not in f]), rng.choice(formulas)):
        mixed += [(crowded, rng.choice(answers)) for _ in range(70)]
    rng.shuffle(mixed)
    lines = [f"{f}\t{a}".encode() for f, a in mixed]
    lines.insert(rng.randrange(len(lines)), mixed[0][0].encode())  # no answer
    lines.insert(rng.randrange(len(lines)), b"")
    return lines


def pair_of(line):
    """The two paths of a list's line, as GNU parallel takes its columns
    (None for the answer where the line has no TAB)."""
    white = b" \t\n\v\f\r"
    if b"\t" not in line:
        return line.strip(white), None
    formula, rest = line.split(b"\t", 1)
    return formula.strip(white), rest.split(b"\t", 1)[0].strip(white)


def check_list(program, many, lines, workdir, crlf):
    """Runs satvet on each pair and satvet-many on the list; returns the
    problems."""
    with open(os.path.join(workdir, "pairs.txt"), "wb") as f:
        f.write(b"".join(line + b"\n" for line in lines))
    expected_lines, expected_reports = [], []
    runs = {}
    for line in lines:
        formula, answer = pair_of(line)
        arguments = [a for a in (formula, answer) if a is not None and (a or answer is not None)]
        key = tuple(arguments)
        if key not in runs:
            done = subprocess.run(program + [os.fsdecode(a) for a in arguments], cwd=workdir,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
            out, err = done.stdout, done.stderr
            if crlf:
                out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
            runs[key] = (outcome(done.returncode, out, err), out + err)
        text, report = runs[key]
        expected_lines.append(formula + b"\t" + (answer or b"") + b"\t" + text)
        expected_reports.append(report)
    problems = []
    reports = os.path.join(workdir, "reports")
    for extra in ([], ["--reports", "reports"]):
        done = subprocess.run(many + extra + ["pairs.txt"], cwd=workdir, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=600)
        out = done.stdout.replace(b"\r\n", b"\n") if crlf else done.stdout
        got = out.split(b"\n")
        if got and got[-1] == b"":
            got.pop()
        if done.returncode != 0 or done.stderr:
            problems.append(f"satvet-many {' '.join(extra)}: status {done.returncode}, stderr {done.stderr[:500]!r}")
        for number, (want, line) in enumerate(zip(expected_lines, got), 1):
            if want != line:
                problems.append(f"summary line {number}:\n    expected {want!r}\n    actual   {line!r}")
        if len(got) != len(expected_lines):
            problems.append(f"summary of {len(got)} lines for {len(expected_lines)} pairs")
    # Kept in a file: whole, then taken up again from a part of it, the lines
    # it holds out of order and the last one cut short.
    summary = os.path.join(workdir, "summary.txt")
    if os.path.exists(summary):  # an earlier list's
        os.remove(summary)
    want = b"".join(line + b"\n" for line in expected_lines)
    for kept in (None, expected_lines[len(expected_lines) // 2:] + [expected_lines[0][:-3]]):
        if kept is not None:
            with open(summary, "wb") as f:
                f.write(b"\n".join(kept))
        done = subprocess.run(many + ["--output", "summary.txt", "pairs.txt"], cwd=workdir,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        with open(summary, "rb") as f:
            got = f.read().replace(b"\r\n", b"\n") if crlf else f.read()
        if done.returncode != 0 or done.stdout or done.stderr or got != want:
            problems.append(run_cases.difference(
                f"--output summary.txt ({'taken up' if kept else 'whole'}; status {done.returncode},"
                f" {done.stdout[:200]!r}, {done.stderr[:200]!r})", want, got))
    for number, want in enumerate(expected_reports, 1):
        path = os.path.join(reports, str(number))
        if not os.path.exists(path):
            problems.append(f"no report {number}")
            continue
        with open(path, "rb") as f:
            got = f.read()
        if crlf:
            got = got.replace(b"\r\n", b"\n")
        if got != want:
            problems.append(run_cases.difference(f"report {number} ({lines[number - 1]!r})", want, got))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--satvet", required=True, help="the command that runs satvet (split like a shell)")
    parser.add_argument("--satvet-large", required=True, help="the command that runs satvet-large")
    parser.add_argument("--many", required=True, help="the command that runs satvet-many")
    parser.add_argument("--cases", help="the folder of the black-box case tables")
    parser.add_argument("--corpus", help="the fuzz corpus's folder")
    parser.add_argument("--examples", required=True, help="the bundled examples' folder")
    parser.add_argument("--small", action="store_true", help="only the examples' pairs and a few faults")
    parser.add_argument("--crlf", action="store_true", help="the programs write CRLF (Windows text mode)")
    options = parser.parse_args()

    def command(text):
        words = shlex.split(text)
        words[-1] = os.path.abspath(words[-1])
        return words

    failed = False
    for name, program, many in (("satvet", command(options.satvet), command(options.many)),
                                ("satvet-large", command(options.satvet_large), command(options.many) + ["--large"])):
        with tempfile.TemporaryDirectory(prefix="satvet-many-") as workdir:
            rng = random.Random(SEED)
            pairs = example_pairs(options.examples, workdir)
            if not options.small:
                pairs += case_pairs(options.cases, workdir) + corpus_pairs(options.corpus, workdir)
            lists = [("", many, mixed_list(pairs, rng))]
            # The formulas large enough to be read in parts, each with every
            # one of their answers: fewer formulas than jobs, so that the
            # spare jobs read parts of them.
            split = sorted({f for f, _ in pairs if f.startswith("parts-")})
            if split:
                answers = sorted({a for f, a in pairs if f.startswith("parts-")})
                lists.append((", split", many + ["--jobs", str(3 * len(split))],
                              [f"{f}\t{a}".encode() for f in split for a in answers]))
            for title, run, lines in lists:
                problems = check_list(program, run, lines, workdir, options.crlf)
                print(f"{'FAIL' if problems else 'PASS'} {name}{title}: {len(lines)} pairs (seed {SEED})")
                for problem in problems[:20]:
                    print("  " + problem)
                failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
