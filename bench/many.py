"""The cases of bench/run --many: satvet-many on the competition stand-in
(bench/standin.py) beside the local recipe of docs/recipes.md (GNU parallel
running the step for one pair per pair, one job per core), run as the document
writes it, and beside the floor: the same program reading every file of the
list once (GNU parallel, one job per core: each formula with one of its
answers, each other answer against a formula of one clause). Each run's
summary must be the recipe's, byte for byte. Then the time of one formula as
its answers grow, beside the same answers read alone, and satvet-many's peak
memory.

The commands of a case run in turn, one run of each after the other, so that
the changing load of a shared machine falls on all of them alike; they run in
the stand-in's folder, whose lists name the files relative to it, with the
programs' folder first on the PATH (the recipe runs satvet or satvet-large from
the PATH).
"""

import os
import re
import shlex
import statistics
import subprocess
import time

import standin  # bench/standin.py, beside this module

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECIPES = os.path.join(REPO, "docs", "recipes.md")
# The list that the recipe's command names, which the bench replaces by its own.
RECIPE_LIST = ":::: pairs.txt"
# The cases: label, list, whether with satvet-large's limits (--large, the
# recipe's large step).
CASES = [
    ("plain --large", "pairs.txt", True),
    ("xz --large", "pairs-xz.txt", True),
    ("plain", "pairs-satvet.txt", False),
    ("xz", "pairs-satvet-xz.txt", False),
]
# The formulas timed as their answers grow, and how many answers.
GROWING = ["b", "a", "huge"]
GROWTH = [1, 8, 64, 256]
# The targets the project set for satvet-many --large.
TARGET_RECIPE = 0.1
TARGET_FLOOR = 1.5
TARGET_MIB = 128
MIB = 1024 * 1024


def recipe_blocks():
    """The shell blocks of docs/recipes.md by their workflow names."""
    with open(RECIPES) as f:
        text = f.read()
    return dict(re.findall(r"^<!-- workflow: ([\w-]+) -->\n```sh\n(.*?)^```$", text, re.M | re.S))


def recipe_script(blocks, large, pairs, failure):
    """The recipe as docs/recipes.md has it: the step defined, turned to
    satvet-large where `large`, and the command for this machine on the list
    `pairs`."""
    local = blocks.get("local", "")
    if "define" not in blocks or "large" not in blocks or local.count(RECIPE_LIST) != 1:
        raise failure(f"{RECIPES} no longer has the blocks 'define', 'large' and 'local' "
                      f"(with '{RECIPE_LIST}') that the bench runs")
    return (blocks["define"] + (blocks["large"] if large else "")
            + local.replace(RECIPE_LIST, ":::: " + shlex.quote(pairs)))


def floor_pairs(pairs, one_clause):
    """Every file of the list once: each formula with its first answer, every
    other answer against the formula of one clause."""
    seen = set()
    floor = []
    for formula, answer in pairs:
        floor.append((formula, answer) if formula not in seen else (one_clause, answer))
        seen.add(formula)
    return floor


def read_pairs(path):
    with open(path) as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f]


def warm(folder, paths):
    for path in paths:
        with open(os.path.join(folder, path), "rb") as f:
            while f.read(1 << 22):
                pass


def run_once(command, folder, env, output):
    """One run of command (a list, or a bash script) in folder, its standard
    output to the file `output`; returns the wall time and the CPU time (user
    and system, of it and every process it waited for) in seconds, and its
    standard error, or raises where it fails."""
    argv = ["bash", "-c", command] if isinstance(command, str) else command
    with open(output, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(argv, cwd=folder, env=env, stdout=out, stderr=subprocess.PIPE)
        errors = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, process.returncode, errors.decode(errors="replace")


def timed(commands, folder, env, runs, scratch, failure, expect):
    """Runs each command runs times, one after the other in turn; each must end
    with status 0, and `expect(label, output_path)` checks what it wrote.
    Returns by label the median wall and CPU times."""
    samples = {label: ([], []) for label, _ in commands}
    for _ in range(runs):
        for label, command in commands:
            output = os.path.join(scratch, "output.txt")
            wall, cpu, status, errors = run_once(command, folder, env, output)
            if status != 0:
                shown = command if isinstance(command, str) else shlex.join(command)
                raise failure(f"{label} ended with status {status} in {folder}:\n  {shown}\n  stderr: {errors[:2000]}")
            expect(label, output)
            samples[label][0].append(wall)
            samples[label][1].append(cpu)
    return {label: (statistics.median(w), statistics.median(c)) for label, (w, c) in samples.items()}


def peak_mib(command, folder, scratch, runs, failure):
    """The median over runs of the peak resident memory of command in MiB
    (/usr/bin/time -v: the whole process, every thread)."""
    report = os.path.join(scratch, "time.txt")
    peaks = []
    for _ in range(runs):
        result = subprocess.run(["/usr/bin/time", "-v", "-o", report] + command, cwd=folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise failure(f"{shlex.join(command)} failed: {result.stderr.decode(errors='replace')[:2000]}")
        with open(report) as f:
            found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        if found is None:
            raise failure("/usr/bin/time -v gave no maximum resident set size")
        peaks.append(int(found.group(1)) / 1024)
    return statistics.median(peaks)


def first_difference(expected, got):
    """The first line where two summaries differ, for the message."""
    expected_lines, got_lines = expected.splitlines(), got.splitlines()
    for number, (a, b) in enumerate(zip(expected_lines, got_lines), 1):
        if a != b:
            return f"line {number}:\n    recipe: {a!r}\n    this:   {b!r}"
    return f"the recipe wrote {len(expected_lines)} lines, this {len(got_lines)}"


def check_planted(summary, list_name, failure):
    """Every planted answer of the stand-in is satisfying, and no pair ends in
    an error: the lists are within the limits of the program that checks them."""
    for line in summary.decode(errors="replace").splitlines():
        formula, answer, outcome = line.split("\t")
        if standin.satisfying(answer) and outcome != "satisfying" or not (
                outcome == "satisfying" or re.fullmatch(r"1 clause unsatisfied|\d+ clauses unsatisfied", outcome)):
            raise failure(f"the recipe on {list_name} says '{outcome}' for {formula} {answer}")


def run(programs, baseline_programs, data_dir, generator, seed, scratch, runs, growth_runs, say, failure):
    """Makes the stand-in where it is missing, times every case and the growth
    of answers; returns the tables' rows: (the cases', the growth's)."""
    folder = standin.ensure(generator, data_dir, seed, say)
    blocks = recipe_blocks()
    env = dict(os.environ, PATH=os.path.dirname(programs["satvet"]) + os.pathsep + os.environ["PATH"])
    baseline_env = None
    if baseline_programs is not None:
        baseline_env = dict(os.environ,
                            PATH=os.path.dirname(baseline_programs["satvet"]) + os.pathsep + os.environ["PATH"])

    case_rows = []
    reference = {}  # pair -> outcome, from the recipe's summaries
    for label, list_name, large in CASES:
        pairs = read_pairs(os.path.join(folder, list_name))
        program = programs["satvet-large" if large else "satvet"]
        floor_list = os.path.join(scratch, "floor-" + list_name)
        standin.write_list(floor_list, floor_pairs(pairs, "one.cnf"))
        many = [programs["satvet-many"]] + (["--large"] if large else []) + [list_name]
        # The recipe first: its summary is the one that the others must write.
        commands = [
            ("recipe", recipe_script(blocks, large, list_name, failure)),
            ("satvet-many", many),
            ("floor", "parallel --will-cite --colsep '\\t' "
                      + shlex.quote(os.path.basename(program) + " {1} {2} > /dev/null") + " :::: "
                      + shlex.quote(floor_list)),
        ]
        if baseline_env is not None:
            step = recipe_script(blocks, large, list_name, failure)
            commands.append(("baseline recipe", f"export PATH={shlex.quote(baseline_env['PATH'])}\n{step}"))
        files = sorted({path for pair in pairs for path in pair})
        warm(folder, files)
        summary = None  # the recipe's, from its first run: each run of each command must write it

        def expect(command_label, output):
            nonlocal summary
            if command_label == "floor":
                return
            with open(output, "rb") as f:
                text = f.read()
            if summary is None and command_label == "recipe":
                summary = text
                check_planted(summary, list_name, failure)
                for line in summary.decode().splitlines():
                    formula, answer, outcome = line.split("\t")
                    reference[os.path.basename(formula).split(".")[0], answer] = outcome
            elif text != summary:
                raise failure(f"{label}: {command_label}'s summary is not the recipe's on {folder}/{list_name}: "
                              f"{first_difference(summary.decode(errors='replace'), text.decode(errors='replace'))}"
                              f"\n  reproduce: cd {shlex.quote(folder)} && {shlex.join(many)}")

        say(f"{label}: timing {', '.join(c for c, _ in commands)}: {runs} runs each, in turn")
        medians = timed(commands, folder, env, runs, scratch, failure, expect)
        say(f"{label}: peak memory of satvet-many, {runs} runs")
        peak = peak_mib(many, folder, scratch, runs, failure)
        megabytes = sum(os.path.getsize(os.path.join(folder, path)) for path in files) / 1e6
        many_wall, many_cpu = medians["satvet-many"]
        recipe_wall, recipe_cpu = medians["recipe"]
        floor_wall, _ = medians["floor"]
        row = [label, str(len(pairs)), f"{megabytes:.0f}", f"{many_wall:.2f}", f"{many_cpu:.2f}",
               f"{recipe_wall:.2f}", f"{recipe_cpu:.1f}", f"{many_wall / recipe_wall:.3f}", f"{floor_wall:.2f}",
               f"{many_wall / floor_wall:.2f}", f"{peak:.1f}"]
        if baseline_env is not None:
            row += [f"{medians['baseline recipe'][0]:.2f}"]
        case_rows.append(row)

    growth_rows = growth(programs, folder, env, reference, growth_runs, scratch, say, failure)
    return case_rows, growth_rows


def growth(programs, folder, env, reference, runs, scratch, say, failure):
    """satvet-many --large on one formula with 1 to 256 of its answers (its 32
    in turn), beside the same answers against the formula of one clause: what
    the answers cost alone."""
    rows = []
    for name in GROWING:
        answers = sorted(os.path.join("answers", name, file_name)
                         for file_name in os.listdir(os.path.join(folder, "answers", name)))
        commands = []
        lists = {}
        for count in GROWTH:
            chosen = [answers[i % len(answers)] for i in range(count)]
            for kind, formula in (("formula", f"formulas/{name}.cnf"), ("alone", "one.cnf")):
                path = os.path.join(scratch, f"growth-{name}-{count}-{kind}.txt")
                standin.write_list(path, [(formula, answer) for answer in chosen])
                lists[count, kind] = chosen
                commands.append(((count, kind), [programs["satvet-many"], "--large", path]))

        def expect(key, output):
            count, kind = key
            with open(output) as f:
                lines = f.read().splitlines()
            wanted = [reference[name, answer] if kind == "formula" else "satisfying" for answer in lists[key]]
            if [line.split("\t")[2] for line in lines] != wanted:
                raise failure(f"satvet-many --large on {name} with {count} answers ({kind}) does not write "
                              f"the recipe's outcomes")

        say(f"growth of {name}'s answers: {len(commands)} commands, {runs} runs each, in turn")
        medians = timed(commands, folder, env, runs, scratch, failure, expect)
        base_wall = medians[1, "formula"][0]
        for count in GROWTH:
            megabytes = sum(os.path.getsize(os.path.join(folder, answer)) for answer in lists[count, "formula"]) / 1e6
            wall, cpu = medians[count, "formula"]
            alone, alone_cpu = medians[count, "alone"]
            rows.append([name, str(count), f"{megabytes:.1f}", f"{wall * 1000:.0f}", f"{cpu * 1000:.0f}",
                         f"{alone * 1000:.0f}", f"{alone_cpu * 1000:.0f}", f"{(wall - alone) * 1000:.0f}",
                         f"{(wall - base_wall) * 1000:.0f}"])
    return rows


def header(baseline):
    return (["case", "pairs", "MB", "many", "many CPU", "recipe", "recipe CPU", "many/recipe", "floor",
             "many/floor", "many MiB"] + (["base recipe"] if baseline else []))


def growth_header():
    return ["formula", "answers", "answers MB", "wall", "CPU", "alone", "alone CPU", "wall-alone", "wall-wall(1)"]


def legend(baseline):
    lines = [
        "case:        the stand-in's list of plain formulas or of .xz, with huge and satvet-many --large against the",
        "             recipe's large step, or without huge and satvet-many against the satvet step",
        "MB:          the bytes of every file of the list (each formula once, as stored)",
        "many:        satvet-many [--large] LIST > FILE, wall time in seconds; CPU: its user and system time",
        "recipe:      docs/recipes.md's define [and large] and local blocks: GNU parallel, one job per core,",
        "             running the step per pair; CPU: of every process of the run",
        "floor:       parallel --colsep '\\t' 'PROGRAM {1} {2} > /dev/null' :::: FLOOR: every file of the list read once",
        "             (each formula with one answer, each other answer against a formula of one clause)",
        "many MiB:    satvet-many's peak resident memory (/usr/bin/time -v, every thread)",
        f"targets:     satvet-many --large at most {TARGET_RECIPE}x the recipe, {TARGET_FLOOR}x the floor, "
        f"{TARGET_MIB} MiB",
    ]
    if baseline:
        lines.append("base recipe: the recipe with the baseline's programs first on the PATH, in the same runs")
    return lines


def growth_legend():
    return [
        "answers:     the formula's 32 answers in turn, as many as named (256: each 8 times)",
        "wall, CPU:   satvet-many --large LIST in milliseconds: wall time, user and system time",
        "alone:       the same answers against a formula of one clause: reading the answers",
        "wall-alone:  what the formula costs; wall-wall(1): what the answers beyond the first cost",
    ]
