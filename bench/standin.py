"""The competition stand-in of bench/run --many: eight satisfiable formulas of
assorted sizes, each plain and compressed with xz -T2, and 32 answers for each,
listed as the recipes' list of pairs (docs/recipes.md) in the order of a
competition's results. It is written once into DATA/standin and kept:

  formulas/NAME.cnf, NAME.cnf.xz   links to the files beside them (the bench's
                                   a, b, c and huge in DATA; the four others,
                                   m1 to m100, in generated/)
  answers/NAME/NN-SOLVER.sol       a satisfying answer (the planted one) in a
                                   solver's layout
  answers/NAME/NN-SOLVER-flipK.sol the planted answer with K values flipped
  answers/NAME/NN-SOLVER-false.sol every variable false
  pairs.txt, pairs-xz.txt          the 256 pairs: formula, TAB, answer; the
                                   plain formulas and the compressed ones, in
                                   the same order
  pairs-satvet.txt, pairs-satvet-xz.txt  the same without huge, which is beyond
                                   satvet's limits
  one.cnf                          a formula of one clause that every answer
                                   satisfies
  made                             written last: what the stand-in was made
                                   from; a stand-in made otherwise is made again

The paths in the lists are relative to DATA/standin, where the bench runs.
"""

import os
import random
import shlex
import subprocess

import compressed  # bench/compressed.py, beside this module

FOLDER = "standin"
# The formulas that satvet_generate writes for the stand-in, beside the bench's
# a, b, c and huge: about 1, 5, 25 and 100 MB, all within satvet's limits
# (59999 variables, 600000 clauses, 100 literals a clause).
GENERATED = [
    "m1:5000:60000:2-4",
    "m5:20000:150000:3-7",
    "m25:50000:300000:5-20,60-100/100",
    "m100:59999:600000:8-36,80-100/20",
]
BENCH_FORMULAS = ["a", "b", "c", "huge"]
# The one formula beyond satvet's limits: left out of the satvet lists.
BEYOND_SATVET = "huge"
# xz as competitions ship formulas: blocks of 24 MiB (3 times the dictionary of
# the default level), decoded side by side. a's and b's are those of the
# compressed cases (b in blocks of 1 MiB).
XZ = ["xz", "-c", "-T2"]
SHARED_XZ = {name: case for case in compressed.CASES for name in "ab" if case[:2] == (name, "xz")}

ANSWERS = 32
# Values flipped in the planted answer, one answer each.
FLIPS = [1, 1, 2, 3, 4, 5, 7, 10, 12, 15, 20, 25, 30, 40, 50, 60, 75, 90, 100]
FALSE = "false"
ONE_CLAUSE = "p cnf 1 1\n1 -1 0\n"
# What the made file records of this script: a change to the answers or the
# lists changes it.
VERSION = "standin 1"

# The layouts of the solvers that the tests run (tests/solvers): comment lines
# before and after, where the status line stands, the longest value line and
# whether each ends in a space.
CADICAL_BANNER = [
    "c --- [ banner ] -------------------------------------------------------------",
    "c",
    "c CaDiCaL Radically Simplified CDCL SAT Solver",
    "c Version sc2021",
    "c",
    "c --- [ parsing input ] ------------------------------------------------------",
    "c",
]
CADICAL_TRAILER = [
    "c",
    "c --- [ statistics ] ---------------------------------------------------------",
    "c",
    "c total process time since initialization:         0.01    seconds",
    "c maximum resident set size of process:            3.55    MB",
    "c",
    "c exit 10",
]
LAYOUTS = {
    # name: (comments before, status line before the values, value line width
    # (0: every value on one line), a space at each value line's end, comments after)
    "minisat": ([], "SAT", 0, False, []),
    "picosat": ([], "s SATISFIABLE", 80, False, []),
    "cadical": (CADICAL_BANNER, "s SATISFIABLE", 78, False, CADICAL_TRAILER),
    "cryptominisat": (["c CryptoMiniSat version 5.11.4", "c Total time (this thread) : 0.01"],
                      "s SATISFIABLE", 82, True, []),
    "clasp": (["c clasp version 3.3.5", "c Reading from formula.cnf", "c Solving...", "c Answer: 1"],
              None, 80, False, ["s SATISFIABLE", "c", "c Models         : 1+", "c Calls          : 1"]),
    # v lines far longer than a solver's usual 80 characters: some write a
    # few thousand values a line
    "wide": ([], "s SATISFIABLE", 16000, False, []),
}


def case_name(case):
    return case.split(":")[0]


def names():
    """Every formula of the stand-in, the bench's first."""
    return BENCH_FORMULAS + [case_name(case) for case in GENERATED]


def answer_plan(name):
    """The 32 answers of a formula: (file name, layout, values flipped or
    FALSE or 0)."""
    layouts = list(LAYOUTS)
    plan = [(layout, 0) for layout in layouts for _ in range(2)]
    plan += [(layouts[i % len(layouts)], flips) for i, flips in enumerate(FLIPS)]
    plan.append(("picosat", FALSE))
    assert len(plan) == ANSWERS
    files = []
    for number, (layout, change) in enumerate(plan, 1):
        suffix = "" if change == 0 else f"-{FALSE}" if change == FALSE else f"-flip{change}"
        files.append((f"{number:02}-{layout}{suffix}.sol", layout, change))
    return files


def satisfying(answer_path):
    """Whether an answer of the stand-in is its formula's planted one, which
    every check must find satisfying."""
    return "-flip" not in answer_path and f"-{FALSE}" not in answer_path


def layout_text(layout, literals):
    """An answer's text in a solver's layout; `literals` the values as text,
    "1" or "-1", of variables 1 to N."""
    before, status, width, trailing_space, after = LAYOUTS[layout]
    lines = list(before)
    if status is not None:
        lines.append(status)
    if width == 0:
        lines.append(" ".join(literals + ["0"]))
    else:
        line, used = ["v"], 1
        for token in literals + ["0"]:
            if used + 1 + len(token) > width:
                lines.append(" ".join(line) + (" " if trailing_space else ""))
                line, used = ["v"], 1
            line.append(token)
            used += 1 + len(token)
        lines.append(" ".join(line) + (" " if trailing_space and line[-1] != "0" else ""))
    lines += after
    return "\n".join(lines) + "\n"


def planted_literals(minisat_solution):
    """The planted values of the generator's minisat solution ("SAT", then all
    values on one line, ending in 0)."""
    with open(minisat_solution) as f:
        status = f.readline()
        tokens = f.readline().split()
    if status != "SAT\n" or tokens[-1:] != ["0"]:
        raise ValueError(f"{minisat_solution} is not a minisat solution")
    return tokens[:-1]


def write_answers(folder, name, literals, seed):
    """Writes a formula's 32 answers into folder/answers/NAME; returns their
    paths relative to folder."""
    directory = os.path.join(folder, "answers", name)
    os.makedirs(directory, exist_ok=True)
    draw = random.Random(f"{seed} {name}")
    paths = []
    for file_name, layout, change in answer_plan(name):
        values = list(literals)
        if change == FALSE:
            values = [f"-{v}" for v in range(1, len(values) + 1)]
        else:
            for i in draw.sample(range(len(values)), min(change, len(values))):
                values[i] = values[i][1:] if values[i].startswith("-") else "-" + values[i]
        path = os.path.join(directory, file_name)
        with open(path + ".part", "w") as f:
            f.write(layout_text(layout, values))
        os.replace(path + ".part", path)
        paths.append(os.path.relpath(path, folder))
    return paths


def write_list(path, pairs):
    with open(path + ".part", "w") as f:
        f.writelines(f"{formula}\t{answer}\n" for formula, answer in pairs)
    os.replace(path + ".part", path)


def write_lists(folder, answers, seed):
    """The four lists, from each formula's answers (paths relative to folder):
    every pair, shuffled as a competition's results come (by solver, then
    formula: a formula's pairs lie apart)."""
    pairs = [(name, answer) for name, paths in answers.items() for answer in paths]
    random.Random(f"{seed} list").shuffle(pairs)
    for satvet_only in (False, True):
        chosen = [(name, answer) for name, answer in pairs if not (satvet_only and name == BEYOND_SATVET)]
        stem = "pairs-satvet" if satvet_only else "pairs"
        write_list(os.path.join(folder, stem + ".txt"), [(f"formulas/{n}.cnf", a) for n, a in chosen])
        write_list(os.path.join(folder, stem + "-xz.txt"), [(f"formulas/{n}.cnf.xz", a) for n, a in chosen])


def link(target, path):
    """path as a link to target (relative to path's folder)."""
    if os.path.islink(path) or os.path.exists(path):
        os.remove(path)
    os.symlink(target, path)


def made_record(data_dir, generated_dir, seed):
    """What the stand-in is made from: this script's version, the seed, and the
    params of every formula (their sizes and seeds)."""
    record = [VERSION, f"seed {seed}", "xz " + shlex.join(XZ)]
    for name in names():
        params = os.path.join(data_dir if name in BENCH_FORMULAS else generated_dir, name + ".params")
        with open(params) as f:
            record.append(f"{name}: " + f.read().replace("\n", "; "))
    return "\n".join(record) + "\n"


def ensure(generator, data_dir, seed, say):
    """Writes the stand-in into DATA/standin unless it is there, made from the
    same formulas (the bench's a, b, c and huge must be in DATA already);
    returns its folder."""
    folder = os.path.join(data_dir, FOLDER)
    generated_dir = os.path.join(folder, "generated")
    os.makedirs(generated_dir, exist_ok=True)
    wanted = [case for case in GENERATED if not generated_matches(generated_dir, case, seed)]
    if wanted:
        say(f"generating {', '.join(case_name(case) for case in wanted)} in {generated_dir}")
        subprocess.run([generator, "--seed", str(seed), generated_dir] + wanted, check=True)
    made = os.path.join(folder, "made")
    record = made_record(data_dir, generated_dir, seed)
    try:
        with open(made) as f:
            if f.read() == record:
                return folder
    except OSError:
        pass
    if os.path.exists(made):
        os.remove(made)

    shared = [SHARED_XZ[name] for name in BENCH_FORMULAS if name in SHARED_XZ]
    compressed.ensure_compressed(data_dir, say, shared + [
        (name, "xz", ".xz", XZ, None, None) for name in BENCH_FORMULAS if name not in SHARED_XZ])
    compressed.ensure_compressed(generated_dir, say, [
        (case_name(case), "xz", ".xz", XZ, None, None) for case in GENERATED])

    formulas = os.path.join(folder, "formulas")
    os.makedirs(formulas, exist_ok=True)
    answers = {}
    for name in names():
        source = data_dir if name in BENCH_FORMULAS else generated_dir
        for suffix in (".cnf", ".cnf.xz"):
            link(os.path.relpath(os.path.join(source, name + suffix), formulas), os.path.join(formulas, name + suffix))
        say(f"writing the {ANSWERS} answers of {name}")
        literals = planted_literals(os.path.join(source, f"{name}-minisat.sol"))
        answers[name] = write_answers(folder, name, literals, seed)
    write_lists(folder, answers, seed)
    with open(os.path.join(folder, "one.cnf"), "w") as f:
        f.write(ONE_CLAUSE)
    with open(made + ".part", "w") as f:
        f.write(record)
    os.replace(made + ".part", made)
    return folder


def generated_matches(directory, case, seed):
    """Whether satvet_generate wrote the case `case` with `seed` into directory
    (its params file, written last, names the seed and the case's sizes)."""
    name, variables, clauses, width = case.split(":")
    try:
        with open(os.path.join(directory, name + ".params")) as f:
            params = f.read().splitlines()
    except OSError:
        return False
    return (params[:4] == [f"seed {seed}", f"vars {variables}", f"clauses {clauses}", f"width {width}"]
            and all(os.path.isfile(os.path.join(directory, name + end)) for end in (".cnf", "-minisat.sol")))
