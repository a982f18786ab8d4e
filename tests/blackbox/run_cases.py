#!/usr/bin/env python3
"""Runs satvet on the fixtures of a .cases file and compares stdout, stderr and
the exit status with the expected ones, byte for byte.

A .cases file is a table of cases. Each case starts with a line "=== name";
any lines before its first section describe it. Sections start with
"--- NAME [MODIFIERS]" and hold the lines up to the next section or case:

  formula, solution   files written for the case (absent: not written)
  args                the command-line arguments (default: {formula} {solution}),
                      split like a shell; {formula}, {solution}, {missing} (a path
                      that does not exist) and {dir} (a directory) are replaced by
                      the short names that satvet sees: it runs in the case's folder
  stdout, stderr      the expected output (absent: empty)
  status              the expected exit status (absent: 0)
  define              Python statements whose names the py sections of the case use
                      (`here` is the .cases file's folder)
  stdout-to           where satvet's standard output goes instead of a pipe that
                      is read (the stdout section must then be absent): "full"
                      (the device /dev/full, where every write fails), "closed"
                      (no descriptor 1), "broken-pipe" (a pipe whose reading end
                      is closed, with SIGPIPE ignored)
  ulimit-v            a limit on satvet's address space in KiB, as "ulimit -v"
                      sets it (a build that cannot run under one, such as a
                      sanitizer's, skips the case: --no-address-limits)

Every case runs through both programs, satvet and satvet-large (--large): they
write the same for it, unless the case marks what satvet-large writes in its
own sections, "stdout large", "stderr large" and "status large" (a limit that
only satvet has, a formula line that only satvet cuts into pieces, the usage
text). A marked section replaces its unmarked twin for satvet-large; an absent
marked section means the same as the unmarked one (absent or not).

A section's text is its lines, each ended by a newline; one blank line before
a "===" line separates the cases and belongs to no section. Modifiers:
  name=FILE  (formula, solution) the file's name in place of the short one
  from=PATH  (formula, solution, stdout, stderr) the content is the bytes of the
             file PATH, relative to the .cases file's folder (the section holds
             no lines): binary fixtures, the examples' expected outputs
  nonl  no newline after the last line
  esc   backslash escapes are decoded: \\r \\t \\0 \\n \\xHH \\\\
  py    the text is a Python expression that gives the content (str or bytes)
  pipe  (formula, solution) the file is a named pipe, which a thread of the
        runner fills as satvet reads it: a py content may then be an iterable
        of bytes (a formula larger than would fit in a file, made as it is read)
  prefix  (stdout) the actual output may be any beginning of the expected one,
          up to the end of one of its lines, from none of it to all of it: the
          part of a listing written before an error
  large   (stdout, stderr, status) satvet-large's own expectation
  re      (stderr) the text is a regular expression that the whole output
          must match (a number that depends on the machine's memory)

With --crlf the expected stdout and stderr are compared with each LF written as
CRLF, as a Windows program writes them to a stream in text mode.

With --lacks FORMAT (gzip, xz, bzip2 or zstd; repeatable), for a build that
cannot decompress FORMAT: a case whose formula or solution begins with that
format's magic bytes expects, for the first such file, nothing on stdout, the
message "error reading 'NAME': this satvet cannot decompress FORMAT files;
decompress the file first" and status 255, in place of its own expectations.
"""

import argparse
import contextlib
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile
import threading

SECTIONS = {"define", "formula", "solution", "args", "stdout", "stderr", "status", "stdout-to", "ulimit-v"}
# Sections that satvet-large may have of its own (the "large" modifier).
OWN_FOR_LARGE = {"stdout", "stderr", "status"}
FILES = ("formula", "solution")
CONTENT = {"formula", "solution", "stdout", "stderr"}
# What a file begins with when it is compressed: gzip's magic and its deflate
# method, zstd's frames and its skippable frames (magic numbers 0x184D2A50 to
# 0x184D2A5F).
MAGIC = {
    "gzip": [b"\x1f\x8b\x08"],
    "xz": [b"\xfd7zXZ\x00"],
    "bzip2": [b"BZh" + bytes([digit]) for digit in b"123456789"],
    "zstd": [b"\x28\xb5\x2f\xfd"] + [bytes([0x50 + kind]) + b"\x2a\x4d\x18" for kind in range(16)],
}


class Case:
    def __init__(self, name, line, folder):
        self.name = name
        self.line = line
        self.folder = folder  # of the .cases file: from=PATH is relative to it
        self.sections = {}


def parse(path):
    cases = []
    current = None
    section = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, text in enumerate(lines, 1):
        if text.startswith("=== "):
            if section is not None and section[1] and section[1][-1] == "":
                section[1].pop()  # the blank line that separates two cases
            current = Case(text[4:].strip(), number, os.path.dirname(os.path.abspath(path)))
            cases.append(current)
            section = None
        elif text.startswith("--- "):
            if current is None:
                raise SystemExit(f"{path}:{number}: section outside a case")
            words = text[4:].split()
            name, modifiers = words[0], set(words[1:])
            known = {"nonl", "esc", "py"} | ({m for m in modifiers if m.startswith("name=")} if name in FILES else set())
            known |= {"pipe"} if name in FILES else set()
            known |= {m for m in modifiers if m.startswith("from=")} if name in CONTENT else set()
            known |= {"prefix"} if name == "stdout" else set()
            known |= {"large"} if name in OWN_FOR_LARGE else set()
            known |= {"re"} if name == "stderr" else set()
            if name not in SECTIONS or not modifiers <= known:
                raise SystemExit(f"{path}:{number}: unknown section '{text}'")
            key = name + " large" if "large" in modifiers else name
            if key in current.sections:
                raise SystemExit(f"{path}:{number}: section {key} given twice")
            section = (modifiers, [])
            current.sections[key] = section
            source = next((m[5:] for m in modifiers if m.startswith("from=")), None)
            if source is not None and not os.path.isfile(os.path.join(current.folder, source)):
                raise SystemExit(f"{path}:{number}: no file {source}")
        elif section is not None:
            section[1].append(text)
    return cases


def content(section, names=None, folder=""):
    modifiers, lines = section
    source = next((m[5:] for m in modifiers if m.startswith("from=")), None)
    if source is not None:
        if lines:
            raise SystemExit(f"the section from {source} holds lines")
        with open(os.path.join(folder, source), "rb") as f:
            return f.read()
    if "py" in modifiers:
        value = eval("\n".join(lines), dict(names or {}))  # fixtures are our own files
        if "pipe" in modifiers and not isinstance(value, (str, bytes)):
            return value  # chunks, made as the pipe is read
        return value.encode("latin-1") if isinstance(value, str) else value
    text = "\n".join(lines)
    if "nonl" not in modifiers and lines:
        text += "\n"
    data = text.encode("utf-8")
    if "esc" in modifiers:
        data = data.decode("unicode_escape").encode("latin-1")
    return data


@contextlib.contextmanager
def output_target(kind):
    """The standard output for a run, and further arguments of subprocess.run."""
    if kind == "":
        yield subprocess.PIPE, {}
    elif kind == "full":
        with open("/dev/full", "wb") as full:
            yield full, {}
    elif kind == "closed":
        yield None, {"preexec_fn": lambda: os.close(1)}
    elif kind == "broken-pipe":
        reading, writing = os.pipe()
        os.close(reading)
        try:
            # Python ignores SIGPIPE; without restoring it the child does too,
            # so its writes fail with EPIPE instead of ending it.
            yield writing, {"restore_signals": False}
        finally:
            os.close(writing)
    else:
        raise SystemExit(f"unknown stdout-to '{kind}'")


class PipeWriter:
    """Writes a file's content into a named pipe on a thread of its own, as
    satvet reads it; satvet may stop reading at any point."""

    def __init__(self, path, content):
        self.path = path
        self.content = [content] if isinstance(content, bytes) else content
        self.thread = threading.Thread(target=self.write, daemon=True)
        self.thread.start()

    def write(self):
        try:
            fd = os.open(self.path, os.O_WRONLY)
        except OSError:
            return
        try:
            for chunk in self.content:
                view = memoryview(chunk)
                while view:
                    view = view[os.write(fd, view):]
        except BrokenPipeError:
            pass  # satvet stopped reading: an error, or the end of what it reads
        finally:
            os.close(fd)

    def finish(self):
        # A pipe that satvet never opened: opened here, so that the writer ends.
        if self.thread.is_alive():
            try:
                reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
                os.close(reader)
            except OSError:
                pass
        self.thread.join(timeout=60)


def lacking_file(files, lacks):
    """The message of the first file, formula then solution, whose format the
    build lacks, or None."""
    for name, data in files:
        for fmt in lacks:
            if any(data.startswith(magic) for magic in MAGIC[fmt]):
                return f"error reading '{name}': this satvet cannot decompress {fmt} files; decompress the file first\n"
    return None


def matches_prefix(want, got):
    """got is a beginning of want that ends where one of its lines ends."""
    return want.startswith(got) and (got == b"" or got.endswith(b"\n"))


def run_case(case, satvet, workdir, crlf=False, lacks=(), large=False):
    # satvet runs in the case's folder, so messages show these short names.
    paths = {"formula": "formula.cnf", "solution": "solution.txt", "missing": "no-such-file", "dir": "folder"}
    os.mkdir(os.path.join(workdir, paths["dir"]))
    names = {"here": case.folder}
    if "define" in case.sections:
        exec("\n".join(case.sections["define"][1]), names)
    def section(kind, default=b""):
        if large and kind + " large" in case.sections:
            kind += " large"
        return content(case.sections[kind], names, case.folder) if kind in case.sections else default
    written = []
    pipes = []
    for kind in FILES:
        if kind in case.sections:
            paths[kind] = next((m[5:] for m in case.sections[kind][0] if m.startswith("name=")), paths[kind])
            data = section(kind)
            path = os.path.join(workdir, paths[kind])
            if "pipe" in case.sections[kind][0]:
                os.mkfifo(path)
                pipes.append(PipeWriter(path, data))
                continue
            written.append((paths[kind], data))
            with open(path, "wb") as f:
                f.write(data)
    args_text = section("args", b"{formula} {solution}").decode("utf-8")
    args = [word.format(**paths) for word in shlex.split(args_text)]
    expected = {
        "stdout": section("stdout"),
        "stderr": section("stderr"),
        "status": int(section("status", b"0").strip()),
    }
    stdout_key = "stdout large" if large and "stdout large" in case.sections else "stdout"
    prefix = stdout_key in case.sections and "prefix" in case.sections[stdout_key][0]
    stderr_key = "stderr large" if large and "stderr large" in case.sections else "stderr"
    pattern = stderr_key in case.sections and "re" in case.sections[stderr_key][0]
    lacking = lacking_file(written, lacks)
    if lacking is not None:
        expected = {"stdout": b"", "stderr": lacking.encode("utf-8"), "status": 255}
        prefix = pattern = False
    if crlf:
        for key in ("stdout", "stderr"):
            expected[key] = expected[key].replace(b"\n", b"\r\n")
    address_limit = section("ulimit-v").decode("utf-8").strip()
    if address_limit:
        limit = int(address_limit) * 1024
        extra_limit = {"preexec_fn": lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))}
    else:
        extra_limit = {}
    stdout_to = section("stdout-to").decode("utf-8").strip()
    if stdout_to and stdout_key in case.sections:
        raise SystemExit(f"case at line {case.line}: stdout-to and stdout together")
    try:
        with output_target(stdout_to) as (stdout, extra):
            if extra_limit and "preexec_fn" in extra:
                raise SystemExit(f"case at line {case.line}: ulimit-v with stdout-to {stdout_to}")
            done = subprocess.run(satvet + args, cwd=workdir, stdin=subprocess.DEVNULL, stdout=stdout,
                                  stderr=subprocess.PIPE, timeout=300, **extra, **extra_limit)
    except subprocess.TimeoutExpired:
        return ["timed out"]
    finally:
        for pipe in pipes:
            pipe.finish()
    actual = {"stdout": done.stdout or b"", "stderr": done.stderr, "status": done.returncode}
    problems = []
    for key in ("status", "stderr", "stdout"):
        if key == "stdout" and prefix and matches_prefix(expected[key], actual[key]):
            continue
        if key == "stderr" and pattern and re.fullmatch(expected[key], actual[key]):
            continue
        if actual[key] != expected[key]:
            want, got = expected[key], actual[key]
            if isinstance(want, bytes) and len(want) + len(got) > 2000:
                problems.append(difference(key, want, got))
            else:
                problems.append(f"{key}{' (a beginning of)' if key == 'stdout' and prefix else ''}:\n"
                                f"    expected {want!r}\n    actual   {got!r}")
    return problems


def difference(what, want, got):
    """Where two long texts part, with some bytes either side."""
    at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    return (f"{what} differs at byte {at}:\n"
            f"    expected {want[max(0, at - 40):at + 80]!r}\n    actual   {got[max(0, at - 40):at + 80]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--satvet", required=True, help="the command that runs satvet (split like a shell)")
    parser.add_argument("--only", help="run only the cases whose name contains this text")
    parser.add_argument("--crlf", action="store_true", help="expect each LF of stdout and stderr as CRLF (Windows text mode)")
    parser.add_argument("--lacks", action="append", default=[], choices=sorted(MAGIC),
                        help="the build cannot decompress this format (see above)")
    parser.add_argument("--no-address-limits", metavar="REASON",
                        help="skip the cases with a ulimit-v section, saying why: this build cannot run under one")
    parser.add_argument("--large", action="store_true",
                        help="the command runs satvet-large: expect its own sections where a case has them")
    parser.add_argument("case_files", nargs="+")
    options = parser.parse_args()
    satvet = shlex.split(options.satvet)
    satvet[-1] = os.path.abspath(satvet[-1])
    passed = failed = skipped = 0
    for path in options.case_files:
        for case in parse(path):
            if options.only and options.only not in case.name:
                continue
            if options.no_address_limits and "ulimit-v" in case.sections:
                print(f"SKIP {os.path.basename(path)}:{case.line}: {case.name}: {options.no_address_limits}")
                skipped += 1
                continue
            with tempfile.TemporaryDirectory(prefix="satvet-case-") as workdir:
                problems = run_case(case, satvet, workdir, options.crlf, options.lacks, options.large)
            if problems:
                failed += 1
                print(f"FAIL {os.path.basename(path)}:{case.line}: {case.name}")
                for problem in problems:
                    print("  " + problem)
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed or not (passed or skipped) else 0


if __name__ == "__main__":
    sys.exit(main())
