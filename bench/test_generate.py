#!/usr/bin/env python3
"""Checks the benchmark inputs that satvet_generate writes, on small cases: the
formula is well formed, its clauses have the widths of the case's mix, both
solution layouts hold the same planted assignment, that assignment satisfies
every clause (by this script's own reading, by satvet's where the formula is
within its limits, and by satvet-large's), a seed always gives the same
bytes, and a formula written to standard output or repeated holds the clause
lines of the file.

usage: test_generate.py --generator PATH --satvet PATH --satvet-large PATH
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None
SATVET = None
SATVET_LARGE = None

# name, variables, clauses, width mix, the widths its clauses may have, and how
# many clauses each xN part's width has exactly
CASES = [
    ("s", 50, 300, "5", {5}, {}),
    ("full", 7, 20, "7", {7}, {}),   # every clause holds every variable
    ("one", 1, 4, "1", {1}, {}),
    ("tiny", 3, 3, "3", {3}, {}),    # a standard case
    ("wide", 1500, 30, "100", {100}, {}),
    # Ranges, about one clause in ten of 10 to 40, three of 150 (wider than
    # satvet takes).
    ("mix", 400, 3000, "2-4,10-40/10,150x3", {2, 3, 4, *range(10, 41), 150}, {150: 3}),
    # Every clause is of an xN part, and the two parts' spreads meet.
    ("fixed", 9, 10, "1,2x5,3-3x5", {2, 3}, {2: 5, 3: 5}),
]
# The parts of "mix" drawn at random: each width of them turns up.
MIX_ONE_IN = (range(10, 41), 10)
MIX_DEFAULT = range(2, 5)
CLASSIC_WIDTH = 100  # the most literals in a clause that satvet takes


def case_arg(case):
    name, nvars, nclauses, width, *_ = case
    return name if name == "tiny" else f"{name}:{nvars}:{nclauses}:{width}"


def generate(directory, cases, seed):
    subprocess.run([GENERATOR, "--seed", str(seed), directory] + [case_arg(c) for c in cases],
                   check=True)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("ascii")


def values(tokens, nvars):
    """The assignment that a list of value tokens gives: they must name
    variables 1..nvars in order and end with 0."""
    numbers = [int(t) for t in tokens]
    assert numbers[-1] == 0, "the values do not end with 0"
    assert [abs(n) for n in numbers[:-1]] == list(range(1, nvars + 1)), "not every variable, in order"
    return {abs(n): n > 0 for n in numbers[:-1]}


class GeneratedInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        generate(cls.dir, CASES, 5)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_layouts_hold_one_assignment_that_satisfies_every_clause(self):
        literal_line = re.compile(r"^(-?[1-9][0-9]* )+0$")
        for case in CASES:
            name, nvars, nclauses, mix, widths, exactly = case
            with self.subTest(case=name):

                minisat = read(self.path(name + "-minisat.sol"))
                self.assertTrue(minisat.startswith("SAT\n") and minisat.endswith(" 0\n"))
                self.assertEqual(minisat.count("\n"), 2, "values not on one line")
                assignment = values(minisat.split("\n")[1].split(" "), nvars)

                lines = read(self.path(name + "-competition.sol")).split("\n")
                self.assertEqual(lines[0], "s SATISFIABLE")
                self.assertEqual(lines[-1], "", "no newline at the end")
                value_lines = lines[1:-1]
                for line in value_lines:
                    self.assertTrue(line.startswith("v ") and "  " not in line, line)
                    self.assertLessEqual(len(line), 80, line)
                for line in value_lines[:-1]:
                    self.assertGreater(len(line), 72, f"line filled short: {line}")
                tokens = [t for line in value_lines for t in line.split(" ")[1:]]
                self.assertEqual(values(tokens, nvars), assignment)

                cnf_text = read(self.path(name + ".cnf"))
                cnf = cnf_text.split("\n")
                self.assertTrue(cnf[0].startswith("c "))
                self.assertEqual(cnf[1], f"p cnf {nvars} {nclauses}")
                self.assertEqual(cnf[-1], "")
                clauses = cnf[2:-1]
                self.assertEqual(len(clauses), nclauses)
                false_literals = 0
                clause_widths = []
                largest = 0
                for line in clauses:
                    self.assertRegex(line, literal_line)
                    literals = [int(t) for t in line.split(" ")[:-1]]
                    variables = [abs(l) for l in literals]
                    self.assertIn(len(literals), widths, line)
                    self.assertEqual(len(set(variables)), len(literals), f"repeated variable: {line}")
                    self.assertTrue(all(1 <= v <= nvars for v in variables), line)
                    truth = [assignment[abs(l)] == (l > 0) for l in literals]
                    self.assertTrue(any(truth), f"clause not satisfied: {line}")
                    false_literals += truth.count(False)
                    clause_widths.append(len(literals))
                    largest = max([largest] + variables)
                if max(widths) > 1:
                    # Signs are random, not all chosen to agree with the assignment.
                    self.assertGreater(false_literals, 0)
                for width, count in exactly.items():
                    # Exactly that many, the i-th of them in the i-th N-th of the formula.
                    where = [k for k, w in enumerate(clause_widths) if w == width]
                    self.assertEqual(len(where), count)
                    for i, k in enumerate(where):
                        self.assertTrue(i * nclauses // count <= k < (i + 1) * nclauses // count + 1,
                                        f"clause {k} of width {width} is not spread evenly: {where}")

                self.assertEqual(read(self.path(name + ".params")),
                                 f"seed 5\nvars {nvars}\nclauses {nclauses}\nwidth {mix}\n"
                                 f"literals {sum(clause_widths)}\nlargest {largest}\nbytes {len(cnf_text)}\n")

    def test_widths_of_a_mix_are_drawn_from_all_its_parts(self):
        widths = [line.count(" ") for line in read(self.path("mix.cnf")).split("\n")[2:-1]]
        one_in_widths, one_in = MIX_ONE_IN
        drawn = [w for w in widths if w in one_in_widths]
        # About one clause in ten: 300 of 3000, give or take what chance gives.
        self.assertTrue(len(widths) / one_in / 1.5 < len(drawn) < len(widths) / one_in * 1.5, len(drawn))
        self.assertEqual(set(drawn), set(one_in_widths), "a width of the range never drawn")
        self.assertEqual({w for w in widths if w in MIX_DEFAULT}, set(MIX_DEFAULT))

    def test_satvet_reports_both_layouts_satisfying(self):
        for name, _, _, _, widths, _ in CASES:
            programs = [SATVET_LARGE] + ([SATVET] if max(widths) <= CLASSIC_WIDTH else [])
            for program in programs:
                for layout in ("competition", "minisat"):
                    with self.subTest(case=name, layout=layout, program=os.path.basename(program)):
                        result = subprocess.run(
                            [program, self.path(name + ".cnf"), self.path(f"{name}-{layout}.sol")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        self.assertTrue(result.stdout.endswith(b"\nAssignment is satisfying!\n\n"),
                                        result.stdout[-200:])

    def test_signs_and_values_are_mixed(self):
        literals = [int(t) for line in read(self.path("s.cnf")).split("\n")[2:-1]
                    for t in line.split(" ")[:-1]]
        self.assertTrue(any(l > 0 for l in literals) and any(l < 0 for l in literals))
        planted = values(read(self.path("s-minisat.sol")).split("\n")[1].split(" "), 50)
        self.assertEqual(set(planted.values()), {True, False})

    def test_same_seed_same_bytes_whatever_other_cases_are_asked_for(self):
        with tempfile.TemporaryDirectory() as other:
            generate(other, [CASES[0]], 5)
            for suffix in (".cnf", "-competition.sol", "-minisat.sol", ".params"):
                self.assertEqual(read(os.path.join(other, "s" + suffix)), read(self.path("s" + suffix)))
            generate(other, [CASES[0]], 6)
            self.assertNotEqual(read(os.path.join(other, "s.cnf")), read(self.path("s.cnf")))
            self.assertEqual(sorted(os.listdir(other)),
                             ["s-competition.sol", "s-minisat.sol", "s.cnf", "s.params"])

    def test_stdout_and_repeat_write_the_clause_lines_of_the_file(self):
        name = "mix"  # random and xN parts
        case = next(c for c in CASES if c[0] == name)
        lines = read(self.path(name + ".cnf")).split("\n")
        comment, clause_lines = lines[0], "\n".join(lines[2:])
        params = dict(line.split(" ", 1) for line in read(self.path(name + ".params")).splitlines())
        for repeat, to_stdout in [(1, True), (3, True), (2, False)]:
            with self.subTest(repeat=repeat, stdout=to_stdout), tempfile.TemporaryDirectory() as d:
                options = (["--stdout"] if to_stdout else []) + ["--repeat", str(repeat)]
                result = subprocess.run([GENERATOR, "--seed", "5"] + options + [d, case_arg(case)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
                self.assertEqual(result.stderr, b"")
                if to_stdout:
                    formula = result.stdout.decode("ascii")
                else:
                    self.assertEqual(result.stdout, b"")
                    formula = read(os.path.join(d, name + ".cnf"))
                self.assertEqual(sorted(os.listdir(d)), sorted(
                    [f"{name}-competition.sol", f"{name}-minisat.sol", name + ".params"]
                    + ([] if to_stdout else [name + ".cnf"])))
                for layout in ("competition", "minisat"):
                    self.assertEqual(read(os.path.join(d, f"{name}-{layout}.sol")),
                                     read(self.path(f"{name}-{layout}.sol")))
                clauses = int(params["clauses"]) * repeat
                again = f", its clauses written {repeat} times" if repeat > 1 else ""
                self.assertEqual(formula, f"{comment}{again}\np cnf {params['vars']} {clauses}\n"
                                 + clause_lines * repeat)
                self.assertEqual(read(os.path.join(d, name + ".params")),
                                 f"seed 5\nvars {params['vars']}\nclauses {clauses}\nwidth {params['width']}\n"
                                 + (f"repeat {repeat}\n" if repeat > 1 else "")
                                 + f"literals {int(params['literals']) * repeat}\nlargest {params['largest']}\n"
                                 f"bytes {len(formula)}\n")

    def test_satvet_large_checks_a_formula_read_from_the_generator_through_a_pipe(self):
        with tempfile.TemporaryDirectory() as d:
            command = [GENERATOR, "--seed", "5", "--stdout", "--repeat", "4", d, case_arg(CASES[0])]
            subprocess.run(command, stdout=subprocess.DEVNULL, check=True)  # the solutions first
            generator = subprocess.Popen(command, stdout=subprocess.PIPE)
            pipe = generator.stdout.fileno()
            result = subprocess.run([SATVET_LARGE, f"/dev/fd/{pipe}", os.path.join(d, "s-competition.sol")],
                                    pass_fds=[pipe], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            generator.stdout.close()
            self.assertEqual(generator.wait(), 0)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertTrue(result.stdout.endswith(b"\nAssignment is satisfying!\n\n"), result.stdout[-200:])


class Refusals(unittest.TestCase):
    def test_bad_arguments_are_refused_and_leave_no_file(self):
        table = [
            [],
            ["{dir}", "x:0:5:1"],
            ["{dir}", "x:3:5:4"],
            ["{dir}", "x:3:5"],
            ["{dir}", "x:3:5:2:1"],
            ["{dir}", "x:3:five:2"],
            ["{dir}", "a/b:3:5:2"],
            ["{dir}", "x:3:+5:2"],
            # Width mixes.
            ["{dir}", "x:10:5:2,3"],       # a later part without /N or xN
            ["{dir}", "x:10:5:2/3"],       # the default part with one
            ["{dir}", "x:10:5:2x3"],
            ["{dir}", "x:10:5:4-2"],
            ["{dir}", "x:10:5:2-11"],      # wider than the variables
            ["{dir}", "x:10:5:2,3x4,4x2"], # more clauses of fixed count than clauses
            ["{dir}", "x:10:5:2,3/0"],
            ["{dir}", "x:10:5:2,3x"],
            ["{dir}", "x:10:5:2,"],
            ["{dir}", "x:10:5:,2"],
            ["{dir}", "x:10:5:2-"],
            ["{dir}", "x:10:5:2-3-4"],
            ["{dir}", "x:10:5:2,3y4"],
            ["{dir}", "nosuchcase"],
            ["--seed", "-1", "{dir}"],
            ["--seed", "7x", "{dir}"],
            ["--seed"],
            ["{dir}/missing", "tiny"],
            # One formula to standard output; repeat counts.
            ["--stdout", "{dir}"],
            ["--stdout", "{dir}", "tiny", "x:10:5:2"],
            ["--repeat", "0", "{dir}", "tiny"],
            ["--repeat", "two", "{dir}", "tiny"],
            ["--repeat"],
            ["--repeat", "22", "--stdout", "{dir}", "x:10:100000000:2"],  # more than 2147483647 clauses
        ]
        for args in table:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as d:
                result = subprocess.run([GENERATOR] + [a.format(dir=d) for a in args],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(b"satvet_generate: "), result.stderr)
                self.assertEqual(os.listdir(d), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--satvet", required=True)
    parser.add_argument("--satvet-large", required=True)
    args, rest = parser.parse_known_args()
    GENERATOR = os.path.abspath(args.generator)
    SATVET = os.path.abspath(args.satvet)
    SATVET_LARGE = os.path.abspath(args.satvet_large)
    unittest.main(argv=[sys.argv[0]] + rest)
