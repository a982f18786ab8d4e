"""The compressed cases of bench/run: satvet on a compressed formula, beside the
same check with the decompression done by a standard tool in a pipe
(satvet <(xz -dc -T0 F) S): the fastest tool of the format, and its
single-threaded one, beside the fastest tool decoding alone, and beside the
plain file. The commands run in turn, one run of each after the other, so
that the changing load of a shared machine falls on all of them alike.

The compressed formulas are made once with the standard tools and kept beside
the plain ones in the data folder (F.cnf.gz, F.cnf.xz, ...), each with the
command that made it in F.cnf.EXT.made-by: a file made otherwise is made again.
"""

import os
import shlex
import statistics
import subprocess
import time

# The tools that the cases run, and their Debian packages.
TOOLS = [("gzip", "gzip"), ("igzip", "isal"), ("xz", "xz-utils"), ("bzip2", "bzip2"), ("lbzip2", "lbzip2"),
         ("zstd", "zstd")]

GZIP = (["igzip", "-dc"], ["gzip", "-dc"])
XZ = (["xz", "-dc", "-T0"], ["xz", "-dc", "-T1"])
BZIP2 = (["lbzip2", "-dc"], ["bzip2", "-dc"])
ZSTD = (["zstd", "-q", "-dc"], None)  # zstd decodes a frame in one thread: it is its own fastest

# Formula, case, file suffix, the command that compresses (stdin to stdout), and
# the fastest and the single-threaded commands that decompress a file to stdout
# (None: the fastest is single-threaded). xz -T2 writes blocks of 24 MiB, with
# their sizes in their headers, that xz -dc -T0 decodes side by side: 16 blocks
# for formula a; formula b (12 MB) is cut into blocks of 1 MiB for it, and is
# also compressed by single-threaded xz into one block. Formula a is also
# written by lbzip2, a parallel bzip2 writer (one stream of 900 kB blocks, as
# bzip2 -9 writes them, but made on every core).
CASES = [
    ("a", "gzip", ".gz", ["gzip", "-c"]) + GZIP,
    ("a", "xz", ".xz", ["xz", "-c", "-T2"]) + XZ,
    ("a", "bzip2", ".bz2", ["bzip2", "-c"]) + BZIP2,
    ("a", "lbzip2", ".lbzip2.bz2", ["lbzip2", "-9", "-c"]) + BZIP2,
    ("a", "zstd", ".zst", ["zstd", "-q", "-c"]) + ZSTD,
    ("b", "gzip", ".gz", ["gzip", "-c"]) + GZIP,
    ("b", "xz", ".xz", ["xz", "-c", "-T2", "--block-size=1MiB"]) + XZ,
    ("b", "xz 1 block", ".1-block.xz", ["xz", "-c", "-T1"]) + XZ,
    ("b", "bzip2", ".bz2", ["bzip2", "-c"]) + BZIP2,
    ("b", "zstd", ".zst", ["zstd", "-q", "-c"]) + ZSTD,
]
LAYOUT = "competition"


def compressed_path(data_dir, name, suffix):
    return os.path.join(data_dir, name + ".cnf" + suffix)


def ensure_compressed(data_dir, say, cases):
    """Compresses the formula of each case where that file is missing, older
    than the plain one, or made by another command."""
    for name, case, suffix, compress, _, _ in cases:
        plain = os.path.join(data_dir, name + ".cnf")
        target = compressed_path(data_dir, name, suffix)
        made_by = target + ".made-by"
        command = shlex.join(compress)
        try:
            with open(made_by) as f:
                same_command = f.read() == command
        except OSError:
            same_command = False
        if same_command and os.path.isfile(target) and os.path.getmtime(target) >= os.path.getmtime(plain):
            continue
        say(f"compressing {name}.cnf: {command}")
        partial = target + ".part"
        with open(plain, "rb") as source, open(partial, "wb") as sink:
            subprocess.run(compress, stdin=source, stdout=sink, check=True)
        os.replace(partial, target)
        with open(made_by, "w") as f:
            f.write(command)


def command_peak_rss_kib(command, time_output, failure):
    """Peak resident set size in KiB of one run of command (its output to
    /dev/null), by /usr/bin/time -v."""
    result = subprocess.run(["/usr/bin/time", "-v", "-o", time_output] + command,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise failure(f"{shlex.join(command)} failed: {result.stderr.decode(errors='replace')}")
    with open(time_output) as f:
        for line in f:
            if "Maximum resident set size (kbytes):" in line:
                return int(line.rsplit(":", 1)[1])
    raise failure("/usr/bin/time -v gave no maximum resident set size")


def peak_rss_kib(satvet, formula, solution, time_output, failure):
    """Peak resident set size in KiB of one run of satvet (bench/run takes it
    from here too)."""
    return command_peak_rss_kib([satvet, formula, solution], time_output, failure)


def same_report(satvet, formula, plain, solution, failure):
    """satvet must write the same bytes for the compressed formula as for the plain one."""
    runs = [subprocess.run([satvet, f, solution], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for f in (formula, plain)]
    if (runs[0].returncode, runs[0].stdout, runs[0].stderr) != (runs[1].returncode, runs[1].stdout, runs[1].stderr):
        raise failure(f"satvet writes another report for {formula} than for {plain}")


def interleaved_times(commands, runs, warmup, failure):
    """Runs each command (a bash command line) `warmup` times, then `runs` times,
    one after the other in turn, so that a change in the load of a shared
    machine falls on all of them alike; returns by label the wall times of the
    timed runs in seconds."""
    times = {label: [] for label, _ in commands}
    for round_number in range(warmup + runs):
        for label, command in commands:
            start = time.perf_counter()
            # bash for the process substitution; every command pays the same shell.
            result = subprocess.run(["bash", "-c", command], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            elapsed = time.perf_counter() - start
            if result.returncode != 0:
                raise failure(f"{command} failed: {result.stderr.decode(errors='replace')}")
            if round_number >= warmup:
                times[label].append(elapsed)
    return times


def case_names():
    return [f"{name} {case}" for name, case, _, _, _, _ in CASES]


def run(satvet, data_dir, scratch, runs, warmup, say, failure, baseline=None, only=None):
    """Times every compressed case (or those named in `only`, as case_names
    gives them); returns the rows of the table to print, and says each as it is
    done."""
    chosen = [case for case in CASES if only is None or f"{case[0]} {case[1]}" in only]
    ensure_compressed(data_dir, say, chosen)
    time_output = os.path.join(scratch, "time.txt")
    rows = []
    for name, case, suffix, _, fastest, single in chosen:
        plain = os.path.join(data_dir, name + ".cnf")
        solution = os.path.join(data_dir, f"{name}-{LAYOUT}.sol")
        formula = compressed_path(data_dir, name, suffix)
        say(f"timing {name} {case}")
        same_report(satvet, formula, plain, solution, failure)
        # Peak memory: medians of three runs, satvet's less its own on the plain file.
        rss = sorted(peak_rss_kib(satvet, formula, solution, time_output, failure) for _ in range(3))[1]
        plain_rss = sorted(peak_rss_kib(satvet, plain, solution, time_output, failure) for _ in range(3))[1]
        tool_rss = sorted(command_peak_rss_kib(fastest + [formula], time_output, failure) for _ in range(3))[1]

        def check(program, text):
            return f"{shlex.quote(program)} {text} {shlex.quote(solution)}"

        commands = [("satvet", check(satvet, shlex.quote(formula)))]
        if baseline is not None:
            commands.append(("baseline", check(baseline, shlex.quote(formula))))
        commands.append(("fastest pipe", check(satvet, f"<({shlex.join(fastest + [formula])})")))
        if single is not None:
            commands.append(("single pipe", check(satvet, f"<({shlex.join(single + [formula])})")))
        commands.append(("tool alone", f"{shlex.join(fastest + [formula])} > /dev/null"))
        commands.append(("plain", check(satvet, shlex.quote(plain))))
        results = interleaved_times(commands, runs, warmup, failure)
        median = {label: statistics.median(times) for label, times in results.items()}
        single_pipe = median.get("single pipe", median["fastest pipe"])
        row = [f"{name} {case}", f"{os.path.getsize(formula) / 1e6:.1f}", f"{median['satvet'] * 1000:.1f}",
               f"{median['fastest pipe'] * 1000:.1f}", f"{single_pipe * 1000:.1f}",
               f"{median['tool alone'] * 1000:.1f}", f"{median['plain'] * 1000:.1f}",
               f"{median['satvet'] / median['fastest pipe']:.2f}", f"{median['satvet'] / single_pipe:.2f}",
               f"{median['satvet'] / median['tool alone']:.2f}", f"{(rss - plain_rss) / 1024:+.1f}",
               f"{tool_rss / 1024:.1f}"]
        if baseline is not None:
            row += [f"{median['baseline'] * 1000:.1f}", f"{min(results['satvet']) * 1000:.1f}",
                    f"{min(results['baseline']) * 1000:.1f}"]
        rows.append(row)
        say("  " + "  ".join(row))
    return rows


def header(baseline):
    columns = ["case", "MB", "satvet", "fastest", "single", "tool", "plain", "/fastest", "/single", "/tool",
               "RSS +MiB", "tool MiB"]
    return columns + (["baseline", "min", "base min"] if baseline else [])


def legend(baseline):
    lines = [
        "compressed cases (formula compressed, competition solution plain):",
        "satvet:   satvet F.cnf.EXT SOLUTION > /dev/null",
        "fastest:  satvet <(TOOL F.cnf.EXT) SOLUTION > /dev/null with the fastest standard tool:",
        "          igzip -dc, xz -dc -T0, lbzip2 -dc, zstd -dc",
        "single:   the same with the single-threaded tool: gzip -dc, xz -dc -T1, bzip2 -dc, zstd -dc",
        "tool:     the fastest tool alone, TOOL F.cnf.EXT > /dev/null",
        "plain:    satvet F.cnf SOLUTION > /dev/null",
        "/fastest, /single, /tool: satvet's time over theirs",
        "MB:       size of the compressed file; a xz and b xz: xz -T2, in blocks of 24 MiB and of 1 MiB;",
        "          b xz 1 block: single-threaded xz; a lbzip2: lbzip2 -9, a parallel writer",
        "RSS +MiB: satvet's peak resident set on the file, less on the plain file (medians of 3 runs);",
        "tool MiB: the fastest tool's own peak resident set, decoding the file alone",
    ]
    if baseline:
        lines.append("baseline: the --baseline build on the compressed file; min, base min: the fastest runs of "
                     "satvet and of the baseline")
    return lines
