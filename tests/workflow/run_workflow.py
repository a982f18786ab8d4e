#!/usr/bin/env python3
"""Runs the README's commands for checking many (formula, answer) pairs with
GNU parallel, taken word for word from README.md, on this machine alone, and
compares the summary.

The README marks each command's code block with a comment just before it:
"<!-- workflow: define -->" (the step for one pair, set in a shell variable),
"local", "every_pair" (a shell function that completes the summary of a run on
several machines), "machines" (with an ssh login file) and "transfer" (which
copies each pair's files). A run is the define block, the every_pair block
where the command uses it, then the command, in a POSIX shell. Here the login
file holds ":", parallel's name for this machine; the runs over ssh, and so
the transfer block, are tests/workflow/run_ssh.py's.

The pairs file is built from the bundled examples, copied under names with
spaces and a quote: a satisfying pair, an unsatisfying one, an answer checked
against another formula (several clauses unsatisfied), a formula that cannot
be opened, and an answer given in the formula's place. The summary on standard
output must be exactly the expected lines, in sh and in bash, and standard
error must be empty.

Run by hand:  tests/workflow/run_workflow.py --satvet build/satvet --readme README.md --examples examples
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BLOCKS = ("define", "local", "every_pair", "machines", "transfer")

# (formula, answer) as listed and the summary expected after the pair; {formula}
# stands for the formula's path as listed.
PAIRS = [
    ("small formula.cnf", "the solver's answer.sol", "satisfying"),
    ("small formula.cnf", "answers/unsatisfying answer.sol", "1 clauses unsatisfied"),
    ("eight queens.cnf", "answers/cadical queens.sol", "satisfying"),
    ("eight queens.cnf", "answers/unsatisfying answer.sol", "7 clauses unsatisfied"),
    ("missing formula.cnf", "the solver's answer.sol", "error opening '{formula}'"),
    ("answers/cadical queens.sol", "eight queens.cnf",
     "The header line of '{formula}' holds no counts: it has fewer than two spaces"
     " (expected 'p cnf VARIABLES CLAUSES')."),
]
# The files of the pairs and the example each is copied from.
FILES = {
    "small formula.cnf": "formula.cnf",
    "eight queens.cnf": "queens.cnf",
    "the solver's answer.sol": "satisfying.sol",
    "answers/unsatisfying answer.sol": "unsatisfying.sol",
    "answers/cadical queens.sol": "queens-cadical.sol",
}

def code_blocks(readme):
    """The fenced code block after each "<!-- workflow: NAME -->" marker."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    blocks = {}
    for match in re.finditer(r"^<!-- workflow: (\w+) -->\n```sh\n(.*?)^```$", text, re.M | re.S):
        name, code = match.groups()
        if name in blocks:
            raise SystemExit(f"{readme}: the block '{name}' is marked twice")
        blocks[name] = code
    missing = [name for name in BLOCKS if name not in blocks]
    if missing:
        raise SystemExit(f"{readme}: no marked code block for {', '.join(missing)}")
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


def run_block(shell, code, folder, env):
    """Problems with one run of a block that writes pairs.txt's summary."""
    done = subprocess.run([shell, "-c", code], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}, expected 0")
    stdout = done.stdout.decode("utf-8", "replace")
    if stdout != expected_summary():
        problems.append(differs("summary", expected_summary(), stdout))
    if done.stderr:
        problems.append("standard error:\n    " + done.stderr.decode("utf-8", "replace").rstrip().replace("\n", "\n    "))
    gone = files_missing(folder)
    if gone:
        problems.append("files removed: " + ", ".join(gone))
    return problems


def options_and_blocks(description):
    """The command line's options, and the README's marked blocks."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--satvet", required=True, help="the satvet program")
    parser.add_argument("--readme", required=True, help="README.md, whose commands run")
    parser.add_argument("--examples", required=True, help="the folder of bundled examples")
    options = parser.parse_args()
    return options, code_blocks(options.readme)


def main():
    options, blocks = options_and_blocks(__doc__)
    if shutil.which("parallel") is None:
        print("FAIL GNU parallel is not installed (Debian package 'parallel', see scripts/setup)")
        return 1

    counts = [0, 0]
    with tempfile.TemporaryDirectory(prefix="satvet-workflow-") as top:
        # satvet as the README expects it, on the PATH; parallel's settings in a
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

    print(f"{counts[0]} passed, {counts[1]} failed")
    return 1 if counts[1] else 0


if __name__ == "__main__":
    sys.exit(main())
