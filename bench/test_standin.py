#!/usr/bin/env python3
"""Checks the competition stand-in of bench/run --many (bench/standin.py) and
the commands that bench/many.py builds, on small cases: every answer, in each
solver's layout, holds the planted values with as many flipped as its name
says (or all false), and satvet reads it so: it reports exactly the clauses
that those values leave unsatisfied; the lists hold every pair once, in the
same shuffled order, without huge for satvet; the floor reads every file
once; and the recipe run by the bench writes what satvet-many writes.

usage: test_standin.py --generator PATH --satvet PATH
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import many  # noqa: E402  (bench/many.py, beside this script)
import standin  # noqa: E402  (bench/standin.py, beside this script)

GENERATOR = None
SATVET = None
# Wide enough that the wide layout breaks its lines too.
CASE = "x:6000:4000:2-5,20-40/20"


def clause_lines(formula):
    with open(formula) as f:
        return [[int(t) for t in line.split()[:-1]] for line in f if line[:1] not in ("c", "p")]


def listed_values(path):
    """The values of an answer by this script's own reading: the tokens of
    its value lines ("v" lines, or the line after minisat's "SAT")."""
    with open(path) as f:
        lines = f.read().splitlines()
    if lines[0] == "SAT":
        tokens = lines[1].split()
    else:
        tokens = [t for line in lines if line.startswith("v ") for t in line.split()[1:]]
    numbers = [int(t) for t in tokens]
    assert numbers[-1] == 0 and 0 not in numbers[:-1], path
    return numbers[:-1]


class Answers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        subprocess.run([GENERATOR, "--seed", "3", cls.dir, CASE], check=True)
        cls.formula = os.path.join(cls.dir, "x.cnf")
        cls.planted = standin.planted_literals(os.path.join(cls.dir, "x-minisat.sol"))
        cls.paths = standin.write_answers(cls.dir, "x", cls.planted, 3)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_each_answer_holds_its_values_and_satvet_reads_them(self):
        clauses = clause_lines(self.formula)
        planted = [int(t) for t in self.planted]
        self.assertEqual(len(self.paths), standin.ANSWERS)
        seen_layouts = set()
        for path in self.paths:
            with self.subTest(answer=path):
                layout, change = re.fullmatch(r"answers/x/\d\d-(\w+?)(?:-(flip\d+|false))?\.sol", path).groups()
                seen_layouts.add(layout)
                values = listed_values(os.path.join(self.dir, path))
                self.assertEqual([abs(v) for v in values], list(range(1, len(planted) + 1)))
                flipped = sum(v != p for v, p in zip(values, planted))
                if change == "false":
                    self.assertTrue(all(v < 0 for v in values))
                else:
                    self.assertEqual(flipped, int(change[4:]) if change else 0)
                    self.assertEqual(standin.satisfying(path), change is None)
                true = {v for v in values if v > 0}
                unsatisfied = [k + 1 for k, clause in enumerate(clauses)
                               if not any(lit in true if lit > 0 else -lit not in true for lit in clause)]
                result = subprocess.run([SATVET, self.formula, os.path.join(self.dir, path)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
                self.assertEqual(result.stderr, b"")
                reported = [int(n) for n in re.findall(rb"^Clause (\d+)", result.stdout, re.M)]
                self.assertEqual(reported, unsatisfied)
                self.assertEqual(result.stdout.endswith(b"Assignment is satisfying!\n\n"), not unsatisfied)
        self.assertEqual(seen_layouts, set(standin.LAYOUTS))

    def test_value_lines_keep_their_layouts_width(self):
        for layout, (_, _, width, trailing_space, _) in standin.LAYOUTS.items():
            with self.subTest(layout=layout):
                lines = standin.layout_text(layout, self.planted).splitlines()
                values = [line for line in lines if line.startswith("v ") or re.fullmatch(r"[-\d ]+", line)]
                if width == 0:
                    self.assertEqual(len(values), 1)
                else:
                    self.assertGreater(len(values), 1)
                    self.assertLessEqual(max(len(line.rstrip(" ")) for line in values), width)
                    self.assertEqual(all(line.endswith(" ") for line in values[:-1]), trailing_space)


class Lists(unittest.TestCase):
    def test_every_pair_once_in_one_shuffled_order(self):
        names = ["a", standin.BEYOND_SATVET, "m1"]
        answers = {name: [f"answers/{name}/{n:02}.sol" for n in range(standin.ANSWERS)] for name in names}
        with tempfile.TemporaryDirectory() as d:
            standin.write_lists(d, answers, 1)
            lists = {name: many.read_pairs(os.path.join(d, name))
                     for name in ("pairs.txt", "pairs-xz.txt", "pairs-satvet.txt", "pairs-satvet-xz.txt")}
        everything = {(f"formulas/{name}.cnf", path) for name, paths in answers.items() for path in paths}
        self.assertEqual(len(lists["pairs.txt"]), len(everything))
        self.assertEqual(set(lists["pairs.txt"]), everything)
        without = [pair for pair in lists["pairs.txt"] if not pair[0].endswith(f"/{standin.BEYOND_SATVET}.cnf")]
        self.assertEqual(lists["pairs-satvet.txt"], without)
        for plain, compressed in (("pairs.txt", "pairs-xz.txt"), ("pairs-satvet.txt", "pairs-satvet-xz.txt")):
            self.assertEqual([(f + ".xz", a) for f, a in lists[plain]], lists[compressed])
        # Shuffled: a formula's pairs do not come one after another.
        formulas = [formula for formula, _ in lists["pairs.txt"]]
        runs = sum(1 for i in range(1, len(formulas)) if formulas[i] != formulas[i - 1])
        self.assertGreater(runs, len(formulas) // 3)

    def test_floor_reads_each_formula_once(self):
        pairs = [("f.cnf", "1.sol"), ("g.cnf", "2.sol"), ("f.cnf", "3.sol"), ("g.cnf", "4.sol")]
        self.assertEqual(many.floor_pairs(pairs, "one.cnf"),
                         [("f.cnf", "1.sol"), ("g.cnf", "2.sol"), ("one.cnf", "3.sol"), ("one.cnf", "4.sol")])


class Recipe(unittest.TestCase):
    def test_the_recipe_the_bench_runs_writes_satvet_many_summary(self):
        satvet_dir = os.path.dirname(SATVET)
        examples = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")
        pairs = [(os.path.join(examples, formula), os.path.join(examples, answer)) for formula, answer in
                 [("formula.cnf", "satisfying.sol"), ("formula.cnf", "unsatisfying.sol"),
                  ("queens.cnf", "queens-clasp.sol"), ("missing.cnf", "satisfying.sol")]]
        env = dict(os.environ, PATH=satvet_dir + os.pathsep + os.environ["PATH"])
        with tempfile.TemporaryDirectory() as d:
            standin.write_list(os.path.join(d, "list with space.txt"), pairs)
            for large in (False, True):
                with self.subTest(large=large):
                    script = many.recipe_script(many.recipe_blocks(), large, "list with space.txt", AssertionError)
                    recipe = subprocess.run(["bash", "-c", script], cwd=d, env=env, stdout=subprocess.PIPE,
                                            check=True)
                    ours = subprocess.run([os.path.join(satvet_dir, "satvet-many")] + (["--large"] if large else [])
                                          + ["list with space.txt"], cwd=d, stdout=subprocess.PIPE, check=True)
                    self.assertEqual(len(recipe.stdout.splitlines()), len(pairs))
                    self.assertEqual(recipe.stdout, ours.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--generator", required=True)
    parser.add_argument("--satvet", required=True)
    args, rest = parser.parse_known_args()
    GENERATOR = os.path.abspath(args.generator)
    SATVET = os.path.abspath(args.satvet)
    unittest.main(argv=[sys.argv[0]] + rest)
