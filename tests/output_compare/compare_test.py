#!/usr/bin/env python3
"""The output comparison's rules on small hand-made pairs of files, and one whole
run of tests/output_compare/run with two stand-in programs."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
COMPARE = os.path.join(HERE, "compare.py")
RUN = os.path.join(HERE, "run")

REPORT = """ LOG LIKELIHOOD AT CONVERGENCE   -1234.5678
 PARAMETER     ESTIMATE      ST. ERROR
 COST        0.1234D+02     0.9999D+00
 TIME           9.99           0.25
"""


def compare(old_files, new_files, *options):
    """Writes the two trees and runs compare.py on them: (exit status, output)."""
    with tempfile.TemporaryDirectory() as work:
        for side, files in (("old", old_files), ("new", new_files)):
            for name, text in files.items():
                path = os.path.join(work, side, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as out:
                    out.write(text)
            os.makedirs(os.path.join(work, side), exist_ok=True)
        done = subprocess.run([sys.executable, COMPARE, *options, os.path.join(work, "old"),
                               os.path.join(work, "new")], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class RulesOnFilePairs(unittest.TestCase):
    def test_report_changes(self):
        cases = [
            ("identical", REPORT, 0, None),
            ("one unit in the last decimal", REPORT.replace("-1234.5678", "-1234.5679"), 0, None),
            ("two units in the last decimal", REPORT.replace("-1234.5678", "-1234.5680"), 1, "2 units apart"),
            ("one unit of a D form", REPORT.replace("0.1234D+02", "0.1235D+02"), 0, None),
            ("two units of a D form", REPORT.replace("0.1234D+02", "0.1236D+02"), 1, "2 units apart"),
            ("a D form rolling over its exponent", REPORT.replace("0.9999D+00", "0.1000D+01"), 0, None),
            ("a right-aligned field gaining a digit", REPORT.replace("   9.99", "  10.00"), 0, None),
            ("a number moved one column", REPORT.replace("9.99  ", " 9.99 "), 1, "moved to column"),
            ("a number printed with another precision", REPORT.replace("  0.25", "0.2500"), 1, "another form"),
            ("an E form for a D form", REPORT.replace("0.1234D+02", "0.1234E+02"), 1, "another form"),
            ("a changed word", REPORT.replace("ST. ERROR", "ST.ERROR "), 1, "text differs"),
            ("an extra line", REPORT + " CPU TIME 0.1\n", 1, "line added"),
            ("a line gone", REPORT.replace(" TIME           9.99           0.25\n", ""), 1, "line gone"),
        ]
        for name, new, status, message in cases:
            with self.subTest(name):
                got_status, output = compare({"deck.in.report": REPORT}, {"deck.in.report": new})
                self.assertEqual(got_status, status, output)
                if message:
                    self.assertIn(message, output)
                    self.assertIn("deck.in.report:", output)

    def test_differences_name_file_line_old_and_new(self):
        status, output = compare({"a/deck.in.report": REPORT},
                                 {"a/deck.in.report": REPORT.replace("-1234.5678", "-1234.5690")})
        self.assertEqual(status, 1)
        self.assertIn("a/deck.in.report:1: column 34: old -1234.5678 new -1234.5690 (12 units apart)", output)

    def test_round_trip_numbers(self):
        old = "person,b\n1,0.5\n2,0.12345678901234567\n"
        cases = [
            ("the last bits of a double", old.replace("0.5", "0.50000000000000011"), 0),
            ("one unit in the tenth digit", old.replace("0.12345678901234567", "0.12345678911234567"), 0),
            ("two units in the tenth digit", old.replace("0.12345678901234567", "0.12345678921234567"), 1),
        ]
        for name, new, status in cases:
            with self.subTest(name):
                self.assertEqual(compare({"c.csv": old}, {"c.csv": new})[0], status)
        strict = compare({"c.csv": old}, {"c.csv": cases[0][1]}, "--round-trip-digits", "17")
        self.assertEqual(strict[0], 1, strict[1])

    def test_files_and_statuses(self):
        self.assertEqual(compare({"d.in.status": "0\n"}, {"d.in.status": "1\n"})[0], 1)
        status, output = compare({"x.txt": "1\n", "y.txt": "2\n"}, {"x.txt": "1\n"})
        self.assertEqual(status, 1)
        self.assertIn("y.txt: written before, not now", output)
        status, output = compare({"x.txt": "1\n"}, {"x.txt": "1\n", "z.txt": "2\n"})
        self.assertEqual(status, 1)
        self.assertIn("z.txt: written now, not before", output)

    def test_last_digit_changes_are_listed_on_request(self):
        new = REPORT.replace("-1234.5678", "-1234.5679")
        status, output = compare({"r": REPORT}, {"r": new}, "--list-last-digit")
        self.assertEqual(status, 0, output)
        self.assertIn("r:1: column 34: old -1234.5678 new -1234.5679 (last digit)", output)
        self.assertIn("1 moved by one unit in the last digit", output)


class WholeRun(unittest.TestCase):
    """run over every deck with stand-in programs that print one figure."""

    def run_with(self, new_figure):
        with tempfile.TemporaryDirectory() as work:
            programs = []
            for name, figure in (("old", "0.1234D+02"), ("new", new_figure)):
                path = os.path.join(work, name)
                with open(path, "w") as out:
                    out.write(f"#!/bin/sh\ncat > /dev/null\necho ' LL  {figure}'\necho 'CPU TIME: $$'\n"
                              f"echo '{figure}' > side.txt\n")
                os.chmod(path, 0o755)
                programs.append(path)
            return subprocess.run(["sh", RUN, *programs], capture_output=True, text=True)

    def test_one_unit_passes_two_fail(self):
        self.assertEqual(self.run_with("0.1235D+02").returncode, 0)
        done = self.run_with("0.1236D+02")
        self.assertEqual(done.returncode, 1)
        self.assertIn("examples/logit/logit.in/side.txt:1: column 1: old 0.1234D+02 new 0.1236D+02", done.stdout)


if __name__ == "__main__":
    unittest.main()
