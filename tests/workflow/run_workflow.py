#!/usr/bin/env python3
"""Runs the recipes for checking many (formula, answer) pairs with GNU
parallel, taken word for word from README.md and docs/*.md, on this machine
alone, and compares the summary.

The documents mark each command's code block with a comment just before it:
"<!-- workflow: define -->" (the step for one pair, set in a shell variable),
"large" (which turns that step to satvet-large), "local", "resume" (a run
that shows its progress on a terminal and can be taken up again),
"every_pair" (a shell function that completes the summary of a run on several
machines), "machines" (with an ssh login file) and "transfer" (which copies
each pair's files). A run is the define block, the every_pair block where the
command uses it, then the command, in a POSIX shell, as a batch job runs it:
in a session of its own, with no terminal (standard error is a pipe). Here
the login file holds ":", parallel's name for this machine; the runs over
ssh, and so the transfer block, are tests/workflow/run_ssh.py's.

The pairs file is built from the bundled examples, copied under names with
spaces and a quote: a satisfying pair, an unsatisfying one (one clause), an
answer checked against another formula (several clauses unsatisfied), a
formula that cannot be opened, and an answer given in the formula's place.
The summary on standard output must be exactly the expected lines, in sh and
in bash, and standard error must be empty. The local block runs once more
after the large block, with satvet-large on the PATH and no satvet, for the
same summary, and once with no satvet on the PATH at all: each pair's line
must then say that it was not checked, and why (the shell's message).

The resume block runs on a longer list (one pair listed twice) with a satvet
that takes a tenth of a second per check. It is interrupted part-way, once by
SIGINT to its process group, as ctrl-C does on a terminal, and once by
SIGKILL, as a batch system's time limit ends a job, then run again to its
end. summary.txt must then hold the lines of an uninterrupted run, each
pair's once, the first run's lines as they were; the second run must have
checked exactly the pairs that the first left without a line. One run of each
case has a terminal as its standard error and controlling terminal, and must
draw a progress bar there; the other has none and must write nothing to
standard error.

The manual page's example of checking many pairs must be the define and
local blocks as they stand.

satvet-many's blocks: "many" (in sh and bash) and "many-large" must write the
same summary of pairs.txt, with only satvet-many on the PATH; on a list with
missing, damaged, refused and swapped files, a line without an answer, and
pairs listed twice, "many" writes exactly what the local block writes.
"many-resume" runs on a list whose formulas are named pipes that the test
serves one at a time, so that the run is cut exactly where the test wants:
killed (SIGKILL) after one, three and five formulas, and interrupted (SIGINT)
once on a terminal, then run again to its end. summary.txt must then hold
exactly what an uninterrupted run leaves, the first run must have left only
whole lines, and the second must have read exactly the formulas of the pairs
that the first left without a line. A run with a terminal as its standard
error shows its progress there; one without writes nothing there.

Run by hand:  tests/workflow/run_workflow.py --satvet build/satvet --satvet-large build/satvet-large \
                --satvet-many build/satvet-many --readme README.md --manpage doc/satvet.1.in --examples examples
"""

import argparse
import collections
import fcntl
import glob
import gzip
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

BLOCKS = ("define", "large", "local", "resume", "every_pair", "machines", "transfer", "many", "many-large",
          "many-resume")

# (formula, answer) as listed and the summary expected after the pair; {formula}
# stands for the formula's path as listed.
PAIRS = [
    ("small formula.cnf", "the solver's answer.sol", "satisfying"),
    ("small formula.cnf", "answers/unsatisfying answer.sol", "1 clause unsatisfied"),
    ("eight queens.cnf", "answers/cadical queens.sol", "satisfying"),
    ("eight queens.cnf", "answers/unsatisfying answer.sol", "7 clauses unsatisfied"),
    ("missing formula.cnf", "the solver's answer.sol", "error opening '{formula}'"),
    ("answers/cadical queens.sol", "eight queens.cnf",
     "The first line of '{formula}' that is not a comment looks like a solver's answer ('s SATISFIABLE'), not a"
     " header: are the arguments swapped? The formula comes first, then the answer."),
]
# The files of the pairs and the example each is copied from.
FILES = {
    "small formula.cnf": "formula.cnf",
    "eight queens.cnf": "queens.cnf",
    "the solver's answer.sol": "satisfying.sol",
    "answers/unsatisfying answer.sol": "unsatisfying.sol",
    "answers/cadical queens.sol": "queens-cadical.sol",
}

# The resume block's list: one formula, answers alternately satisfying and not,
# and the last pair listed twice.
LONG_LIST_ANSWERS = 24
# A satvet that logs each check (process id, formula, answer) to the file
# $SATVET_CHECK_LOG and takes a tenth of a second before it checks.
SLOW_SATVET = """#!/bin/sh
printf '%s\\t%s\\t%s\\n' "$$" "$1" "$2" >> "$SATVET_CHECK_LOG"
sleep 0.1
exec {satvet} "$@"
"""


def documents(readme):
    """README.md and the documents in docs/ beside it."""
    return [readme] + sorted(glob.glob(os.path.join(os.path.dirname(readme), "docs", "*.md")))


def code_blocks(readme, required=BLOCKS):
    """The fenced code block after each "<!-- workflow: NAME -->" marker in
    README.md and docs/*.md; each of the REQUIRED names must have one."""
    blocks, where = {}, {}
    for document in documents(readme):
        with open(document, encoding="utf-8") as f:
            text = f.read()
        for match in re.finditer(r"^<!-- workflow: ([\w-]+) -->\n```sh\n(.*?)^```$", text, re.M | re.S):
            name, code = match.groups()
            if name in blocks:
                raise SystemExit(f"the block '{name}' is marked twice: in {where[name]} and {document}")
            blocks[name], where[name] = code, document
    missing = [name for name in required if name not in blocks]
    if missing:
        raise SystemExit(f"no marked code block for {', '.join(missing)} in {', '.join(documents(readme))}")
    return blocks


def script(blocks, name):
    """The shell script that runs block NAME as a reader types it: the
    definitions it needs, then the block."""
    needed = ["define"] + (["every_pair"] if "every_pair" in blocks[name] else []) + [name]
    return "".join(blocks[block] for block in needed)


def lay_out(folder, examples, prefix=""):
    """Writes FOLDER's pairs.txt, every path preceded by PREFIX (a folder below
    FOLDER, or an absolute one), and copies the pairs' files there."""
    for name, example in FILES.items():
        path = os.path.join(folder, prefix + name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(os.path.join(examples, example), path)
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.writelines(f"{prefix}{formula}\t{prefix}{answer}\n" for formula, answer, _ in PAIRS)


def expected_summary(prefix=""):
    """The summary of pairs.txt as lay_out writes it."""
    return "".join(f"{prefix}{formula}\t{prefix}{answer}\t{summary.format(formula=prefix + formula)}\n"
                   for formula, answer, summary in PAIRS)


def files_missing(folder):
    return [file for file in FILES if not os.path.isfile(os.path.join(folder, file))]


def differs(what, expected, got):
    """A problem that shows how the text GOT differs from EXPECTED."""
    def indent(text):
        return "    " + text.replace("\n", "\n    ").rstrip()
    return f"{what} differs:\n  expected:\n{indent(expected)}\n  got:\n{indent(got)}"


def report(name, problems, counts):
    print(("FAIL " if problems else "ok   ") + name)
    for problem in problems:
        print("  " + problem)
    counts[bool(problems)] += 1


def processes_with(marker):
    """The processes whose environment holds MARKER (a NAME=VALUE string of
    this test's own), such as the checks of a parallel that was killed."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker.encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def wait_until_gone(marker, seconds=30):
    """Waits for the processes marked with MARKER to end; kills what is left."""
    deadline = time.monotonic() + seconds
    while processes_with(marker) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = processes_with(marker)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return left


def run_batch(command, folder, env):
    """Runs COMMAND in FOLDER as a batch job does: in a session of its own,
    without a terminal, standard input empty and the other two pipes."""
    return subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, timeout=300)


class Terminal:
    """A pseudo-terminal to give a run as its standard error and controlling
    terminal, as a user's shell has; what the run writes there is collected."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.output = b""
        self.reader = None

    def popen(self, command, **options):
        def take_as_controlling_terminal():
            fcntl.ioctl(2, termios.TIOCSCTTY, 0)
        process = subprocess.Popen(command, stderr=self.slave, start_new_session=True,
                                   preexec_fn=take_as_controlling_terminal, **options)
        os.close(self.slave)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        return process

    def read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: every process that had it open has closed it
                break
            if not data:
                break
            self.output += data

    def text(self):
        """What was written, once every process that had it open has ended."""
        self.reader.join(timeout=30)
        os.close(self.master)
        return self.output.decode("utf-8", "replace")


def start(code, on_terminal, terminal, **options):
    """Starts CODE in sh, in a session of its own, standard input empty: with
    TERMINAL as its standard error and controlling terminal where ON_TERMINAL,
    else a pipe."""
    if on_terminal:
        return terminal.popen(["sh", "-c", code], stdin=subprocess.DEVNULL, **options)
    return subprocess.Popen(["sh", "-c", code], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True, **options)


def run_block(shell, code, folder, env):
    """Problems with one run of a block that writes pairs.txt's summary."""
    expected = expected_summary()
    done = run_batch([shell, "-c", code], folder, env)
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}, expected 0")
    stdout = done.stdout.decode("utf-8", "replace")
    if stdout != expected:
        problems.append(differs("summary", expected, stdout))
    if done.stderr:
        problems.append("standard error:\n    " + done.stderr.decode("utf-8", "replace").rstrip().replace("\n", "\n    "))
    gone = files_missing(folder)
    if gone:
        problems.append("files removed: " + ", ".join(gone))
    return problems


def lay_out_long_list(folder, examples):
    """The resume block's folder: the files and pairs.txt; returns the pairs."""
    os.makedirs(os.path.join(folder, "answers"))
    shutil.copyfile(os.path.join(examples, "formula.cnf"), os.path.join(folder, "small formula.cnf"))
    pairs = []
    for i in range(LONG_LIST_ANSWERS):
        answer = f"answers/answer {i:02}.sol"
        example = "unsatisfying.sol" if i % 2 else "satisfying.sol"
        shutil.copyfile(os.path.join(examples, example), os.path.join(folder, answer))
        pairs.append(("small formula.cnf", answer))
    pairs.append(pairs[-1])
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.writelines(f"{formula}\t{answer}\n" for formula, answer in pairs)
    return pairs


def summary_lines(folder):
    try:
        with open(os.path.join(folder, "summary.txt"), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def pair_of(line):
    return tuple(line.split("\t")[:2])


def checks_logged(log):
    """The pairs checked so far, one (formula, answer) per check."""
    try:
        with open(log, encoding="utf-8") as f:
            return [tuple(line.split("\t")[1:3]) for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


def resume_case(signal_number, blocks, folder, examples, env, slow_env):
    """Interrupts the resume block with SIGNAL_NUMBER and runs it again. After
    ctrl-C (SIGINT) the first run is on a terminal and the second is a batch
    job; after a time limit (SIGKILL) the first is a batch job and the second
    is on a terminal."""
    pairs = lay_out_long_list(folder, examples)
    problems = []
    # The lines of an uninterrupted run, from the local block on the same list.
    reference = run_batch(["sh", "-c", script(blocks, "local")], folder, env)
    reference = reference.stdout.decode("utf-8").splitlines()
    if len(reference) != len(pairs):
        return [f"the local block wrote {len(reference)} lines for {len(pairs)} pairs"]

    code = script(blocks, "resume")
    log = slow_env["SATVET_CHECK_LOG"]
    first_on_terminal = signal_number == signal.SIGINT
    terminal = Terminal()
    first_run = start(code, first_on_terminal, terminal, cwd=folder, env=slow_env, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while len(summary_lines(folder)) < 6 and first_run.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    if first_run.poll() is None:
        os.killpg(first_run.pid, signal_number)
    first_run.wait(timeout=60)
    # A killed parallel leaves its running checks behind, in process groups of
    # their own; they end within their tenth of a second.
    left = wait_until_gone(f"SATVET_CHECK_LOG={log}")
    if left:
        problems.append(f"checks of the interrupted run still running after 30 s: {left}")
    first_stderr = terminal.text() if first_on_terminal else first_run.stderr.read().decode("utf-8", "replace")
    first = summary_lines(folder)
    first_checks = checks_logged(log)
    if not 0 < len(first) < len(pairs):
        problems.append(f"the first run was not interrupted part-way: it left {len(first)} lines for {len(pairs)} pairs")

    if first_on_terminal:
        second_run = run_batch(["sh", "-c", code], folder, slow_env)
        second_stdout, second_stderr = second_run.stdout, second_run.stderr.decode("utf-8", "replace")
    else:
        terminal = Terminal()
        second_run = terminal.popen(["sh", "-c", code], cwd=folder, env=slow_env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE)
        second_stdout = second_run.communicate(timeout=300)[0]
        second_stderr = terminal.text()
    final = summary_lines(folder)
    second_checks = checks_logged(log)[len(first_checks):]
    if second_run.returncode != 0:
        problems.append(f"the second run ended with status {second_run.returncode}")
    if second_stdout:
        problems.append("the second run wrote to standard output: " + second_stdout.decode("utf-8", "replace"))
    on_terminal, batch = (first_stderr, second_stderr) if first_on_terminal else (second_stderr, first_stderr)
    # On a terminal: the bar, whose line ends in the share done ("100%" once
    # every check has ended).
    if not re.search(r"\d+%" if first_on_terminal else r"100%", on_terminal):
        problems.append("no progress bar on the terminal: " + repr(on_terminal[-300:]))
    if batch:
        problems.append("the run without a terminal wrote to standard error: " + batch[-300:])
    if final[:len(first)] != first:
        problems.append(differs("the first run's lines", "\n".join(first), "\n".join(final[:len(first)])))
    if collections.Counter(final) != collections.Counter(reference):
        problems.append(differs("summary.txt, sorted", "\n".join(sorted(reference)), "\n".join(sorted(final))))
    left_to_check = collections.Counter(pairs) - collections.Counter(map(pair_of, first))
    if collections.Counter(second_checks) != left_to_check:
        problems.append(differs("the pairs that the second run checked",
                                "\n".join("\t".join(pair) for pair in sorted(left_to_check.elements())),
                                "\n".join("\t".join(pair) for pair in sorted(second_checks))))
    print(f"     {signal.Signals(signal_number).name}: {len(first)} of {len(pairs)} lines after the first run"
          f" ({len(first_checks)} checks started, {'on' if first_on_terminal else 'without'} a terminal),"
          f" {len(second_checks)} checks in the second run, {len(final)} lines in the end")
    return problems


def not_found_case(blocks, folder, env):
    """The local block where satvet is not on the PATH: every pair's line says
    that it was not checked, with the shell's message, and nothing else is
    written."""
    done = run_batch(["sh", "-c", script(blocks, "local")], folder, env)
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}, expected 0")
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    for formula, answer, _ in PAIRS:
        pattern = re.escape(f"{formula}\t{answer}\tnot checked: ") + r".*: satvet: (command )?not found"
        if not lines or not re.fullmatch(pattern, lines[0]):
            problems.append(f"expected a line '{formula}<TAB>{answer}<TAB>not checked: ...: satvet: not found',"
                            f" got {lines[0] if lines else 'none'!r}")
        lines = lines[1:]
    if lines:
        problems.append("lines beyond the pairs': " + "\n".join(lines))
    if done.stderr:
        problems.append("standard error: " + done.stderr.decode("utf-8", "replace"))
    return problems


def many_list_case(blocks, folder, examples, env):
    """satvet-many's block against the local block on a list of every kind of
    fault: both summaries must be the same bytes."""
    lay_out(folder, examples)
    with open(os.path.join(folder, "small formula.cnf"), "rb") as f:
        damaged = gzip.compress(f.read())
    with open(os.path.join(folder, "damaged formula.cnf.gz"), "wb") as f:
        f.write(damaged[:len(damaged) // 2])
    with open(os.path.join(folder, "answers", "no assignment.sol"), "w", encoding="utf-8") as f:
        f.write("s UNSATISFIABLE\n")
    lines = [f"{formula}\t{answer}" for formula, answer, _ in PAIRS]
    lines += ["damaged formula.cnf.gz\tthe solver's answer.sol", "small formula.cnf\tanswers/no assignment.sol",
              "small formula.cnf", lines[0], lines[1], lines[3], "eight queens.cnf\tmissing answer.sol"]
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.writelines(line + "\n" for line in lines)
    local = run_batch(["sh", "-c", script(blocks, "local")], folder, env)
    many = run_batch(["sh", "-c", blocks["many"]], folder, env)
    problems = []
    if many.returncode != 0 or many.stderr:
        problems.append(f"satvet-many: exit status {many.returncode}, standard error {many.stderr!r}")
    if many.stdout != local.stdout or len(local.stdout.splitlines()) != len(lines):
        problems.append(differs("the summary", local.stdout.decode("utf-8", "replace"),
                                many.stdout.decode("utf-8", "replace")))
    return problems


class PipeServer:
    """Named pipes in place of formulas, each given its text once when a
    reader has opened it, while the server lets it; the pipes it gave, in
    order. again() lets each be given once more (for another run)."""

    def __init__(self, pipes, text):
        self.pipes, self.text = pipes, text
        self.served = []
        self.given = set()  # served since the last again()
        self.allowed = 0
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            given = False
            for pipe in self.pipes:
                if len(self.served) >= self.allowed:
                    break
                if pipe in self.given:
                    continue
                try:  # opens only where a reader waits
                    descriptor = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    continue
                os.set_blocking(descriptor, True)
                try:
                    os.write(descriptor, self.text)
                except OSError:
                    pass
                os.close(descriptor)
                self.served.append(pipe)
                self.given.add(pipe)
                given = True
            if not given:
                time.sleep(0.005)

    def again(self, allowed):
        self.given = set()
        self.allowed = allowed

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=10)


MANY_RESUME_FORMULAS = 8


def lay_out_pipes(folder, examples):
    """The many-resume block's folder: formulas that are named pipes, two
    answers each (one satisfying, one not), and the last pair listed twice.
    Returns the pipes and the summary an uninterrupted run leaves."""
    os.makedirs(os.path.join(folder, "answers"))
    shutil.copyfile(os.path.join(examples, "satisfying.sol"), os.path.join(folder, "answers", "good.sol"))
    shutil.copyfile(os.path.join(examples, "unsatisfying.sol"), os.path.join(folder, "answers", "bad.sol"))
    pipes, lines = [], []
    for i in range(MANY_RESUME_FORMULAS):
        name = f"formula {i}.cnf"
        os.mkfifo(os.path.join(folder, name))
        pipes.append(os.path.join(folder, name))
        lines += [f"{name}\tanswers/good.sol\tsatisfying", f"{name}\tanswers/bad.sol\t1 clause unsatisfied"]
    lines.append(lines[-1])
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.writelines(line.rsplit("\t", 1)[0] + "\n" for line in lines)
    return pipes, lines


def many_resume_case(code, folder, examples, env, formulas_first, signal_number):
    """Runs the many-resume block, cut by SIGNAL_NUMBER once FORMULAS_FIRST
    formulas are read, then again to its end. None: an uninterrupted run."""
    pipes, expected = lay_out_pipes(folder, examples)
    with open(os.path.join(examples, "formula.cnf"), "rb") as f:
        server = PipeServer(pipes, f.read())
    problems = []
    on_terminal = signal_number == signal.SIGINT
    try:
        terminal = Terminal()
        run = start(code, on_terminal, terminal, cwd=folder, env=env, stdout=subprocess.PIPE)
        if signal_number is None:
            server.again(len(pipes))
        else:
            # The lines of those formulas written, the run waits for the next.
            server.again(formulas_first)
            deadline = time.monotonic() + 60
            def lines_of_served():
                return sum(pair_of(line)[0] in {os.path.basename(p) for p in server.served} for line in expected)
            while (len(server.served) < formulas_first or len(summary_lines(folder)) < lines_of_served()) and \
                    time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.05)
            os.killpg(run.pid, signal_number)
        stdout, stderr = run.communicate(timeout=120)
        stderr = terminal.text() if on_terminal else stderr.decode("utf-8", "replace")
        if not on_terminal:
            os.close(terminal.slave)
            os.close(terminal.master)
        first = summary_lines(folder)
        first_served = len(server.served)
        if stdout:
            problems.append("the run wrote to standard output: " + stdout.decode("utf-8", "replace"))
        if on_terminal and not re.search(r"\d+ of \d+ pairs", stderr):
            problems.append("no progress on the terminal: " + repr(stderr[-300:]))
        if not on_terminal and stderr:
            problems.append("the run without a terminal wrote to standard error: " + stderr[-300:])
        if signal_number is not None:
            with open(os.path.join(folder, "summary.txt"), encoding="utf-8") as f:
                text = f.read()
            if text and not text.endswith("\n") or any(line not in expected for line in first):
                problems.append("the cut run left a line that is not whole: " + repr(text[-200:]))
            read_first = {os.path.basename(pipe) for pipe in server.served}
            lines_first = [line for line in expected if pair_of(line)[0] in read_first]
            if sorted(first) != sorted(lines_first):
                problems.append(differs("the lines of the cut run", "\n".join(lines_first), "\n".join(first)))
            server.again(len(server.served) + len(pipes))
            again = run_batch(["sh", "-c", code], folder, env)
            if again.returncode != 0 or again.stdout or again.stderr:
                problems.append(f"the second run: status {again.returncode}, {again.stdout!r}, {again.stderr!r}")
            read_again = collections.Counter(server.served[first_served:])
            left = collections.Counter(os.path.join(folder, pair_of(line)[0])
                                       for line in set(expected) - set(first))
            if set(read_again) != set(left) or any(count != 1 for count in read_again.values()):
                problems.append(f"the second run read {sorted(read_again.elements())}, expected {sorted(left)}")
        final = summary_lines(folder)
        if final != expected:
            problems.append(differs("summary.txt", "\n".join(expected), "\n".join(final)))
        where = "uninterrupted" if signal_number is None else \
            f"{signal.Signals(signal_number).name} after {formulas_first} formulas: {len(first)} lines"
        print(f"     {where}, {len(final)} lines in the end")
    finally:
        server.stop()
    return problems


def manpage_problems(manpage, blocks):
    """The manual page's example of checking many pairs must be the define and
    local blocks, which the tests run."""
    with open(manpage, encoding="utf-8") as f:
        examples = re.findall(r"^\.EX\n(.*?)^\.EE$", f.read(), re.M | re.S)
    # roff's escapes for a quote, a minus and a backslash; a line continued
    # with a backslash and an indent of four is one line.
    unescaped = [re.sub(r"\\(\(aq|\(dq|-|e)", lambda m: {"(aq": "'", "(dq": '"', "-": "-", "e": "\\"}[m.group(1)],
                        example).replace(" \\\n   ", "") for example in examples]
    expected = blocks["define"] + blocks["local"]
    if expected in unescaped:
        return []
    near = [example for example in unescaped if "check_pair" in example]
    return [differs("the manual page's example", expected, near[0] if near else "(no example with check_pair)")]


def options_and_blocks(description):
    """The command line's options, and the marked blocks of README.md and docs/*.md."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--satvet", required=True, help="the satvet program")
    parser.add_argument("--satvet-large", help="the satvet-large program (run_workflow.py runs it too)")
    parser.add_argument("--satvet-many", help="the satvet-many program (run_workflow.py runs it too)")
    parser.add_argument("--readme", required=True, help="README.md, whose commands run, and those of docs/*.md beside it")
    parser.add_argument("--manpage", help="the manual page's source, doc/satvet.1.in (run_workflow.py checks its example)")
    parser.add_argument("--examples", required=True, help="the folder of bundled examples")
    options = parser.parse_args()
    return options, code_blocks(options.readme)


def main():
    options, blocks = options_and_blocks(__doc__)
    if options.satvet_large is None or options.satvet_many is None or options.manpage is None:
        print("FAIL --satvet-large, --satvet-many and --manpage are needed")
        return 2
    if shutil.which("parallel") is None:
        print("FAIL GNU parallel is not installed (Debian package 'parallel', see scripts/setup-tests)")
        return 1

    counts = [0, 0]
    with tempfile.TemporaryDirectory(prefix="satvet-workflow-") as top:
        # satvet as the recipes expect it, on the PATH; parallel's settings in a
        # home folder of its own.
        bin_dir = os.path.join(top, "bin")
        os.mkdir(bin_dir)
        satvet = os.path.abspath(options.satvet)
        os.symlink(satvet, os.path.join(bin_dir, "satvet"))
        home = os.path.join(top, "home")
        os.mkdir(home)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), HOME=home)
        env.pop("PARALLEL_SHELL", None)
        for shell in ("sh", "bash"):
            for name in ("local", "machines"):
                folder = os.path.join(top, f"{shell}-{name}")
                os.mkdir(folder)
                lay_out(folder, options.examples)
                for login_file in re.findall(r"--sshloginfile (\S+)", blocks[name]):
                    with open(os.path.join(folder, login_file), "w", encoding="utf-8") as f:
                        f.write(":\n")
                report(f"{name} ({shell})", run_block(shell, script(blocks, name), folder, env), counts)

        # The step turned to satvet-large, which alone is on the PATH: a step
        # that still named satvet would end with status 127.
        large_bin = os.path.join(top, "large-bin")
        os.mkdir(large_bin)
        os.symlink(os.path.abspath(options.satvet_large), os.path.join(large_bin, "satvet-large"))
        large_env = dict(env, PATH=large_bin + os.pathsep + os.environ.get("PATH", ""))
        folder = os.path.join(top, "large-local")
        os.mkdir(folder)
        lay_out(folder, options.examples)
        code = blocks["define"] + blocks["large"] + blocks["local"]
        report("local, with satvet-large (sh)", run_block("sh", code, folder, large_env), counts)

        # No satvet on the PATH, as after a build that was not installed.
        path = os.pathsep.join(folder for folder in os.environ.get("PATH", "").split(os.pathsep)
                               if not os.path.exists(os.path.join(folder, "satvet")))
        folder = os.path.join(top, "not-found")
        os.mkdir(folder)
        lay_out(folder, options.examples)
        report("local, satvet not on the PATH (sh)", not_found_case(blocks, folder, dict(env, PATH=path)), counts)

        report("the manual page's example", manpage_problems(options.manpage, blocks), counts)

        # satvet-many alone on the PATH: its blocks need no other program.
        many_bin = os.path.join(top, "many-bin")
        os.mkdir(many_bin)
        os.symlink(os.path.abspath(options.satvet_many), os.path.join(many_bin, "satvet-many"))
        many_env = dict(env, PATH=many_bin + os.pathsep + os.environ.get("PATH", ""))
        for shell, name in (("sh", "many"), ("bash", "many"), ("sh", "many-large")):
            folder = os.path.join(top, f"{shell}-{name}")
            os.mkdir(folder)
            lay_out(folder, options.examples)
            report(f"{name} ({shell})", run_block(shell, blocks[name], folder, many_env), counts)
        folder = os.path.join(top, "many-faults")
        os.mkdir(folder)
        both_env = dict(env, PATH=many_bin + os.pathsep + env["PATH"])
        report("many against local, every kind of fault",
               many_list_case(blocks, folder, options.examples, both_env), counts)
        for formulas_first, signal_number in ((None, None), (1, signal.SIGKILL), (3, signal.SIGKILL),
                                              (5, signal.SIGKILL), (2, signal.SIGINT)):
            name = "uninterrupted" if signal_number is None else \
                f"{signal.Signals(signal_number).name} after {formulas_first}"
            folder = os.path.join(top, f"many-resume-{name.replace(' ', '-')}")
            os.mkdir(folder)
            problems = many_resume_case(blocks["many-resume"], folder, options.examples, many_env, formulas_first,
                                        signal_number)
            report(f"many-resume, {name}", problems, counts)

        slow_bin = os.path.join(top, "slow-bin")
        os.mkdir(slow_bin)
        with open(os.path.join(slow_bin, "satvet"), "w", encoding="utf-8") as f:
            f.write(SLOW_SATVET.format(satvet=satvet))
        os.chmod(os.path.join(slow_bin, "satvet"), 0o755)
        for signal_number in (signal.SIGINT, signal.SIGKILL):
            name = signal.Signals(signal_number).name
            folder = os.path.join(top, f"resume-{name}")
            slow_env = dict(env, PATH=slow_bin + os.pathsep + os.environ.get("PATH", ""),
                            SATVET_CHECK_LOG=os.path.join(top, f"checks-{name}.log"))
            problems = resume_case(signal_number, blocks, folder, options.examples, env, slow_env)
            report(f"resume after {name}", problems, counts)
    print(f"{counts[0]} passed, {counts[1]} failed")
    return 1 if counts[1] else 0


if __name__ == "__main__":
    sys.exit(main())
