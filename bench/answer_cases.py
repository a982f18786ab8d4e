"""The answer's cases of bench/run: huge's answers of 3 million values, read by
satvet-large against a formula of one clause, so that the time is that of
reading the answer (and writing its listing): the competition layout ("v"
lines of at most 80 characters, 25 MB) and MiniSat's (all values on one line),
beside cat reading the answer, and the baseline's satvet-large in the same
runs where one is given. Beside them, the value kernel's own pace: the fastest
kernel of this build and processor taking the answer's value lines held in
memory (satvet_kernel_bench --values, from satvet-large's folder)."""

import json
import os
import shlex
import subprocess

# A formula of one clause that every answer satisfies.
ONE_CLAUSE = "p cnf 1 1\n1 -1 0\n"
LAYOUTS = ["competition", "minisat"]


def header(baseline):
    columns = ["answer", "MB", "wall", "MB/s", "cat", "wall/cat", "kernel MB/s"]
    return columns + (["baseline", "MB/s", "wall/baseline"] if baseline else [])


def legend(baseline):
    lines = [
        "answer:   huge's answer of 3 million values in the layout named, as satvet_generate writes it",
        "wall:     satvet-large ONE-CLAUSE ANSWER > /dev/null, elapsed (hyperfine): reading the answer, making",
        "          its table and writing its listing; ONE-CLAUSE is a formula of one clause that any answer",
        "          satisfies",
        "MB/s:     the answer's bytes over the wall time, in 10^6 bytes a second",
        "cat:      cat ANSWER > /dev/null, the floor of reading the file",
        "kernel MB/s: the value kernel alone (this processor's fastest) on the answer held in memory,",
        "          the median of 9 runs by its processor time: satvet_kernel_bench --values ANSWER",
    ]
    if baseline:
        lines.append("baseline: the baseline's satvet-large on the same files, in the same runs")
    return lines


def kernel_pace(kernel_bench, answer):
    """The median MB/s of the last (fastest) value kernel that
    satvet_kernel_bench lists, or "-" where there is no such tool."""
    if not os.path.exists(kernel_bench):
        return "-"
    result = subprocess.run([kernel_bench, "--repeat", "9", "--values", answer], stdout=subprocess.PIPE, check=True)
    return result.stdout.decode().strip().splitlines()[-1].split()[1]


def run(large, baseline_large, data_dir, scratch, runs, warmup, hyperfine, say, failure):
    """Times the answers; returns the table's rows."""
    one_clause = os.path.join(scratch, "one-clause.cnf")
    with open(one_clause, "w") as f:
        f.write(ONE_CLAUSE)
    rows = []
    for layout in LAYOUTS:
        answer = os.path.join(data_dir, f"huge-{layout}.sol")
        programs = [("satvet-large", large)] + ([("baseline", baseline_large)] if baseline_large else [])
        # The same report from every build.
        reports = set()
        for _, program in programs:
            result = subprocess.run([program, one_clause, answer], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if result.returncode != 0 or result.stderr or not result.stdout.endswith(b"Assignment is satisfying!\n\n"):
                raise failure(f"{program} does not find {answer} satisfying: exit status {result.returncode}, "
                              f"stderr {result.stderr[:300]!r}")
            reports.add(result.stdout)
        if len(reports) != 1:
            raise failure(f"the builds write different reports for {answer}")
        say(f"timing the {layout} answer: {runs} runs")
        json_path = os.path.join(scratch, f"answer-{layout}.json")
        args = [hyperfine, "-N", "--style", "none", "--runs", str(runs), "--warmup", str(warmup),
                "--export-json", json_path]
        commands = [(build, [program, one_clause, answer]) for build, program in programs]
        commands.append(("cat", ["cat", answer]))
        for label, command in commands:
            args += ["-n", label, shlex.join(command)]
        result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise failure(f"hyperfine failed on {answer}:\n{result.stderr.decode(errors='replace')}")
        with open(json_path) as f:
            medians = {r["command"]: r["median"] for r in json.load(f)["results"]}
        size = os.path.getsize(answer)
        wall, cat = medians["satvet-large"], medians["cat"]
        row = [layout, f"{size / 1e6:.1f}", f"{wall * 1000:.1f}", f"{size / wall / 1e6:.0f}", f"{cat * 1000:.1f}",
               f"{wall / cat:.1f}", kernel_pace(os.path.join(os.path.dirname(large), "satvet_kernel_bench"), answer)]
        if baseline_large:
            base = medians["baseline"]
            row += [f"{base * 1000:.1f}", f"{size / base / 1e6:.0f}", f"{wall / base:.2f}"]
        rows.append(row)
    return rows
